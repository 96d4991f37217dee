# zarnshelf over a generated collection of about 2,000 images (mkbench
# collection): `catalog` cold against sha256sum of every image file on one
# core; `catalog` again with the cache against the cold run; `find --grep`
# with the cache against grep -r over the listings exported as text files;
# and peak memory against 64 MiB plus the largest image per worker.
. "$ZARN_BENCH_TOOLS/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shelf="$ZARN_BUILD/zarnshelf"
collection="$work/collection"
"$ZARN_BUILD/mkbench" collection "$collection" 20
"$ZARN_BUILD/mkbench" listings "$collection" "$work/listings"
images=$(find "$collection" -type f | wc -l)
bytes=$(du -sb "$collection" | cut -f1)
echo "collection: $images files, $((bytes / 1048576)) MiB; $(find "$work/listings" -type f | wc -l) listings"
jobs=$(nproc)

hash_all() { find "$collection" -type f -print0 | xargs -0 taskset -c 0 sha256sum; }
reference=$(best_of 3 hash_all)
cold=$(best_of 3 "$shelf" catalog "$collection" -q)
figure "catalog, cold, -j $jobs (against sha256sum on one core)" "$cold" "$reference" 1.0

"$shelf" catalog "$collection" -q --cache "$work/cache" > /dev/null
warm=$(best_of 5 "$shelf" catalog "$collection" -q --cache "$work/cache")
figure "catalog again with the cache (against the cold run)" "$warm" "$cold" 0.05

pattern='PRINT "FILE (STOCK|LOAN)'
grep_all() { grep -r -E "$pattern" "$work/listings"; }
"$shelf" find "$collection" -q --cache "$work/cache" --grep "$pattern" > /dev/null
grepped=$(best_of 5 grep_all)
found=$(best_of 5 "$shelf" find "$collection" -q --cache "$work/cache" --grep "$pattern")
figure "find --grep with the cache (against grep -r of the listings)" "$found" "$grepped" 2.0
matches=$("$shelf" find "$collection" -q --cache "$work/cache" --grep "$pattern" | wc -l)
echo "  ($matches matching lines; grep -r finds $(grep_all | wc -l))"

largest=$(find "$collection" -type f -printf '%s\n' | sort -n | tail -1)
limit=$((64 * 1048576 + jobs * largest))
peak=$(/usr/bin/time -f %M "$shelf" catalog "$collection" -q 2>&1 > /dev/null | tail -1)
peak=$((peak * 1024))
printf 'peak memory, catalog cold: %d MiB against 64 MiB + %d x %d MiB = %d MiB: %s x (target <= 1.0 x: %s)\n' \
    $((peak / 1048576)) "$jobs" $((largest / 1048576)) $((limit / 1048576)) \
    "$(echo "scale=3; $peak / $limit" | bc -l)" \
    "$([ "$peak" -le "$limit" ] && echo within || echo OVER)"
