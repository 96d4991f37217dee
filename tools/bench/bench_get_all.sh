#!/bin/sh
# zarnfs get --all of a platter of 360 files (programs and data files, made
# by mkbench) against cp -r of the folder it writes, the same bytes.
# Target: at most 10 x cp -r.
set -e
. "$ZARN_BENCH_TOOLS/common.sh"
zarnfs=$ZARN_BUILD/zarnfs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$ZARN_BUILD/mkbench" files360 "$work/disk.zarn"

# Each run writes into a folder of its own, so that no run pays for removing
# what the one before wrote.
get_all() { "$zarnfs" get "$work/disk.zarn" --all "$(mktemp -u -p "$work")"; }
copy_all() { cp -r "$work/out" "$(mktemp -u -p "$work")"; }
"$zarnfs" get "$work/disk.zarn" --all "$work/out" > /dev/null
got=$(best_of 5 get_all)
copied=$(best_of 5 copy_all)
figure "get --all of 360 files" "$got" "$copied" 10
instruction_figure "get --all of 360 files" "$(instructions "$zarnfs" get "$work/disk.zarn" --all "$work/out2")" \
    "$(instructions cp -r "$work/out" "$work/copy2")"
