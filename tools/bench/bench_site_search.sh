# What the first search over a site of 10,000 images loads: the search data
# is split so that a search reads only the parts it needs (target: about
# 1 MB at most), and no file of it is larger than a few MB. Sizes, not times.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$ZARN_BUILD/sitebench" "$work/site" "${ZARN_SITE_IMAGES:-10000}"
