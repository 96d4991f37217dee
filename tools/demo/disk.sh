#!/bin/sh
# The demo image, made by zarnfs from the sources beside this script:
#   sh disk.sh ZARNFS ZARNUTIL IMAGE
# Two platters of a 2280 hard disk: platter 1 with an old-style index, platter
# 2 converted to the new style by zarnutil; each file is followed by two spare
# sectors.
set -e
zarnfs=$1
zarnutil=$2
image=$3
cd "$(dirname "$0")"
partial="$image.partial"

"$zarnfs" new "$partial" --force --media 2280 --platters 2 --sectors 1024 \
    --index-sectors 4 --index old --label "$(cat label.txt)"
"$zarnutil" "$partial" -save index/2 new

"$zarnfs" put "$partial" guess.bas --free 2
"$zarnfs" put "$partial" primes.bas --free 2
"$zarnfs" put "$partial" temptab.bas --free 2
"$zarnfs" put "$partial" phonlist.bas --free 2
"$zarnfs" put "$partial" phones.csv --free 2
"$zarnfs" put "$partial" notes.txt --free 2
"$zarnfs" put "$partial/2" guess2.bas GUESS --free 2
"$zarnfs" put "$partial/2" multtab.bas --free 2

mv "$partial" "$image"
