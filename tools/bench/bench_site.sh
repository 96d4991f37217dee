# zarnshelf site over the generated collection of about 2,000 images
# (mkbench collection): a full build against `catalog` without the cache; a
# rebuild with nothing changed (with the cache) against the full build; and
# the site's size on disk beside the collection's.
. "$ZARN_BENCH_TOOLS/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shelf="$ZARN_BUILD/zarnshelf"
collection="$work/collection"
"$ZARN_BUILD/mkbench" collection "$collection" 20
catalog=$(best_of 3 "$shelf" catalog "$collection" -q)
full() { rm -rf "$work/site" "$work/cache"; "$shelf" site "$collection" -o "$work/site" -q --cache "$work/cache"; }
built=$(best_of 2 full)
figure "site, full build (against catalog without the cache)" "$built" "$catalog" 5
again=$(best_of 3 "$shelf" site "$collection" -o "$work/site" -q --cache "$work/cache")
figure "site again, nothing changed (against the full build)" "$again" "$built" 0.1
"$shelf" site "$collection" -o "$work/site" -q --cache "$work/cache"
site=$(du -sb "$work/site" | cut -f1)
bytes=$(du -sb "$collection" | cut -f1)
printf 'site: %d MiB in %d files, beside the collection'"'"'s %d MiB (%s x)\n' $((site / 1048576)) \
    "$(find "$work/site" -type f | wc -l)" $((bytes / 1048576)) "$(echo "scale=2; $site / $bytes" | bc -l)"
