#!/usr/bin/env bash
# Checks that a built program loads none of the named shared libraries: each
# NAME is a library that the build linked in or left out (libNAME.so), which
# the program's dynamic section must not name among those it needs.
# Usage: tests/links_test.sh PROGRAM NAME...
set -euo pipefail
prog=$1
shift
needed=$(readelf -d "$prog" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || {
    echo "$prog: readelf lists no shared library that it needs"
    exit 1
}
bad=0
for name in "$@"; do
    if grep -q -E "^lib${name}\.so(\.|$)" <<<"$needed"; then
        echo "$prog needs lib$name, which the build left out or linked in"
        bad=1
    fi
done
if [ $bad -ne 0 ]; then
    echo "it needs:"
    echo "$needed"
fi
exit $bad
