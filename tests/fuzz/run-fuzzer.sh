#!/bin/sh
# Runs one fuzz target from its seeds and the inputs it kept before:
#   run-fuzzer.sh [-fresh] FUZZER SEEDS WORK SECONDS [libFuzzer options...]
# SECONDS 0 runs every seed once. WORK/corpus keeps the inputs that reached
# new code (-fresh empties it first); a finding's input is saved in
# WORK/findings, and the run fails.
set -e
fresh=no
if [ "$1" = "-fresh" ]; then fresh=yes; shift; fi
if [ $# -lt 4 ]; then
    echo "usage: $0 [-fresh] FUZZER SEEDS WORK SECONDS [options...]" >&2
    exit 2
fi
fuzzer=$1 seeds=$2 work=$3 seconds=$4
shift 4
[ "$fresh" = yes ] && rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/findings"
if [ "$seconds" = 0 ]; then
    exec "$fuzzer" -runs=0 -timeout=60 -artifact_prefix="$work/findings/" "$@" "$seeds"
fi
exec "$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$@" "$work/corpus" "$seeds"
