# Helpers for the benchmark scripts (sourced).
# seconds COMMAND...: runs the command once, its output discarded, and prints
# the wall time it took in seconds.
seconds() {
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
# best_of N COMMAND...: the shortest of N runs, in seconds.
best_of() {
    n=$1; shift
    best=""
    i=0
    while [ $i -lt "$n" ]; do
        t=$(seconds "$@")
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
        i=$((i + 1))
    done
    echo "$best"
}
# figure NAME VALUE REFERENCE TARGET: prints NAME, the ratio VALUE/REFERENCE
# and whether it is within TARGET (a ratio).
figure() {
    ratio=$(echo "scale=3; $2 / $3" | bc -l)
    verdict=$(echo "$ratio <= $4" | bc -l)
    [ "$verdict" = 1 ] && verdict="within" || verdict="OVER"
    printf '%s: %.3f s against %.3f s = %s x (target <= %s x: %s)\n' "$1" "$2" "$3" "$ratio" "$4" "$verdict"
}
# instructions COMMAND...: the instructions the command runs, counted by
# valgrind's callgrind (the same count however loaded the machine is); empty
# without valgrind.
instructions() {
    command -v valgrind > /dev/null || return 0
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}
# instruction_figure NAME COUNT REFERENCE: the ratio of two instruction counts.
instruction_figure() {
    [ -n "$2" ] && [ -n "$3" ] || return 0
    printf '%s: %s instructions against %s = %s x\n' "$1" "$2" "$3" "$(echo "scale=2; $2 / $3" | bc -l)"
}
