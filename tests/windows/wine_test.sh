#!/usr/bin/env bash
# Runs a Qt Test executable under Wine for CTest: the Windows platform plugin on the caller's
# display, the caller's QT_ variables in the form Wine hands on (WINEQT_...), and the results
# through a file, since Qt Test writes nothing to standard output under Wine.
#
# The cases that skipped.txt lists for the suite (a function, or function:data tag) are left
# out, each with its reason printed; an entry that names no case of the suite fails the run, so
# the list cannot go stale. Exit status: the test's.
set -euo pipefail
here=$(dirname "$0")
exe=$1
shift
suite=$(basename "$exe" .exe)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumetra-test-XXXXXXXX")
trap 'rm -rf "$work"' EXIT
for name in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
    if [ "$name" != QT_QPA_PLATFORM ]; then
        export "WINE$name=${!name}"
    fi
    unset "$name"
done
export WINEQT_QPA_PLATFORM=windows

# Wine's helper processes inherit the output of the process that starts them: it goes to a
# file, so that CTest never waits for them to end.
run() {
    wine "$exe" "$@" >"$work/wine.log" 2>&1 </dev/null
}

# Entries: suite TAB case TAB reason.
mapfile -t entries < <(awk -F'\t' -v s="$suite" '$1 == s { print $2 "\t" $3 }' "$here/skipped.txt")
if [ ${#entries[@]} -gt 0 ] && [ $# -eq 0 ]; then
    # A Wine process can fail to start while the prefix's server is busy starting others: one
    # more try, then the reason.
    if ! run -datatags; then
        sleep 1
        run -datatags || { echo "listing the cases of $suite failed:"; cat "$work/wine.log"; exit 1; }
    fi
    # "TestClass function" or "TestClass function tag" per line; a function without data has
    # no tag.
    tr -d '\r' <"$work/wine.log" | awk '$1 ~ /^Test|^Tst/ {
            f = $2; $1 = ""; $2 = ""; sub(/^ +/, "");
            print ($0 == "" ? f : f ":" $0) }' >"$work/cases"
    declare -A left_out=()
    for entry in "${entries[@]}"; do
        case=${entry%%$'\t'*}
        grep -qxF "$case" "$work/cases" || grep -q "^${case}:" "$work/cases" ||
            { echo "skipped.txt names $suite $case, which the suite does not have"; exit 1; }
        echo "SKIP   : $suite::$case on Windows: ${entry#*$'\t'}"
        left_out[$case]=1
    done
    # Whole functions where nothing of theirs is left out, their other rows where some are.
    declare -A partly=()
    for case in "${!left_out[@]}"; do
        [ "$case" = "${case%%:*}" ] || partly[${case%%:*}]=1
    done
    cases=()
    declare -A named=()
    while IFS= read -r c; do
        f=${c%%:*}
        if [ -n "${left_out[$f]:-}" ] || [ -n "${left_out[$c]:-}" ]; then
            continue
        elif [ -n "${partly[$f]:-}" ]; then
            cases+=("$c")
        elif [ -z "${named[$f]:-}" ]; then
            cases+=("$f")
            named[$f]=1
        fi
    done <"$work/cases"
    set -- "${cases[@]}"
fi
status=0
run "$@" -o "Z:$work/result.txt,txt" || status=$?
if [ -s "$work/result.txt" ]; then
    cat "$work/result.txt"
else
    cat "$work/wine.log"
fi
exit "$status"
