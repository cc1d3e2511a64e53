#!/usr/bin/env python3
"""Writes a rule file of N rules with random 4-byte signatures and a target.

gen.py DIR N MODE SPAN: DIR/fileid.dat, DIR/target. MODE is "none" (no rule
matches the target) or "last" (only the last rule does); SPAN is the range of
offsets in bytes, and the size of the target.
"""
import os
import random
import sys

out, n, mode, span = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
rng = random.Random(n * 7 + span)
lines = []
last = None
for i in range(n):
    off = rng.randrange(0, span - 4)
    sig = bytes(rng.randrange(1, 256) for _ in range(4))
    lines.append(f"{off:X}@{sig.hex().upper()}@true %f\n")
    last = (off, sig)
with open(os.path.join(out, "fileid.dat"), "w") as f:
    f.writelines(lines)
with open(os.path.join(out, "target"), "wb") as f:
    # Zero bytes never match a signature; the target's size is the span.
    f.truncate(span)
    if mode == "last":
        f.seek(last[0])
        f.write(last[1])
