#!/usr/bin/env bash
# Installs a build into a scratch prefix that its user may not write, and
# runs the installed program there as a user would: by its path and along
# PATH, from another directory.
set -euo pipefail
build=$1
d=$(mktemp -d)
trap 'chmod -R u+w "$d"; rm -rf "$d"' EXIT
cmake --install "$build" --prefix "$d/usr" >/dev/null
test -f "$d/usr/share/man/man1/korvo.1"
cmp "$d/usr/bin/fileid.idx" "$build/fileid.idx"
printf '#!/bin/sh\necho hi\n' >"$d/script.sh"
chmod 755 "$d"
chmod -R a+rX,a-w "$d/usr" "$d/script.sh"
as=()
[ "$(id -u)" -ne 0 ] || as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
banner="KORVO v0.1 - run a command chosen by file signature"
for how in path search; do
    if [ $how = path ]; then
        out=$(cd / && "${as[@]}" "$d/usr/bin/korvo" "$d/script.sh" 2>"$d/err")
    else
        out=$(cd / && PATH="$d/usr/bin:/usr/bin:/bin" "${as[@]}" korvo "$d/script.sh" 2>"$d/err")
    fi
    [ "$out" = "#!/bin/sh" ] || { echo "$how: stdout: $out"; exit 1; }
    [ "$(cat "$d/err")" = "$banner" ] || { echo "$how: stderr:"; cat "$d/err"; exit 1; }
done
cmp "$d/usr/bin/fileid.idx" "$build/fileid.idx"
# korvo-rules finds the installed rules beside itself, and a fresh index.
test -f "$d/usr/share/man/man1/korvo-rules.1"
(cd / && "${as[@]}" "$d/usr/bin/korvo-rules" check >"$d/out") ||
    { echo "korvo-rules check:"; cat "$d/out"; exit 1; }
echo "1 passed, 0 failed"
