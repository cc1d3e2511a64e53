#!/usr/bin/env python3
"""Prints the benchmark's table: each median and its ratio to the floor."""
import sys

rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])]
print("| what | offsets within | rules | median ms | x floor | syscalls | instructions | peak RSS KiB |")
print("|---|---|---:|---:|---:|---:|---:|---:|")
floor = {r[1]: float(r[3]) for r in rows if r[0] == "floor"}
ins = {}
for what, span, n, med, calls, insns, rss in rows:
    span_s = "4 KiB" if span == "4096" else "64 MiB"
    ratio = float(med) / floor[span]
    print(f"| {what} | {span_s} | {n} | {float(med) * 1000:.3f} | {ratio:.2f} | {calls} | {insns} | {rss} |")
    if what.startswith(("korvo", "before")):
        ins[(what, span, int(n))] = (int(insns), float(med), int(rss))
print()
for (what, span, n), (i, med, rss) in sorted(ins.items()):
    base = ins.get((what, span, 40))
    if base and n != 40:
        per = (i - base[0]) / (n - 40)
        span_s = "4 KiB" if span == "4096" else "64 MiB"
        print(f"{what}, {span_s}, {n} rules: {per:.1f} instructions per rule, "
              f"{med / base[1]:.2f} x the 40-rule median, "
              f"{rss / base[2]:.2f} x its peak memory")
