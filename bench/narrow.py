#!/usr/bin/env python3
"""The type that korvo and korvo-open open each sample of tests/starter_test.py
as, with two rule files (before and after a change), against the sample's
own type.

bench/narrow.py BUILD_DIR BEFORE.dat AFTER.dat [--narrow-before]

Makes the samples as tests/starter_test.py does (the same programs), runs
korvo on each with each rule file, a stand-in korvo-open recording what
korvo passed; the type a file is opened as is the rule's TYPE before (the
korvo-open of then took it as it was) and, after, what `korvo-open --query
TYPE FILE` finds, following a fallback command (`-- korvo-open ...`) where
that type is application/octet-stream or the file is refused as a program.
A desktop with an application for each type that a rule of AFTER names
(application/octet-stream aside), for text/plain and for the sample's own
type, none for any other, is assumed. Prints one row a sample, with the type that the database found
where it differs, and the counts: right, wider (a type that the sample's
is a kind of), wrong, none.
"""
import json
import os
import subprocess
import sys

build, before, after = sys.argv[1:4]
here = os.path.dirname(os.path.abspath(__file__))
sys.argv = [sys.argv[0], f"{build}/korvo", f"{build}/argv_dump", after]
sys.path.insert(0, os.path.join(here, "..", "tests"))
import starter_test as st  # noqa: E402  (makes the samples)

OPEN = os.path.abspath(f"{build}/korvo-open")
TRUE = json.load(open(os.path.join(here, "narrow_true.json")))


def install(name, rules):
    d = os.path.join(st.root, name)
    os.makedirs(d)
    for f in ("korvo",):
        subprocess.run(["cp", f"{build}/{f}", d], check=True)
    subprocess.run(["cp", rules, f"{d}/fileid.dat"], check=True)
    with open(f"{d}/korvo-open", "w") as f:
        f.write(f"#!{sys.executable}\nimport json, sys\n"
                f"json.dump(sys.argv[1:], open({d + '/open.json'!r}, 'w'))\n")
    os.chmod(f"{d}/korvo-open", 0o755)
    return d


def passed(d, name):
    out = f"{d}/open.json"
    if os.path.exists(out):
        os.unlink(out)
    subprocess.run([f"{d}/korvo", name], cwd=st.work, env={"PATH": d},
                   capture_output=True)
    return json.load(open(out)) if os.path.exists(out) else None


def found(args, apps):
    """The type that korvo-open ARGS opens the file as, None for none, where
    an application opens the types APPS; and the type the database found."""
    typ, name, rest = args[0], args[1], args[2:]
    r = subprocess.run([OPEN, "--query", typ, name], cwd=st.work,
                       env={"PATH": "/usr/bin:/bin", "XDG_DATA_HOME": "/nonexistent",
                            "XDG_CONFIG_HOME": "/nonexistent", "XDG_CONFIG_DIRS": "/nonexistent",
                            "XDG_DATA_DIRS": "/usr/share"},
                       capture_output=True, text=True, errors="replace")
    got = r.stdout.split("\n")[0] or None
    seen = got or r.stderr.split("(")[1].split(")")[0] if "program" in r.stderr else got
    if got in apps or (got or "").startswith("text/"):
        return got, seen
    if not rest:
        return None, seen
    if rest[0] == "--" and rest[1:2] == ["korvo-open"]:
        return found(rest[2:], apps)[0], seen
    return None, seen


def verdict(got, true):
    own, _, wider = true.partition("~")
    if got is None:
        return "none"
    if got in own.split("|"):
        return "right"
    if got in wider.split("|"):
        return "wider"
    return "wrong"


RULE_TYPES = set()
for line, _ in st.read_rules(after):
    words = line.split("@", 2)[2].split(";")[0].split()
    RULE_TYPES |= {words[i + 1] for i, w in enumerate(words[:-1]) if w == "korvo-open"}


def main():
    b, a = install("m-before", before), install("m-after", after)
    count = {}
    rows = []
    for key, name in st.samples:
        pb, pa = passed(b, name), passed(a, name)
        tb = pb[0] if pb else None
        true = TRUE.get(name) or TRUE.get(key) or tb or "?"
        own, _, wider = true.partition("~")
        apps = (RULE_TYPES | set(own.split("|")) | {"text/plain"}) - {
            "application/octet-stream"}
        ta, seen = found(pa, apps) if pa else (None, None)
        why = f"found: {seen}" if seen and seen != ta else ""
        vb, va = verdict(tb, true), verdict(ta, true)
        count[(vb, va)] = count.get((vb, va), 0) + 1
        rows.append((name, key, true, tb or "-", vb, ta or "-", va, why))
    print("| sample | format | its type | before | | after | |")
    print("|---|---|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r[:7]) + " |" + (f" {r[7]}" if r[7] else ""))
    kinds = ("right", "wider", "wrong", "none")
    tot_b = {v: sum(n for (x, _), n in count.items() if x == v) for v in kinds}
    tot_a = {v: sum(n for (_, y), n in count.items() if y == v) for v in kinds}
    print(f"\n{len(rows)} samples; before: {tot_b}; after: {tot_a}")
    for (x, y), n in sorted(count.items()):
        print(f"  {x} -> {y}: {n}")


main()
