#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch
# root and runs the unpacked program on a real file.
set -euo pipefail
build=$(cd "$1" && pwd)
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
(cd "$build" && cpack -G DEB -B "$d/out" >/dev/null)
deb=$(ls "$d"/out/korvo_*.deb)
dpkg-deb -I "$deb" >"$d/info"
dpkg-deb -c "$deb" >"$d/list"
grep -q 'Package: korvo' "$d/info"
grep -q '\./usr/bin/fileid\.idx$' "$d/list"
dpkg -x "$deb" "$d/root"
printf '#!/bin/sh\necho hi\n' >"$d/script.sh"
chmod 755 "$d"
chmod -R a+rX,a-w "$d/root" "$d/script.sh"
as=()
[ "$(id -u)" -ne 0 ] || as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
out=$(cd / && "${as[@]}" "$d/root/usr/bin/korvo" "$d/script.sh" 2>/dev/null)
chmod -R u+w "$d"
[ "$out" = "#!/bin/sh" ] || { echo "unpacked korvo printed: $out"; exit 1; }
echo "package $(basename "$deb"): 1 passed, 0 failed"
