#!/bin/sh
# Runs a Qt Test executable under Wine for CTest: the Windows platform plugin on the display
# of the caller, the QT_ variables of the caller passed in the form Wine hands on (WINEQT_...),
# and the results through a file, since Qt Test writes nothing to standard output under Wine.
# Exit status: the test's.
set -eu
exe=$1
shift
out=$(mktemp "${TMPDIR:-/tmp}/lumetra-test-XXXXXXXX")
trap 'rm -f "$out"' EXIT
for name in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
    [ "$name" = QT_QPA_PLATFORM ] && continue
    export "WINE$name=$(printenv "$name")"
done
unset QT_QPA_PLATFORM
export WINEQT_QPA_PLATFORM=windows
status=0
wine "$exe" "$@" -o "Z:$out,txt" || status=$?
cat "$out"
exit "$status"
