# Lookup by name on a platter whose index is full (4,079 files over 255 index
# sectors, no empty slot to stop a probe): `cat/all` and `check/all` against
# F, the time zarnutil takes to read the image into memory and show its
# metadata. The same on an ordinary index of 24 sectors, for comparison. The
# instruction counts tell the same without the noise of a loaded machine.
. "$ZARN_BENCH_TOOLS/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zarnutil="$ZARN_BUILD/zarnutil"
"$ZARN_BUILD/mkbench" fullindex "$work/full.zarn"
"$ZARN_BUILD/mkbench" ordinary "$work/ordinary.zarn"
for image in full ordinary; do
    path="$work/$image.zarn"
    f=$(best_of 5 "$zarnutil" "$path" meta)
    echo "F ($image index, $(($(stat -c %s "$path") / 1024)) KiB): $f s"
    meta=$(instructions "$zarnutil" "$path" meta)
    for command in cat/all check/all; do
        figure "$command, $image index" "$(best_of 3 "$zarnutil" "$path" "$command")" "$f" 4
        instruction_figure "$command, $image index" "$(instructions "$zarnutil" "$path" "$command")" "$meta"
    done
done
