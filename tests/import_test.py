#!/usr/bin/env python3
"""The import of the machine's MIME database against the samples of the
shipped rules' test.

import_test.py KORVO ARGV_DUMP RULES KORVO_RULES: makes the samples of
starter_test.py (by importing it), merges `korvo-rules import` of the
desktop's database (/usr/share/mime) into a copy of RULES, and checks:

- the merge gives no warning in `korvo-rules check`; a second import adds
  nothing and leaves the rule file as it was;
- each sample still meets the rule of its own format, through korvo;
- no imported rule meets a sample of another format: every imported rule is
  tried against every sample's bytes, and a rule may meet a sample only when
  the database's own file-name patterns (globs2), with the kinds each type
  is of (subclasses) and its other names (aliases), give the sample's name
  the rule's type; random data and the plain-text samples meet none.
"""
import fnmatch
import os
import shutil
import subprocess
import sys

korvo, argv_dump, rules, korvo_rules = sys.argv[1:5]
MIME = "/usr/share/mime"
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.argv = [os.path.join(here, "starter_test.py"), korvo, argv_dump, rules]
import starter_test as st  # noqa: E402  (makes the samples)

failed = list(f"cannot make {b}" for b in st.broken)
subprocess.run(["gpgconf", "--kill", "all"], capture_output=True)

# The desktop's database alone: none of the user's own. Its folder goes
# with the samples' (starter_test's drop_root), passed or failed.
home = os.path.join(st.root, "import-home")
os.makedirs(home)
env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_DATA_HOME": home + "/share",
       "XDG_DATA_DIRS": os.path.dirname(MIME)}


def tool(d, *args):
    return subprocess.run([os.path.join(d, "korvo-rules"), *args], cwd=st.work,
                          env=env, capture_output=True)


d = os.path.join(st.root, "merged")
os.makedirs(d)
for f in (korvo, korvo_rules):
    shutil.copy(f, d)
dat = os.path.join(d, "fileid.dat")
shutil.copy(rules, dat)
res = tool(d, "import", "--merge")
if res.returncode != 0:
    failed.append(f"import --merge: status {res.returncode}: {res.stderr!r}")
res = tool(d, "check")
warn = [l for l in res.stdout.decode("latin-1").split("\n") if ": warning: " in l]
if res.returncode != 0 or warn:
    failed.append(f"check after the merge: status {res.returncode}: {warn[:5]}")
merged = open(dat, "rb").read()
res = tool(d, "import", "--merge")
if res.returncode != 0 or open(dat, "rb").read() != merged or \
        b"nothing new" not in res.stdout:
    failed.append(f"a second import changed the rule file: {res.stdout!r}")

# The imported rules: (type, offset, signature bytes).
imported = []
for line, key in st.read_rules(dat):
    off, sig, act = line.split("@", 2)
    if act.startswith("korvo-open ") and line.rstrip().endswith("(MIME database)"):
        imported.append((act.split()[1], int(off, 16), bytes.fromhex(sig)))


def table(name):
    out = {}
    for l in open(os.path.join(MIME, name), encoding="utf-8"):
        a, b = l.split()
        out.setdefault(a, set()).add(b)
    return out


parents = table("subclasses")
alias = {a: next(iter(b)) for a, b in table("aliases").items()}
globs = []
for l in open(os.path.join(MIME, "globs2"), encoding="utf-8"):
    if not l.startswith("#"):
        _, t, pat, *flags = l.rstrip("\n").split(":")
        globs.append((t, pat, "cs" in ",".join(flags)))


def canon(t):
    return alias.get(t, t)


def own_types_of(name):
    base = os.path.basename(name)
    todo = [canon(t) for t, pat, cs in globs
            if (fnmatch.fnmatchcase(base, pat) if cs
                else fnmatch.fnmatchcase(base.lower(), pat.lower()))]
    out = set()
    while todo:
        t = canon(todo.pop())
        if t not in out:
            out.add(t)
            todo += parents.get(t, ())
    return out


# Each sample meets the rule of its own format, as without the import; a
# format left to the default may now meet an imported rule of its own type.
ALL = list(enumerate(st.read_rules(dat)))
KEY = {n: key for n, (_, key) in ALL}
full = st.install("imported-all", ALL)
known = 0
for key, name in st.samples:
    got = st.first_rule(full, name)
    known += got is not None and got != ALL[-1][0]
    if got is not None and key == "default" and name in {n for n, _ in st.LEFT} \
            and canon(KEY[got]) in own_types_of(name):
        continue
    if got is None or KEY[got] != key:
        failed.append(f"{name}: want a {key} rule, got "
                      f"{'nothing' if got is None else f'rule {got} ({KEY[got]})'}")

plain = {n for k, n in st.samples if k == "default"} - {n for n, _ in st.LEFT}
named = 0
for key, name in st.samples:
    with open(st.path(name), "rb") as f:
        data = f.read(1 << 20)
    hits = {t for t, off, sig in imported if data[off:off + len(sig)] == sig}
    if hits:
        named += 1
    if name in plain and hits:
        failed.append(f"{name} ({key}, plain text or random data) meets "
                      f"imported rules of {sorted(hits)}")
        continue
    wrong = {t for t in hits if canon(t) not in own_types_of(name)}
    if wrong:
        failed.append(f"{name} ({key}) meets imported rules of another format: "
                      f"{sorted(wrong)} (its name gives {sorted(own_types_of(name))})")

def is_text(t):
    """Whether T is a text format, a kind of text/plain: such rules may meet
    text files (a troff rule meets troff sources of any name)."""
    todo, seen = [canon(t)], set()
    while todo:
        u = canon(todo.pop())
        if u == "text/plain" or u.startswith("text/"):
            return True
        if u not in seen:
            seen.add(u)
            todo += parents.get(u, ())
    return False


# Text that opens with digits, punctuation or a short word, as notes, JSON,
# lists and subtitles of other kinds do, meets no imported rule.
OPENINGS = [b"[1] 2\n", b"[1]\n", b"[0] zero\n", b"{1} one\n", b"{\"a\": 1}\n",
            b"0 HEAD count\n", b"MP+ points\n", b"MAC address\n",
            b"PAR2 is out\n", b"Joy! to all\n", b"$FL2 fee\n", b"#FIG 1\n",
            b"%YAML\n", b"begin here\n", b"graph of it\n", b"From: me\n",
            b"PACKAGES\n", b"[Unit]\nDescription=notes\n", b"D1.0\r\n"]
for text in OPENINGS:
    hits = {t for t, off, sig in imported if text[off:off + len(sig)] == sig}
    if hits:
        failed.append(f"text {text!r} meets imported rules of {sorted(hits)}")

# The machine's own text files meet no imported rule of a binary format.
texts = 0
need = max((off + len(sig) for _, off, sig in imported), default=0)
for name, head in st.machine_text(need):
    texts += 1
    hits = {t for t, off, sig in imported if head[off:off + len(sig)] == sig}
    wrong = {t for t in hits if not is_text(t) and canon(t) not in own_types_of(name)}
    if wrong:
        failed.append(f"text {name} meets imported rules of {sorted(wrong)}")
print(f"{texts} text files of the machine tried against the imported rules")
print(f"{len(imported)} imported rules of {len({t for t, _, _ in imported})} types; "
      f"{named} of {len(st.samples)} samples meet one of them; the merged rules name "
      f"{known} samples")
for f in failed:
    print("FAIL", f)
st.passed = not failed
sys.exit(1 if failed else 0)
