# A typed line of 20 MB of words against ten lines of 2 MB: reading a line
# and splitting it into words stay linear in its length (reading once
# searched the whole buffer again for every chunk read, a hundred times as
# long and seconds for such a line). The figure is the 20 MB line's time
# over ten times the 2 MB line's.
. "$ZARN_BENCH_TOOLS/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zarnutil="$ZARN_BUILD/zarnutil"
"$ZARN_BUILD/mkbench" ordinary "$work/disk.zarn"
# An unknown command word: the line is read and split, and then refused.
line() {
    awk -v bytes="$1" 'BEGIN {
        printf "nosuchcommand";
        for (n = 0; n < bytes; n += 64) printf " abcdefghijklmnopqrstuvwxyz01234 \"abcdefghijklmnopqrstuvwxyz0 \"";
        printf "\n" }' > "$2"
}
line 2000000 "$work/short.txt"
line 20000000 "$work/long.txt"
run() { "$zarnutil" "$work/disk.zarn" < "$1"; }
short=$(best_of 5 run "$work/short.txt")
long=$(best_of 3 run "$work/long.txt")
figure "a 20 MB line (against ten times a 2 MB line)" "$long" "$(echo "10 * $short" | bc -l)" 1.5
