#!/usr/bin/env bash
# Builds the Debian package and the Windows ZIP twice from the commit at
# HEAD, in two directories of different names one after the other, by the
# commands that README.md gives, and checks that each pair is the same byte
# for byte; when one is not, it names the first member that differs. The
# programs in both are stripped, and the Windows programs' headers hold no
# time. The packages of the first build are left,
# with their SHA256SUMS, in OUT. Usage: tests/repro_test.sh [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-ci/dist}
commit=$(git rev-parse HEAD)
repo=$(git rev-parse --path-format=absolute --git-common-dir)
t=$(mktemp -d)
# korvo.exe builds the ZIP's index under Wine, in a prefix of this run.
export LC_ALL=C.UTF-8
export WINEPREFIX="$t/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true; rm -rf "$t"' EXIT
wineboot -i >/dev/null 2>&1

# A clone of the commit in `dir`, built as README.md says.
build_at() { # dir
    local dir=$1
    echo "== build $commit in $dir"
    git clone -q --no-checkout "$repo" "$dir"
    git -C "$dir" checkout -q --detach "$commit"
    (cd "$dir" && cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build build -j8 >/dev/null && cd build && cpack -G DEB >/dev/null)
    (cd "$dir" && cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
        >/dev/null && cmake --build build-win -j8 >/dev/null &&
        cd build-win && cpack -G ZIP >/dev/null)
}

# The first member of two archives (a .deb, the tar files in it, a ZIP)
# whose name, order, metadata or bytes differ.
first_difference() { # a b
    python3 - "$1" "$2" <<'EOF'
import io, sys, tarfile, zipfile

def ar_members(data):
    pos = 8
    while pos < len(data):
        head = data[pos:pos + 60]
        size = int(head[48:58])
        yield head[:16].decode().strip().rstrip('/'), head, data[pos + 60:pos + 60 + size]
        pos += 60 + size + size % 2

# Each member as (name, metadata, bytes); the members of a member that is
# an archive come before it, since they tell why it differs.
def members(name, data):
    if data.startswith(b'!<arch>\n'):
        for sub, head, body in ar_members(data):
            yield from members(name + sub, body)
            yield name + sub, head, body
    elif '.tar' in name.rsplit('/', 1)[-1]:
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            for m in tar.getmembers():
                meta = (m.mode, m.uid, m.gid, m.uname, m.gname, m.mtime, m.type, m.linkname)
                body = tar.extractfile(m).read() if m.isfile() else b''
                yield name + '/' + m.name, meta, body
    elif data.startswith(b'PK'):
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            for i in z.infolist():
                meta = (i.date_time, i.external_attr, i.create_system, i.extra,
                        i.compress_type, i.flag_bits)
                yield name + i.filename, meta, z.read(i)

# Where two texts differ: their first line that does.
def first_line(x, y):
    if b'\0' in x + y:
        return ''
    for lx, ly in zip(x.splitlines() + [b''], y.splitlines() + [b'']):
        if lx != ly:
            return f', a line: {lx!r} against {ly!r}'
    return ''

a, b = (open(p, 'rb').read() for p in sys.argv[1:3])
found = []
for ma, mb in zip(members('', a), members('', b)):
    if ma[0] != mb[0]:
        found.append(f'{ma[0]} against {mb[0]}: the members differ from here on')
        break
    if ma[1] != mb[1]:
        found.append(f'{ma[0]}: {ma[1]} against {mb[1]}')
    elif ma[2] != mb[2]:
        found.append(f'{ma[0]}: its bytes' + first_line(ma[2], mb[2]))
if not found:
    sys.exit('the members are the same: the archives differ in their own structure')
print('first differing member:', found[0])
for f in found[1:10]:
    print('       and then:', f)
sys.exit(1)
EOF
}

# No debugging sections in the programs of the unpacked package `dir`.
stripped() { # dir objdump
    local f
    for f in $(find "$1" -type f \( -name '*.exe' -o -perm -u+x \)); do
        if [ -n "$("$2" -h "$f" | sed -n '/ \.debug_/p')" ]; then
            echo "not stripped: ${f#"$1"/}"
            return 1
        fi
    done
}

build_at "$t/first"
sleep 1
build_at "$t/second-build"

bad=0
for pkg in build/korvo_*_*.deb build-win/korvo-*-win64.zip; do
    a=$(ls "$t"/first/$pkg)
    b=$(ls "$t"/second-build/$pkg)
    echo "== $(basename "$a")"
    sha256sum "$a" "$b"
    if ! cmp -s "$a" "$b"; then
        echo "$(basename "$a") differs between the builds"
        first_difference "$a" "$b" || true
        bad=1
    fi
    rm -rf "$t/unpacked"
    mkdir "$t/unpacked"
    case $a in
    *.deb)
        dpkg-deb -x "$a" "$t/unpacked"
        stripped "$t/unpacked" objdump || bad=1
        ;;
    *.zip)
        (cd "$t/unpacked" && cmake -E tar xf "$a")
        stripped "$t/unpacked" x86_64-w64-mingw32-objdump || bad=1
        for exe in "$t"/unpacked/*/*.exe; do
            when=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's|^Time/Date\s*||p')
            [ "$when" = "Thu Jan  1 00:00:00 1970" ] ||
                { echo "a time in the header of ${exe#"$t"/unpacked/}: $when"; bad=1; }
        done
        ;;
    esac
done
[ $bad -eq 0 ] || exit 1

mkdir -p "$out"
rm -f "$out"/korvo[-_]*.deb "$out"/korvo[-_]*.zip
cp "$t"/first/build/korvo_*_*.deb "$t"/first/build-win/korvo-*-win64.zip "$out"
(cd "$out" && sha256sum korvo[-_]*.deb korvo[-_]*.zip >SHA256SUMS && cat SHA256SUMS)
echo "the packages are the same, built twice: $out"
