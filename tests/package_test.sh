#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a
# distribution would: lintian passes it, with a reason for each override;
# dpkg installs it, and a user who may not write the installed tree runs
# korvo and korvo-rules and reads the manual page; the administrator edits
# the rules, a conffile in /etc/korvo, and an upgrade to a newer package
# keeps the edit, or takes the new rules, with an index that fits them for
# every user; dpkg removes and purges it, and nothing is left behind.
# dpkg runs as root, in a mount namespace of the test's own where /etc, /usr
# and /var keep their writes in scratch folders: the machine is left as it
# was. Usage: tests/package_test.sh BUILD_DIR
set -euo pipefail

fail() {
    echo "package $(basename "$deb"): $*"
    exit 1
}

# The user who runs the installed programs: one who may write nothing there.
as=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# What of the machine bears the package's name, to compare after the purge.
traces() {
    { find /usr /etc /var -path '*korvo*' 2>/dev/null || true; } | sort
}

# Runs korvo as the user on a script from another directory, by the path
# `how` (path or search): it must print `want` after the banner.
run_korvo() { # how want
    local out
    if [ "$1" = path ]; then
        out=$(cd / && "${as[@]}" /usr/bin/korvo "$d/script.sh" 2>"$d/err")
    else
        out=$(cd / && PATH="/usr/bin:/bin" "${as[@]}" korvo "$d/script.sh" 2>"$d/err")
    fi
    [ "$out" = "$2" ] || fail "$1: korvo printed: $out"
    [ "$(cat "$d/err")" = "KORVO v0.1 - run a command chosen by file signature" ] ||
        fail "$1: korvo said: $(cat "$d/err")"
}

# korvo-rules check, as the user, finds nothing wrong: no stale index either.
check_clean() { # when
    local out
    out=$(cd / && "${as[@]}" korvo-rules --dir /usr/lib/korvo check 2>&1) ||
        fail "$1: korvo-rules check: status $?: $out"
    if grep -E ': (warning|error):' <<<"$out"; then
        fail "$1: korvo-rules check is not clean"
    fi
}

installed() { # when
    while read -r p; do
        [ -e "$p" ] || [ -L "$p" ] || fail "$1: not installed: $p"
    done <"$d/list"
    [ "$(readlink /usr/bin/korvo)" = ../lib/korvo/korvo ] ||
        fail "bin/korvo is not a link to ../lib/korvo/korvo"
    [ "$(readlink /usr/lib/korvo/fileid.dat)" = /etc/korvo/fileid.dat ] ||
        fail "lib/korvo/fileid.dat is not a link to /etc/korvo/fileid.dat"
    dpkg-query -W -f='${Conffiles}\n' korvo | grep -q '^ /etc/korvo/fileid.dat ' ||
        fail "/etc/korvo/fileid.dat is not a conffile"
}

# Machines that leave manual pages and documents out still get these, so
# that the whole package is installed and read.
dpkg_i() { # package, options
    dpkg --path-include='/usr/share/man/man1/korvo*' \
        --path-include='/usr/share/doc/korvo/*' "${@:2}" -i "$1" </dev/null \
        >"$d/dpkg.log" 2>&1 || { cat "$d/dpkg.log"; fail "dpkg ${*:2} -i $(basename "$1") failed"; }
}

# The cycle of dpkg, as root: for each way of meeting the edited rules,
# install, edit, upgrade, remove, purge.
cycle() {
    traces >"$d/before"
    for keep in confold confnew; do
        echo "== install, edit the rules, upgrade with --force-$keep"
        dpkg_i "$deb"
        installed install
        # The index is built by the package from the rules as installed:
        # the same records as the build's own; its stamp is of the file in
        # /etc/korvo.
        cmp <(head -c -20 /usr/lib/korvo/fileid.idx) <(head -c -20 "$build/fileid.idx")
        cp /usr/lib/korvo/fileid.idx "$d/installed.idx"
        for how in path search; do run_korvo $how "#!/bin/sh"; done
        man=$(cd / && "${as[@]}" env HOME=/nonexistent MANPAGER=cat man korvo 2>"$d/err")
        grep -q 'run a command chosen by a file' <<<"$man" || fail "man korvo: $(cat "$d/err")"
        check_clean install
        if [ -e "$build/korvo-open" ]; then
            out=$(cd / && "${as[@]}" /usr/bin/korvo-open --version) || fail "korvo-open --version: $out"
            [ "$out" = "korvo-open 0.1" ] || fail "korvo-open --version printed: $out"
        fi
        # The runs were read-only.
        cmp /usr/lib/korvo/fileid.idx "$d/installed.idx"

        # An edit that moves the commands after it: an index of the rules
        # before it would lead korvo to the wrong text.
        sed -i 's/^0@23212F@[^;]*/0@23212F@echo mine: %f /' /etc/korvo/fileid.dat
        grep -q '^0@23212F@echo mine: %f' /etc/korvo/fileid.dat || fail "no rule for #!/ scripts"
        # An index beside them there is of no use to korvo, but the purge
        # takes it with the rules.
        korvo-rules --dir /etc/korvo build >/dev/null
        dpkg_i "$new" --force-$keep
        installed upgrade
        [ "$(dpkg-query -W -f='${Version}' korvo)" = "$newver" ] || fail "not upgraded"
        if [ $keep = confold ]; then want=mine:; else want=new; fi
        grep -q "^0@23212F@echo $want %f" /etc/korvo/fileid.dat ||
            fail "--force-$keep: /etc/korvo/fileid.dat does not hold the $want rule"
        for how in path search; do run_korvo $how "$want $d/script.sh"; done
        check_clean "upgrade, --force-$keep"

        echo "== remove and purge"
        dpkg -r korvo >/dev/null
        while read -r p; do
            [ "$p" = /etc/korvo/fileid.dat ] || [ -d "$p" ] ||
                { [ ! -e "$p" ] && [ ! -L "$p" ]; } || fail "left by the removal: $p"
        done <"$d/list"
        [ ! -e /usr/lib/korvo ] || fail "left by the removal: $(find /usr/lib/korvo)"
        grep -q "^0@23212F@echo $want %f" /etc/korvo/fileid.dat ||
            fail "the removal did not keep the rules in /etc/korvo"
        dpkg --purge korvo >/dev/null
        if dpkg-query -W korvo >/dev/null 2>&1; then
            fail "still known to dpkg after the purge"
        fi
        traces >"$d/after"
        diff "$d/before" "$d/after" || fail "left behind after the purge"
    done
}

# An upgrade whose configure fails (here the administrator's rules are
# broken; a full /usr does the same): dpkg fails, no index is left, so
# korvo runs no command of rules that are not the installed ones, and every
# user meets "Cannot create fileid.idx !"; mended rules and dpkg
# --configure mend it. Then the maintainer scripts' abort-remove after a
# prerm remove: the link and the index come back.
failed_configure() {
    echo "== upgrade whose configure fails, then dpkg --configure"
    dpkg_i "$deb"
    cp /etc/korvo/fileid.dat "$d/good.dat"
    printf '0@23212F\n5A@\n' >/etc/korvo/fileid.dat
    if dpkg --force-confold -i "$new" </dev/null >"$d/dpkg.log" 2>&1; then
        fail "dpkg succeeded on broken rules"
    fi
    grep -q 'korvo: /etc/korvo/fileid.dat gives no index; mend the rules, then run dpkg --configure korvo' \
        "$d/dpkg.log" || { cat "$d/dpkg.log"; fail "no word of the broken rules"; }
    [ "$(dpkg-query -W -f='${Status}' korvo)" = "install ok half-configured" ] ||
        fail "after the failed configure: $(dpkg-query -W -f='${Status}' korvo)"
    [ ! -e /usr/lib/korvo/fileid.idx ] || fail "an index left by the failed configure"
    out=$(cd / && "${as[@]}" /usr/bin/korvo "$d/script.sh" 2>"$d/err") && fail "korvo ran: $out"
    [ "$(cat "$d/err")" = "KORVO v0.1 - run a command chosen by file signature
Cannot create fileid.idx !" ] || fail "after the failed configure korvo said: $(cat "$d/err")"
    cp "$d/good.dat" /etc/korvo/fileid.dat
    dpkg --configure korvo >"$d/dpkg.log" 2>&1 || { cat "$d/dpkg.log"; fail "dpkg --configure failed"; }
    run_korvo path "#!/bin/sh"
    check_clean "configure after mended rules"

    echo "== prerm remove, then postinst abort-remove"
    /var/lib/dpkg/info/korvo.prerm remove
    [ ! -e /usr/lib/korvo/fileid.idx ] && [ ! -L /usr/lib/korvo/fileid.dat ] ||
        fail "prerm remove left the link or the index"
    /var/lib/dpkg/info/korvo.postinst abort-remove
    installed abort-remove
    run_korvo path "#!/bin/sh"
    check_clean abort-remove
    dpkg --purge korvo >/dev/null
}

# In the namespace: /etc, /usr and /var as overlays whose writes go to a
# file system of the namespace's own.
if [ "${1:-}" = --in-namespace ]; then
    shift
    build=$1 d=$2 deb=$3 new=$4 newver=$5
    mount -t tmpfs tmpfs "$d/ov"
    for top in etc usr var; do
        mkdir -p "$d/ov/$top/upper" "$d/ov/$top/work"
        mount -t overlay overlay -o "lowerdir=/$top,upperdir=$d/ov/$top/upper,workdir=$d/ov/$top/work" "/$top"
    done
    cycle
    failed_configure
    exit 0
fi

build=$(cd "$1" && pwd)
d=$(mktemp -d)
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

echo "== lintian $(basename "$deb")"
# Unprivileged where it can be: lintian unpacks what it is given. Its
# status counts overridden tags when they are shown, so the tags are read.
lint_as=()
[ "$(id -u)" -ne 0 ] || lint_as=("${as[@]}")
(cd / && "${lint_as[@]}" env HOME=/nonexistent TMPDIR=/tmp lintian --fail-on none \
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
# The relations: file for the last rule, the other rules' packages suggested.
[ "$(dpkg-deb -f "$deb" Recommends)" = file ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
src=$(cd "$(dirname "$0")/.." && pwd)
want=$(sh "$src/packaging/rule-packages.sh" suggests | grep -v -x file | paste -sd, | sed 's/,/, /g')
[ "$(dpkg-deb -f "$deb" Suggests)" = "$want" ] || fail "Suggests: $(dpkg-deb -f "$deb" Suggests)"
# korvo-open alone links shared libraries, and dpkg-shlibdeps named them:
# Depends names the package of each library that it needs, as the loader
# finds it (under either name of a merged /usr).
if [ -e "$build/korvo-open" ]; then
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in $(readelf -d "$build/korvo-open" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
        # The loader itself is listed by its path alone.
        path=$(ldd "$build/korvo-open" | awk -v l="$lib" '
            $1 == l { print $3 }
            substr($1, length($1) - length(l)) == "/" l { print $1 }')
        [ -n "$path" ] || fail "korvo-open: the loader finds no $lib"
        owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(sed -E 's|^/usr/|/|; t; s|^/|/usr/|' <<<"$path")") ||
            fail "no package holds $path"
        pkg=${owner%%:*}
        tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -q -x -F "$pkg" ||
            fail "Depends lacks $pkg, for $lib: $depends"
    done
fi

# The newer package: the next version, whose rules give the scripts' rule
# a command of its own.
ver=$(dpkg-deb -f "$deb" Version)
newver=$ver.1
dpkg-deb -R "$deb" "$d/pkg"
sed -i "s/^Version: .*/Version: $newver/" "$d/pkg/DEBIAN/control"
grep -q '^0@23212F@' "$d/pkg/etc/korvo/fileid.dat" || fail "no rule for #!/ scripts"
sed -i 's/^0@23212F@[^;]*/0@23212F@echo new %f /' "$d/pkg/etc/korvo/fileid.dat"
(cd "$d/pkg" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
    xargs -0 md5sum) >"$d/md5sums"
mv "$d/md5sums" "$d/pkg/DEBIAN/md5sums"
new=$d/korvo_$newver.deb
dpkg-deb --root-owner-group -b "$d/pkg" "$new" >/dev/null
chmod a+r "$new"
printf '#!/bin/sh\necho hi\n' >"$d/script.sh"
chmod 755 "$d/script.sh"

[ "$(id -u)" -eq 0 ] || fail "dpkg needs root: run the test as root"

# Without the tools that name korvo-open's Depends, CPack makes no package:
# each is hidden, in a mount namespace, as what CPack's search finds no
# program in.
: >"$d/absent"
if [ -e "$build/korvo-open" ] && unshare --mount true 2>/dev/null; then
    for row in dpkg-shlibdeps:dpkg-dev file:file; do
        prog=${row%%:*}
        echo "== cpack without $prog"
        at=$(command -v "$prog") || fail "no $prog here to hide"
        st=0
        (cd "$build" && unshare --mount bash -c 'mount --bind "$0" "$1" && exec cpack -G DEB -B "$2"' \
            "$d/absent" "$at" "$d/no-$prog") >"$d/refused" 2>&1 || st=$?
        [ $st -ne 0 ] || fail "cpack without $prog: status 0"
        # CMake folds the message's lines.
        tr -s ' \n' '  ' <"$d/refused" |
            grep -q -F "Depends need $prog (package ${row#*:}), which is not installed" ||
            { cat "$d/refused"; fail "cpack without $prog does not name ${row#*:}"; }
        if ls "$d/no-$prog"/*.deb 2>/dev/null; then
            fail "cpack without $prog made a package"
        fi
    done
elif [ -e "$build/korvo-open" ]; then
    echo "no mount namespace here to hide dpkg-shlibdeps and file in: cpack without them not tried"
fi
# A build configured without the last commit's time: CPack reads it from
# git itself, as SOURCE_DATE_EPOCH would give it; without git it says that
# the package is not reproducible.
if git -C "$src" log -1 >/dev/null 2>&1 && unshare --mount true 2>/dev/null; then
    echo "== cpack of a build configured without the commit's time"
    (cd "$build" && SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct) \
        cpack -G DEB -B "$d/epoch" >/dev/null)
    (cd "$build" && cpack -G DEB -D CPACK_KORVO_EPOCH= -B "$d/git-time" >/dev/null)
    cmp "$d"/epoch/korvo_*.deb "$d"/git-time/korvo_*.deb ||
        fail "cpack without a configured time does not take the commit's"
    out=$(cd "$build" && unshare --mount bash -c 'mount --bind "$0" "$1" &&
        exec cpack -G DEB -D CPACK_KORVO_EPOCH= -B "$2"' "$d/absent" "$(command -v git)" "$d/no-git" 2>&1)
    grep -q -F -- "-- No SOURCE_DATE_EPOCH and no git history: this package holds the time it is made and is not reproducible" <<<"$out" ||
        { echo "$out"; fail "cpack without git or a time does not say the package is not reproducible"; }
else
    echo "no clone, or no mount namespace here to hide git in: cpack without a configured time not tried"
fi
mkdir "$d/ov"
if unshare --mount true 2>/dev/null; then
    unshare --mount --propagation private \
        bash "$0" --in-namespace "$build" "$d" "$deb" "$new" "$newver"
elif dpkg-query -W korvo >/dev/null 2>&1; then
    fail "no mount namespace, and this machine holds a korvo of its own"
else
    # This machine itself, then: whatever happens, the package goes again.
    trap 'dpkg --purge korvo >/dev/null 2>&1 || true; cleanup' EXIT
    cycle
    failed_configure
fi
echo "package $(basename "$deb"): 1 passed, 0 failed"
