# zarnshelf dups over generated collections (mkbench collection) of about
# 2,000 images and of four times as many: `dups --near` with the cache
# against `catalog` with the cache over the same collection, and how the
# time per program grows from the one to the other.
. "$ZARN_BENCH_TOOLS/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shelf="$ZARN_BUILD/zarnshelf"

per_program=""
for images in 2000 8000; do
    collection="$work/collection$images"
    cache="$work/cache$images"
    "$ZARN_BUILD/mkbench" collection "$collection" 20 "$images"
    # Filling the cache is the cold run that the catalog benchmark measures.
    "$shelf" catalog "$collection" -q --cache "$cache" > "$work/records"
    programs=$(grep -c '"format":"program"' "$work/records")
    families=$("$shelf" dups "$collection" -q --near --cache "$cache" --format jsonl | wc -l)
    echo "collection of $images images: $programs programs, $families families of versions"
    catalog=$(best_of 3 "$shelf" catalog "$collection" -q --cache "$cache")
    near=$(best_of 3 "$shelf" dups "$collection" -q --near --cache "$cache")
    figure "dups --near with the cache, $images images (against catalog with the cache)" "$near" "$catalog" 3.0
    # Microseconds per program: the same at both sizes when the cost grows linearly.
    now=$(echo "scale=3; $near * 1000000 / $programs" | bc -l)
    if [ -n "$per_program" ]; then
        ratio=$(echo "scale=3; $now / $per_program" | bc -l)
        printf 'dups --near per program, %s images: %.1f us against %.1f us at 2000 images = %s x (target <= 1.5 x: %s)\n' \
            "$images" "$now" "$per_program" "$ratio" "$([ "$(echo "$ratio <= 1.5" | bc -l)" = 1 ] && echo within || echo OVER)"
    fi
    per_program=$now
    rm -rf "$collection" "$cache"
done
