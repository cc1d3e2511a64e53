#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a
# distribution would: lintian passes it, with a reason for each override;
# dpkg installs it, into this machine when run by root, else into a scratch
# root; a user who may not write the installed tree runs korvo and reads its
# manual page; dpkg removes and purges it, and nothing is left behind.
set -euo pipefail
build=$(cd "$1" && pwd)
d=$(mktemp -d)
root= # the installation's root; this machine's by default
cleanup() {
    chmod -R u+w "$d"
    rm -rf "$d"
}
trap cleanup EXIT
chmod 755 "$d"
(cd "$build" && cpack -G DEB -B "$d/out" >/dev/null)
deb=$(ls "$d"/out/korvo_*.deb)
chmod -R a+rX "$d/out"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$d/list"
fail() {
    echo "package $(basename "$deb"): $*"
    exit 1
}

# korvo-open alone links shared libraries, and dpkg-shlibdeps named them.
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libglib2\.0-0' <<<"$depends" || fail "Depends lacks GLib: $depends"

as=()
[ "$(id -u)" -ne 0 ] || as=(setpriv --reuid=65534 --regid=65534 --clear-groups)

echo "== lintian $(basename "$deb")"
# Unprivileged where it can be: lintian unpacks what it is given. Its
# status counts overridden tags when they are shown, so the tags are read.
(cd / && "${as[@]}" env HOME=/nonexistent TMPDIR=/tmp lintian --fail-on none \
    --show-overrides --pedantic --display-experimental "$deb") >"$d/lintian" 2>&1 ||
    { cat "$d/lintian"; fail "lintian failed"; }
if grep -q '^[EW]: ' "$d/lintian"; then
    cat "$d/lintian"
    fail "lintian reports an error or a warning"
fi
cat "$d/lintian"
# Every override says why, in the comment above it.
dpkg-deb --fsys-tarfile "$deb" |
    tar -xO ./usr/share/lintian/overrides/korvo >"$d/overrides"
awk '/^#/ { why = 1; next }
     /^[[:space:]]*$/ { why = 0; next }
     !why { print "override without a reason: " $0; bad = 1 }
     { why = 0 }
     END { exit bad }' "$d/overrides" || fail "lintian override without a reason"

# What of the machine bears the package's name, to compare after the purge.
traces() {
    { find "$root/usr" "$root/etc" "$root/var/lib/dpkg/info" -path '*korvo*' \
        2>/dev/null || true; } | sort
}

# This machine, unless it holds a korvo of its own that the test would replace.
scratch=yes
if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W korvo >/dev/null 2>&1; then
    scratch=no
    while read -r p; do
        if [ -e "$p" ] && [ ! -d "$p" ]; then scratch=yes; fi
    done <"$d/list"
fi
dpkg_in=(dpkg)
if [ $scratch = yes ]; then
    root=$d/root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status"
    # The scratch root holds none of the libraries that korvo-open needs.
    dpkg_in=(dpkg --root="$root" --log=/dev/null --force-depends)
    [ "$(id -u)" -eq 0 ] || dpkg_in+=(--force-not-root)
fi
echo "== install into ${root:-/}"
traces >"$d/before"
# Machines that leave manual pages and documents out still get these, so
# that the whole package is installed and read.
"${dpkg_in[@]}" --path-include='/usr/share/man/man1/korvo.*' \
    --path-include='/usr/share/doc/korvo/*' -i "$deb" >/dev/null
trap '"${dpkg_in[@]}" --purge korvo >/dev/null 2>&1 || true; cleanup' EXIT
while read -r p; do
    [ -e "$root$p" ] || [ -L "$root$p" ] || fail "not installed: $p"
done <"$d/list"
[ "$(readlink "$root/usr/bin/korvo")" = ../lib/korvo/korvo ] ||
    fail "bin/korvo is not a link to ../lib/korvo/korvo"

# The installed tree belongs to another user, or is made read-only for this one.
[ "$(id -u)" -eq 0 ] || chmod -R a-w "$root/usr"
printf '#!/bin/sh\necho hi\n' >"$d/script.sh"
chmod 755 "$d/script.sh"
banner="KORVO v0.1 - run a command chosen by file signature"
for how in path search; do
    if [ $how = path ]; then
        out=$(cd / && "${as[@]}" "$root/usr/bin/korvo" "$d/script.sh" 2>"$d/err")
    else
        out=$(cd / && PATH="$root/usr/bin:/usr/bin:/bin" "${as[@]}" korvo "$d/script.sh" 2>"$d/err")
    fi
    [ "$out" = "#!/bin/sh" ] || fail "$how: korvo printed: $out"
    [ "$(cat "$d/err")" = "$banner" ] || fail "$how: korvo said: $(cat "$d/err")"
done
out=$(cd / && "${as[@]}" "$root/usr/bin/korvo-open" --version) ||
    fail "korvo-open --version: $out"
[ "$out" = "korvo-open 0.1" ] || fail "korvo-open --version printed: $out"
man=$(cd / && MANPATH="$root/usr/share/man" "${as[@]}" env HOME=/nonexistent \
    MANPAGER=cat man korvo 2>"$d/err")
grep -q 'run a command chosen by a file' <<<"$man" || fail "man korvo: $(cat "$d/err")"
# The runs were read-only: the installed index is the one built at build time.
cmp "$root/usr/lib/korvo/fileid.idx" "$build/fileid.idx"
[ "$(id -u)" -eq 0 ] || chmod -R u+w "$root/usr"

echo "== remove and purge"
"${dpkg_in[@]}" -r korvo >/dev/null
while read -r p; do
    [ -d "$root$p" ] || [ ! -e "$root$p" ] || fail "left by the removal: $p"
done <"$d/list"
# With no configuration files, the removal leaves nothing for the purge.
"${dpkg_in[@]}" --purge korvo >/dev/null 2>&1
trap cleanup EXIT
if dpkg-query --admindir="$root/var/lib/dpkg" -W korvo >/dev/null 2>&1; then
    fail "still known to dpkg after the purge"
fi
traces >"$d/after"
diff "$d/before" "$d/after" || fail "left behind after the purge"
echo "package $(basename "$deb"): 1 passed, 0 failed"
