#!/bin/sh
# Runs a Qt Test executable under Wine for CTest: the Windows platform plugin on the caller's
# display, the caller's QT_ variables in the form Wine hands on (WINEQT_...), and the results
# through a file, since Qt Test writes nothing to standard output under Wine. Test functions
# that skipped.txt lists for the suite are left out, each with its reason printed; an entry
# naming no function of the suite fails the run, so the list cannot go stale.
# Exit status: the test's.
set -eu
here=$(dirname "$0")
exe=$1
shift
suite=$(basename "$exe" .exe)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumetra-test-XXXXXXXX")
trap 'rm -rf "$work"' EXIT
for name in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
    [ "$name" = QT_QPA_PLATFORM ] && continue
    export "WINE$name=$(printenv "$name")"
    unset "$name"
done
unset QT_QPA_PLATFORM
export WINEQT_QPA_PLATFORM=windows

# Wine's helper processes inherit the output of the process that starts them: it goes to
# files, so that CTest never waits for them to end.
run() {
    wine "$exe" "$@" >"$work/wine.log" 2>&1 </dev/null
}

skips=$(awk -v s="$suite" '$1 == s { print $2 }' "$here/skipped.txt")
if [ -n "$skips" ] && [ $# -eq 0 ]; then
    run -functions
    tr -d '\r' <"$work/wine.log" | sed -n 's/^\([A-Za-z_0-9]*\)()$/\1/p' >"$work/functions"
    for skip in $skips; do
        grep -qx "$skip" "$work/functions" ||
            { echo "skipped.txt names $suite::$skip, which the suite does not have"; exit 1; }
    done
    awk -v s="$suite" '$1 == s { f = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); print "SKIP   : " s "::" f "() on Windows: " $0 }' \
        "$here/skipped.txt"
    set -- $(grep -vxF "$skips" "$work/functions")
fi
status=0
run "$@" -o "Z:$work/result.txt,txt" || status=$?
if [ -s "$work/result.txt" ]; then
    cat "$work/result.txt"
else
    cat "$work/wine.log"
fi
exit "$status"
