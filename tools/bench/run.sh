#!/bin/sh
# Runs every benchmark of the project: each tools/bench/bench_*.sh, given the
# build folder, prints its figures as ratios to a reference it measures in the
# same run, and whether each is within its target. Figures, not pass or fail:
# `make bench` ends with status 0 whenever every benchmark ran.
set -e
build=${1:-build}
here=$(dirname "$0")
export ZARN_BUILD=$(cd "$build" && pwd)
export ZARN_BENCH_TOOLS=$(cd "$here" && pwd)
status=0
for bench in "$here"/bench_*.sh; do
    [ -e "$bench" ] || continue
    echo "== $(basename "$bench" .sh)"
    sh "$bench" || status=1
done
exit $status
