#!/usr/bin/env bash
# Installs a build into a scratch prefix that its user may not write, and
# runs the installed program there as a user would: by its path and along
# PATH, from another directory; then with rules of the user's own, through
# a symbolic link to the installed program in a directory of theirs.
set -euo pipefail
build=$1
d=$(mktemp -d)
trap 'chmod -R u+w "$d"; rm -rf "$d"' EXIT
fail() {
    echo "$*"
    exit 1
}
cmake --install "$build" --prefix "$d/usr" >/dev/null
for f in lib/korvo/korvo lib/korvo/fileid.dat lib/korvo/fileid.idx \
    share/man/man1/korvo.1.gz share/doc/korvo/copyright \
    share/doc/korvo/changelog.gz; do
    [ -f "$d/usr/$f" ] || fail "not installed: $f"
done
[ "$(readlink "$d/usr/bin/korvo")" = ../lib/korvo/korvo ] ||
    fail "bin/korvo is not a link to ../lib/korvo/korvo"
# korvo-open, where the build has one (GIO found for the target).
if [ -e "$build/korvo-open" ]; then
    [ -f "$d/usr/lib/korvo/korvo-open" ] || fail "not installed: lib/korvo/korvo-open"
    [ -f "$d/usr/share/man/man1/korvo-open.1.gz" ] || fail "not installed: korvo-open.1.gz"
    [ "$(readlink "$d/usr/bin/korvo-open")" = ../lib/korvo/korvo-open ] ||
        fail "bin/korvo-open is not a link to ../lib/korvo/korvo-open"
fi
# The plain layout: the rules are a file beside the program, and what is
# the Debian package's own (the rules in etc/, lintian's overrides) is not here.
[ ! -L "$d/usr/lib/korvo/fileid.dat" ] || fail "lib/korvo/fileid.dat is a link"
for f in etc share/lintian; do
    [ ! -e "$d/usr/$f" ] || fail "installed: $f"
done
cmp "$d/usr/lib/korvo/fileid.idx" "$build/fileid.idx"
printf '#!/bin/sh\necho hi\n' >"$d/script.sh"
# The user's own rules, beside a link to the installed program.
mkdir "$d/mine"
ln -s "$d/usr/bin/korvo" "$d/mine/korvo"
printf '0@23212F@echo mine %%f\n' >"$d/mine/fileid.dat"
chmod 755 "$d"
chmod -R a+rX,a-w "$d/usr" "$d/script.sh"
as=()
if [ "$(id -u)" -eq 0 ]; then
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown -h -R 65534:65534 "$d/mine"
fi
banner="KORVO v0.1 - run a command chosen by file signature"
run() { # how, the stdout it must give, the command
    local how=$1 want=$2
    shift 2
    out=$(cd / && "${as[@]}" "$@" 2>"$d/err") || fail "$how: status $?"
    [ "$out" = "$want" ] || fail "$how: stdout: $out"
    [ "$(cat "$d/err")" = "$banner" ] || fail "$how: stderr: $(cat "$d/err")"
}
run path "#!/bin/sh" "$d/usr/bin/korvo" "$d/script.sh"
run search "#!/bin/sh" env PATH="$d/usr/bin:/usr/bin:/bin" korvo "$d/script.sh"
run own-path "mine $d/script.sh" "$d/mine/korvo" "$d/script.sh"
run own-search "mine $d/script.sh" \
    env PATH="$d/mine:$d/usr/bin:/usr/bin:/bin" korvo "$d/script.sh"
cmp "$d/usr/lib/korvo/fileid.idx" "$build/fileid.idx"
[ -f "$d/mine/fileid.idx" ] || fail "no index beside the user's own rules"
# korvo-rules finds the installed rules as korvo does, with a fresh index.
[ -f "$d/usr/share/man/man1/korvo-rules.1.gz" ] || fail "no korvo-rules.1"
(cd / && "${as[@]}" "$d/usr/bin/korvo-rules" check >"$d/out") ||
    fail "korvo-rules check: $(cat "$d/out")"
echo "1 passed, 0 failed"
