#!/usr/bin/env python3
"""Times korvo-rules beside korvo and file(1).

rules.py BUILD_DIR RULES WORK: with the korvo and korvo-rules of BUILD_DIR,

- 100,000 generated rules (gen.py): korvo's own build of their index (a
  run without a file, after the index is removed), `korvo-rules check`
  and `korvo-rules which` on one file;
- the shipped rules RULES: `korvo-rules which` given 10,000 files at once,
  beside `file -b` given the same files at once;
- `korvo-rules check` on 50,000, 100,000 and 200,000 crowded rules (offsets
  0 to 19, 18-byte signatures of two byte values);
- `korvo-rules check` on 80,000 and 160,000 rules whose keys collide in a
  fixed hash of a signature's position and bytes (bytes 8 to 15 chosen for
  it), beside as many random 16-byte signatures at the same offset.
- `korvo-rules import` of the desktop's MIME database against the shipped
  rules RULES: printed, and merged into a fresh copy of them with the index
  built.

Prints the median of several runs of each, and the ratios.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

build, rules, work = sys.argv[1:4]
runs = 11


def median(cmd, cwd, before=None):
    times = []
    for _ in range(runs):
        if before:
            before()
        t = time.perf_counter()
        subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def install(d):
    os.makedirs(d)
    for p in ("korvo", "korvo-rules"):
        shutil.copy(os.path.join(build, p), d)


big = os.path.join(work, "big")
install(big)
subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "gen.py"),
                big, "100000", "last", "4096"], check=True)
idx = os.path.join(big, "fileid.idx")


def drop_idx():
    if os.path.exists(idx):
        os.unlink(idx)


t_build = median(["./korvo"], big, drop_idx)
subprocess.run(["./korvo"], cwd=big, stderr=subprocess.DEVNULL)
# --dir: the rules beside these programs, whatever korvo stands along PATH.
t_check = median(["./korvo-rules", "--dir", ".", "check"], big)
t_which = median(["./korvo-rules", "--dir", ".", "which", "target"], big)


# Rules that crowd one another: offsets 0 to 19, 18-byte signatures of
# only two byte values, so that many rules share an offset and a first
# byte and many are never met. check must stay near-linear here too.
def crowded(n):
    d = os.path.join(work, f"crowded{n}")
    install(d)
    r = random.Random(5)
    with open(os.path.join(d, "fileid.dat"), "w") as f:
        for _ in range(n):
            sig = bytes(r.choice(b"AB") for _ in range(18))
            f.write(f"{r.randrange(20):X}@{sig.hex().upper()}@true %f\n")
    subprocess.run(["./korvo"], cwd=d, stderr=subprocess.DEVNULL)
    return median(["./korvo-rules", "--dir", ".", "check"], d)


t_crowded = {n: crowded(n) for n in (50000, 100000, 200000)}

# Signatures that an author made to meet in one bucket of a hash with a
# fixed function and no key (h = pos, then for each 8 bytes x:
# h = (h ^ x) * K, h ^= h >> 29): bytes 8 to 15 undo whatever bytes 0 to 7
# gave, so every 16-byte signature at offset 0 hashes alike. A search that
# hashes such keys slows to the square of the rules; check must not.
M64 = (1 << 64) - 1
K = 0x9E3779B97F4A7C15


def mix(h, x):
    h = ((h ^ x) * K) & M64
    return h ^ (h >> 29)


def unmix(t):
    # mix(h, x) == t for x = h ^ unmix(t)
    u = t ^ (t >> 29) ^ (t >> 58)
    return (u * pow(K, -1, 1 << 64)) & M64


def colliding_sig(r, goal):
    while True:
        head = bytes(r.randrange(1, 256) for _ in range(8))
        tail = (mix(0, int.from_bytes(head, "little")) ^ unmix(goal)).to_bytes(
            8, "little")
        if 0 not in tail:
            return head + tail


def sixteen(n, kind):
    d = os.path.join(work, f"{kind}{n}")
    install(d)
    r = random.Random(n)
    goal = r.getrandbits(64)
    with open(os.path.join(d, "fileid.dat"), "w") as f:
        for _ in range(n):
            if kind == "colliding":
                sig = colliding_sig(r, goal)
            else:
                sig = bytes(r.randrange(1, 256) for _ in range(16))
            f.write(f"0@{sig.hex().upper()}@true %f\n")
    subprocess.run(["./korvo"], cwd=d, stderr=subprocess.DEVNULL)
    return median(["./korvo-rules", "check"], d)


t_sixteen = {(kind, n): sixteen(n, kind)
             for kind in ("random", "colliding") for n in (80000, 160000)}

# 10,000 files of the shipped formats and of none, as a directory of
# downloads might hold.
few = os.path.join(work, "few")
install(few)
shutil.copy(rules, few)
subprocess.run(["./korvo"], cwd=few, stderr=subprocess.DEVNULL)
heads = [b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", b"PK\3\4\x14\0\0\0", b"\x7fELF\2\1\1\0",
         b"\x1f\x8b\x08\0", b"%PDF-1.4\n", b"\xff\xd8\xff\xe0\0\x10JFIF",
         b"GIF89a", b"BZh91AY&SY", b"#!/bin/sh\n", b"hello, plain text\n"]
files = os.path.join(work, "files")
os.makedirs(files)
rng = random.Random(13)
names = []
for i in range(10000):
    name = f"f{i:05}"
    with open(os.path.join(files, name), "wb") as f:
        f.write(rng.choice(heads) + bytes(rng.randrange(256) for _ in range(200)))
    names.append(name)
t_many = median([os.path.join(few, "korvo-rules"), "--dir", few, "which", "--"]
                + names, files)
t_file = median(["file", "-b"] + names, files)

# The desktop's MIME database, imported against the shipped rules.
imp = os.path.join(work, "import")
install(imp)


def fresh_rules():
    shutil.copy(rules, os.path.join(imp, "fileid.dat"))


fresh_rules()
t_import = median(["./korvo-rules", "import"], imp)
t_merge = median(["./korvo-rules", "import", "--merge"], imp, fresh_rules)
t_rebuild = median(["./korvo-rules", "build"], imp, fresh_rules)

print("| what | median ms |")
print("|---|---:|")
print(f"| korvo, build of 100,000 rules | {t_build * 1000:.1f} |")
print(f"| korvo-rules check, 100,000 rules | {t_check * 1000:.1f} |")
print(f"| korvo-rules which, 100,000 rules, one file | {t_which * 1000:.1f} |")
print(f"| korvo-rules which, shipped rules, 10,000 files | {t_many * 1000:.1f} |")
print(f"| file -b, 10,000 files | {t_file * 1000:.1f} |")
for n, t in t_crowded.items():
    print(f"| korvo-rules check, {n:,} crowded rules | {t * 1000:.1f} |")
for (kind, n), t in t_sixteen.items():
    print(f"| korvo-rules check, {n:,} {kind} rules | {t * 1000:.1f} |")
print(f"| korvo-rules import, the MIME database, printed | {t_import * 1000:.1f} |")
print(f"| korvo-rules import --merge, the MIME database, index built | "
      f"{t_merge * 1000:.1f} |")
print(f"| korvo-rules build, shipped rules | {t_rebuild * 1000:.1f} |")
print()
print(f"check: {t_check / t_build:.2f} x korvo's build; "
      f"which: {t_which / t_build:.2f} x korvo's build")
print(f"which per file: {t_many / 10000 * 1e6:.1f} us, file -b per file: "
      f"{t_file / 10000 * 1e6:.1f} us: which costs {t_many / t_file:.3f} x file -b")
