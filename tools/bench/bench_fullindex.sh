# Lookup by name on a platter whose index is full (4,079 files over 255 index
# sectors, no empty slot to stop a probe): `cat/all` and `check/all` against
# F, the time zarnutil takes to read the image into memory and show its
# metadata. The same on an ordinary index of 24 sectors, for comparison.
. "$ZARN_BENCH_TOOLS/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zarnutil="$ZARN_BUILD/zarnutil"
"$ZARN_BUILD/mkbench" fullindex "$work/full.zarn"
"$ZARN_BUILD/mkbench" ordinary "$work/ordinary.zarn"
for image in full ordinary; do
    f=$(best_of 5 "$zarnutil" "$work/$image.zarn" meta)
    echo "F ($image index, $(($(stat -c %s "$work/$image.zarn") / 1048576)) MiB): $f s"
    figure "cat/all, $image index" "$(best_of 3 "$zarnutil" "$work/$image.zarn" cat/all)" "$f" 4
    figure "check/all, $image index" "$(best_of 3 "$zarnutil" "$work/$image.zarn" check/all)" "$f" 4
done
