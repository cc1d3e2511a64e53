#!/bin/sh
# Reads the list of the programs that the shipped rules run (rule-packages):
#   rule-packages.sh packages     the packages, one a line, in the list's order
#   rule-packages.sh suggests     those of them that a Debian system may lack
#   rule-packages.sh table        the table of README.md's "The shipped rules"
#   rule-packages.sh check DIR    whether README.md and the package list at
#                                 the top of fileid.dat in DIR agree with it
set -eu
here=$(dirname "$0")
list=$here/rule-packages

# Each row's fields, trimmed: programs, packages, note.
rows() {
    awk -F'|' '!/^#/ && NF >= 2 {
        for (i = 1; i <= 3; i++) { gsub(/^ +| +$/, "", $i) }
        print $1 "|" $2 "|" $3 }' "$list"
}

packages() {
    rows | awk -F'|' '{ n = split($2, p, " "); for (i = 1; i <= n; i++) print p[i] }'
}

suggests() {
    packages | awk 'NR == FNR { if ($1 == "essential:") for (i = 2; i <= NF; i++) e[$i] = 1; next }
                    !e[$0]' "$list" -
}

table() {
    echo '| Programs | Package |'
    echo '|---|---|'
    rows | awk -F'|' '{
        n = split($1, p, " "); progs = "`" p[1] "`"
        for (i = 2; i <= n; i++) progs = progs ", `" p[i] "`"
        if ($3 != "") progs = progs " (" $3 ")"
        n = split($2, p, " "); pkgs = p[1]
        for (i = 2; i <= n; i++) pkgs = pkgs ", " p[i]
        print "| " progs " | " pkgs " |" }'
}

check() {
    dir=$1
    t=$(mktemp -d)
    trap 'rm -rf "$t"' EXIT
    table >"$t/want"
    sed -n '/^| Programs | Package |$/,/^$/p' "$dir/README.md" | sed '/^$/d' >"$t/readme"
    if ! diff -u "$t/want" "$t/readme"; then
        echo "README.md's table of the rules' programs differs from $list"
        exit 1
    fi
    packages | sort -u >"$t/want"
    # The comment lines after the one that introduces the list.
    awk '/^; The commands.* packages:$/ { on = 1; next }
         on && /^;   / { sub(/^;/, ""); print; next }
         { on = 0 }' "$dir/fileid.dat" | tr -s ' ' '\n' | sed '/^$/d' | sort -u >"$t/dat"
    if ! diff -u "$t/want" "$t/dat"; then
        echo "the packages named at the top of fileid.dat differ from $list"
        exit 1
    fi
    echo "README.md and fileid.dat name the packages of $list"
}

case ${1:-} in
packages) packages ;;
suggests) suggests ;;
table) table ;;
check) check "${2:?a directory}" ;;
*) echo "usage: rule-packages.sh packages|suggests|table|check DIR" >&2; exit 2 ;;
esac
