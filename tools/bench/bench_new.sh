#!/bin/sh
# zarnfs new of a 256 MiB image against dd writing as many zeros with
# conv=fsync; and the peak memory of new for that image and for the largest
# one, 4 GiB (256 platters of 65535 sectors).
# Targets: at most 1.5 x dd; at most 64 MiB of memory whatever the size.
set -e
. "$ZARN_BENCH_TOOLS/common.sh"
zarnfs=$ZARN_BUILD/zarnfs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 256 MiB of sectors: 16 platters of 65535 sectors, less a few.
new_image() { "$zarnfs" new "$work/new.zarn" --force --platters 16 --sectors 65535; }
dd_zeros() { dd if=/dev/zero of="$work/dd.img" bs=1M count=256 conv=fsync; }
made=$(best_of 3 new_image)
written=$(best_of 3 dd_zeros)
figure "new of a 256 MiB image" "$made" "$written" 1.5

# Peak resident memory in KiB, as /usr/bin/time reports it.
peak() { /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -n 1; }
rm -f "$work/dd.img"
small=$(peak "$zarnfs" new "$work/peak.zarn" --force --platters 16 --sectors 65535)
if [ "$(df -Pk "$work" | awk 'NR == 2 { print $4 }')" -gt 5000000 ]; then
    large=$(peak "$zarnfs" new "$work/peak.zarn" --force --platters 256 --sectors 65535)
    rm -f "$work/peak.zarn"
else
    large="(not measured: less than 5 GB free)"
fi
echo "peak memory of new: 256 MiB image $small KiB, 4 GiB image $large KiB (target <= 65536 KiB)"
