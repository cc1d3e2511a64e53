#!/usr/bin/env bash
# Ctrl+C on a console while the command runs: it is the command's to act on,
# and korvo stays to pass on the command's status. Only a console delivers Ctrl+C,
# and Wine gives one to a program started on a terminal: script(1) makes
# one for each run, whose shell must hand the terminal straight to wine: a
# shell that stayed would itself be ended by the Ctrl+C. Usage: ctrl_c.sh KORVO.EXE ARGV_DUMP.EXE
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin" "$tmp/work"
cp "$1" "$tmp/bin/korvo.exe"
cp "$2" "$tmp/bin/argv_dump.exe"
printf '0@4D@..\\bin\\argv_dump %%f\r\n' >"$tmp/bin/fileid.dat"
printf MZ >"$tmp/work/t"

# The status of one run of korvo with the environment given; Wine passes on
# the low 8 bits of a Windows status.
status() {
    local st=0
    (cd "$tmp/work" && env "$@" script -qec "exec wine ../bin/korvo.exe t" /dev/null \
        >/dev/null 2>&1) || st=$?
    echo "$st"
}

fail=0
check() {
    local got
    got=$(status "${@:3}")
    if [ "$got" != "$2" ]; then
        echo "$1: status $got, not $2"
        fail=1
    fi
}

# The command keeps on: korvo, which has the Ctrl+C too, stays for it and
# gives its status.
check "the command goes on" 7 ARGV_DUMP_CTRL_C=1 ARGV_DUMP_STATUS=7
if [ "$(tr '\0' '\n' <"$tmp/work/args.out" | tail -1)" != t ]; then
    echo "the command did not get its argument"
    fail=1
fi
# A Ctrl+C typed while a large index is built waits for the index to be in
# place, then ends the run (STATUS_CONTROL_C_EXIT, 0xC000013A): the index is
# whole or not there, and no temporary file is left. Typed before or after
# the build, it ends the run at once (Wine's status 0 then) or finds the
# program gone.
rm -f "$tmp/work/args.out" "$tmp/bin/fileid.idx"
awk 'BEGIN { for (i = 0; i < 1500000; i++) printf "0@5A5A@x z\r\n";
             printf "0@4D@..\\bin\\argv_dump %%f\r\n" }' >"$tmp/bin/fileid.dat"
st=0
# The Ctrl+C goes once the build has begun: its temporary file is there.
(for _ in $(seq 600); do
    ls "$tmp/bin" | grep -q tmp && break
    sleep 0.02
done
printf '\003'
sleep 2) |
    (cd "$tmp/work" && script -qec "exec wine ../bin/korvo.exe t" /dev/null >/dev/null 2>&1) ||
    st=$?
size=$(stat -c %s "$tmp/bin/fileid.idx" 2>/dev/null || echo none)
left=$(ls "$tmp/bin" | grep -c tmp || true)
# Whole: the records and the stamp of the rule file after them.
if [ "$size" != none ] && [ "$size" != $((30 + 1500001 * 28 + 20)) ]; then
    echo "interrupted build: an index of $size bytes"
    fail=1
fi
if [ "$left" != 0 ] || ! [[ "$st" =~ ^(0|58)$ ]]; then
    echo "interrupted build: status $st, $left temporary files left"
    fail=1
fi
echo "interrupted build: status $st, index $size"
exit "$fail"
