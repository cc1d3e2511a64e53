#!/usr/bin/env bash
# Runs README.md's examples as a reader would paste them: the build
# installed under a scratch prefix, a scratch home, and fresh shells whose
# PATH holds only the commands that the examples run. The set-up block
# (marked "README test: setup") runs as written, with its prefix set to the
# scratch one; the first rule and the check example ("first-rule",
# "check") are transcripts: each "$ " line runs in that home, and what it
# prints must be what README shows under it, with /home/me for the home
# and, where the count depends on what the machine has installed, N for
# the number of notes and of commands whose program is not on PATH.
# Usage: tests/readme_test.sh BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
fail() {
    echo "README.md: $*"
    exit 1
}

# The fenced block after the marker NAME.
block() { # name
    awk -v m="<!-- README test: $1 -->" '
        $0 == m { on = 1; next }
        on && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$src/README.md"
}

cmake --install "$build" --prefix "$d/usr" >/dev/null
home=$d/home
tools=$d/tools
mkdir -p "$home" "$tools"
for p in mkdir ln cp sed head echo; do
    ln -s "$(type -P "$p")" "$tools/"
done
# A fresh shell: nothing of this one's environment.
fresh() { # script
    (cd "$home" && env -i HOME="$home" PATH="$1" LC_ALL=C.UTF-8 "$BASH" --norc --noprofile -c "$2")
}

setup=$(block setup)
grep -q -x 'prefix=/usr' <<<"$setup" || fail "the set-up block sets no prefix=/usr"
out=$(fresh "$tools" "$(sed "s|^prefix=/usr\$|prefix='$d/usr'|" <<<"$setup")" 2>&1) ||
    fail "the set-up block ends with status $?: $out"
tail -n 1 <<<"$out" | grep -q "^$home/.local/bin/fileid.dat: " ||
    fail "the set-up block's check does not name ~/.local/bin/fileid.dat: $out"

# A transcript block NAME: its commands, each echoed as README shows it,
# then run in one fresh shell, as the lines are pasted one by one, with the
# installed tree's place for /usr; what they print must be what README shows.
transcript() { # name
    local shown script got
    shown=$(block "$1")
    [ -n "$shown" ] || fail "no block $1"
    script=$(sed -n 's/^\$ //p' <<<"$shown" | while IFS= read -r cmd; do
        printf 'printf "%%s\\n" %q\n%s 2>&1\n' "\$ $cmd" "${cmd//\/usr\/lib\/korvo\//$d/usr/lib/korvo/}"
    done)
    got=$(fresh "$home/.local/bin:$tools" "$script") || fail "$1 ends with status $?: $got"
    diff <(counts <<<"$shown") <(counts <<<"$got") >"$d/diff" || {
        echo "$got"
        cat "$d/diff"
        fail "$1 prints other lines than README shows"
    }
}
counts() {
    sed -E -e "s|/home/me|$home|g" -e "s/[0-9]+ (notes|commands' programs)/N \\1/g"
}
transcript first-rule
transcript check
echo "README.md: the set-up block, the first rule and the check example: 3 passed, 0 failed"
