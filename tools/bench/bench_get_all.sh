#!/bin/sh
# zarnfs get --all of a platter of 360 files (programs and data files as the
# demo has them) against cp -r of the folder it writes, the same bytes.
# Target: at most 10 x cp -r.
set -e
. "$ZARN_BENCH_TOOLS/common.sh"
zarnfs=$ZARN_BUILD/zarnfs
demo=$ZARN_BENCH_TOOLS/../demo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$zarnfs" new "$work/disk.zarn" --sectors 4000 --index-sectors 48 > /dev/null
i=0
while [ $i -lt 360 ]; do
    case $((i % 4)) in
        0) source=guess.bas ;;
        1) source=primes.bas ;;
        2) source=phonlist.bas ;;
        *) source=phones.csv ;;
    esac
    "$zarnfs" put "$work/disk.zarn" "$demo/$source" "F$i" > /dev/null
    i=$((i + 1))
done

get_all() {
    rm -rf "$work/out"
    "$zarnfs" get "$work/disk.zarn" --all "$work/out"
}
copy_all() {
    rm -rf "$work/copy"
    cp -r "$work/out" "$work/copy"
}
get_all > /dev/null
got=$(best_of 5 get_all)
copied=$(best_of 5 copy_all)
figure "get --all of 360 files" "$got" "$copied" 10
