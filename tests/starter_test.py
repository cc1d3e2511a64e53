#!/usr/bin/env python3
"""The shipped rule file against files made by real tools.

starter_test.py KORVO ARGV_DUMP RULES [KORVO_RULES]: installs korvo with a copy of RULES
whose actions are replaced by `argv_dump KEY` (KEY: the first word of the
rule's comment), makes a sample of each format with the tool that makes
such files, falling back to a small hand-made fixture of the format's first
bytes only for formats that no installed tool writes, runs korvo on each
and checks that the rule meant for its format is the one that ran. With
KORVO_RULES, also that `korvo-rules which` names that rule and shows the
words that korvo passed.
"""
import bz2
import gzip
import lzma
import os
import shlex
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import warnings
import wave
import zipfile
import zlib

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    try:
        import aifc  # gone from Python 3.13 on
    except ImportError:
        aifc = None

korvo, argv_dump, rules = sys.argv[1:4]
korvo_rules = sys.argv[4] if len(sys.argv) > 4 else None
root = tempfile.mkdtemp(prefix="korvo-starter.")
bindir = os.path.join(root, "bin")
work = os.path.join(root, "work")
os.makedirs(bindir)
os.makedirs(work)
shutil.copy(korvo, bindir)
shutil.copy(argv_dump, bindir)
if korvo_rules:
    shutil.copy(korvo_rules, bindir)

with open(rules, encoding="latin-1") as f:
    lines = f.readlines()
out = []
for line in lines:
    if line.startswith(";") or "@" not in line:
        out.append(line)
        continue
    head, comment = line.split(";", 1)
    key = comment.strip().split(":")[0]
    off, sig, _ = head.split("@", 2)
    out.append(f"{off}@{sig}@argv_dump {key} ; {comment.strip()}\n")
with open(os.path.join(bindir, "fileid.dat"), "w", encoding="latin-1") as f:
    f.writelines(out)


def path(name):
    return os.path.join(work, name)


def run(*cmd, **kw):
    subprocess.run(cmd, check=True, cwd=work, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, **kw)


def put(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return name


def made(name, *cmd, **kw):
    run(*cmd, **kw)
    return name


def pdf_fixture():
    # The smallest whole PDF: no installed tool may write one here.
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 8] >>"]
    body = b"%PDF-1.4\n"
    offs = []
    for i, o in enumerate(objs, 1):
        offs.append(len(body))
        body += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    body += b"".join(b"%010d 00000 n \n" % o for o in offs)
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objs) + 1, xref)
    return body


def png_bytes():
    raw = b"\0\xff\0\0"
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


put("text.txt", b"hello, korvo\n" * 10)
convert = "/usr/bin/convert"
samples = [
    ("elf", shutil.which("ls")),
    ("ar", made("lib.a", "ar", "rc", "lib.a", "text.txt")),
    ("zip", made("a.zip", "zip", "-q", "a.zip", "text.txt")),
    ("gzip", made("text.txt.gz", "gzip", "-k", "text.txt")),
    ("bzip2", made("text.txt.bz2", "bzip2", "-k", "text.txt")),
    ("xz", made("text.txt.xz", "xz", "-k", "text.txt")),
    ("zstd", made("text.txt.zst", "zstd", "-q", "text.txt")),
    ("lz4", made("text.txt.lz4", "lz4", "-q", "text.txt", "text.txt.lz4")),
    ("tar", made("a.tar", "tar", "-cf", "a.tar", "text.txt")),
    ("tar", made("posix.tar", "tar", "--format=posix", "-cf", "posix.tar", "text.txt")),
    ("png", made("a.png", convert, "-size", "8x8", "xc:red", "a.png")),
    ("jpeg", made("a.jpg", convert, "-size", "8x8", "xc:red", "a.jpg")),
    ("gif", made("a.gif", convert, "-size", "8x8", "xc:red", "a.gif")),
    ("bmp", made("a.bmp", convert, "-size", "8x8", "xc:red", "a.bmp")),
    ("tiff", made("le.tiff", convert, "-size", "8x8", "xc:red", "-define",
                  "tiff:endian=lsb", "le.tiff")),
    ("tiff", made("be.tiff", convert, "-size", "8x8", "xc:red", "-define",
                  "tiff:endian=msb", "be.tiff")),
    ("webp", made("a.webp", convert, "-size", "8x8", "xc:red", "a.webp")),
    ("ico", made("a.ico", convert, "-size", "8x8", "xc:red", "a.ico")),
    ("psd", made("a.psd", convert, "-size", "8x8", "xc:red", "a.psd")),
    ("ps", made("a.ps", "sh", "-c", "echo hello | groff -Tps > a.ps")),
    ("script", put("run.sh", b"#!/bin/sh\necho hi\n")),
]
for fmt in ("newc", "odc", "bin"):
    samples.append(("cpio", made(f"{fmt}.cpio", "sh", "-c",
                                 f"echo text.txt | cpio -o -H {fmt} > {fmt}.cpio")))

# Debian package, built by dpkg-deb.
pkg = path("pkg")
os.makedirs(os.path.join(pkg, "DEBIAN"))
with open(os.path.join(pkg, "DEBIAN", "control"), "w") as f:
    f.write("Package: korvo-sample\nVersion: 1.0\nArchitecture: all\n"
            "Maintainer: korvo <korvo@localhost>\nDescription: sample\n")
samples.append(("deb", made("a.deb", "dpkg-deb", "--build", "--root-owner-group", "pkg", "a.deb")))

# Written by Python's standard library.
with zipfile.ZipFile(path("empty.zip"), "w"):
    pass
samples.append(("zip", "empty.zip"))
with zipfile.ZipFile(path("doc.docx"), "w") as z:
    z.writestr("[Content_Types].xml", "<Types/>")
samples.append(("zip", "doc.docx"))
put("py.gz", gzip.compress(b"data"))
samples.append(("gzip", "py.gz"))
put("py.bz2", bz2.compress(b"data"))
samples.append(("bzip2", "py.bz2"))
put("py.xz", lzma.compress(b"data"))
samples.append(("xz", "py.xz"))
db = sqlite3.connect(path("a.sqlite"))
db.execute("create table t (x)")
db.commit()
db.close()
samples.append(("sqlite", "a.sqlite"))
with wave.open(path("a.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(8000)
    w.writeframes(b"\0\0" * 100)
samples.append(("wav", "a.wav"))
if aifc is not None:
    with aifc.open(path("a.aiff"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\0" * 100)
else:
    put("a.aiff", b"FORM\0\0\0\x2eAIFFCOMM\0\0\0\x12")
samples.append(("aiff", "a.aiff"))
put("a.xml", b'<?xml version="1.0"?>\n<a/>\n')
samples.append(("xml", "a.xml"))
put("py.png", png_bytes())
samples.append(("png", "py.png"))

# A git pack, packed by git.
run("git", "init", "-q", "repo")
run("git", "-C", "repo", "-c", "user.name=k", "-c", "user.email=k@localhost",
    "commit", "-q", "--allow-empty", "-m", "x")
run("git", "-C", "repo", "gc", "-q")
packs = [p for p in os.listdir(path("repo/.git/objects/pack")) if p.endswith(".pack")]
samples.append(("gitpack", os.path.join("repo/.git/objects/pack", packs[0])))

# Disk image partitioned by sfdisk.
with open(path("disk.img"), "wb") as f:
    f.truncate(1 << 20)
made("disk.img", "sh", "-c", "echo 'label: dos' | sfdisk -q disk.img")
samples.append(("mbr", "disk.img"))

# Hand-made fixtures of the first bytes, for formats no installed tool
# writes.
fixtures = [
    ("pdf", "a.pdf", pdf_fixture()),
    ("lzip", "a.lz", b"LZIP\x01\x0c" + b"\0" * 30),
    ("7z", "a.7z", b"7z\xbc\xaf\x27\x1c\x00\x04" + b"\0" * 24),
    ("rar", "a.rar", b"Rar!\x1a\x07\x01\x00" + b"\0" * 24),
    ("cab", "a.cab", b"MSCF\0\0\0\0" + b"\0" * 24),
    ("rpm", "a.rpm", b"\xed\xab\xee\xdb\x03\x00" + b"\0" * 90),
    ("rtf", "a.rtf", b"{\\rtf1\\ansi hello}\n"),
    ("ole2", "a.doc", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 504),
    ("djvu", "a.djvu", b"AT&TFORM\0\0\0\x10DJVU"),
    ("avi", "a.avi", b"RIFF\x24\0\0\0AVI LIST"),
    ("flac", "a.flac", b"fLaC\0\0\0\x22" + b"\0" * 34),
    ("ogg", "a.ogg", b"OggS\0\x02" + b"\0" * 22),
    ("mp3", "a.mp3", b"ID3\x04\0\0\0\0\0\0" + b"\xff\xfb" * 10),
    ("midi", "a.mid", b"MThd\0\0\0\x06\0\0\0\x01\0\x60"),
    ("mkv", "a.mkv", b"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01"),
    ("isomedia", "a.mp4", b"\0\0\0\x18ftypisom\0\0\0\0isommp41"),
    ("flv", "a.flv", b"FLV\x01\x05\0\0\0\x09"),
    ("pe", "a.exe", b"MZ\x90\0\x03\0\0\0" + b"\0" * 56),
    ("macho", "a.macho", b"\xcf\xfa\xed\xfe\x07\0\0\x01" + b"\0" * 24),
    ("macho", "b.macho", b"\xfe\xed\xfa\xce\0\0\0\x12" + b"\0" * 24),
    ("class", "A.class", b"\xca\xfe\xba\xbe\0\0\0\x3d" + b"\0" * 16),
    ("wasm", "a.wasm", b"\0asm\x01\0\0\0"),
    ("otf", "a.otf", b"OTTO\0\x0a\0\x80"),
    ("woff", "a.woff", b"wOFF\0\x01\0\0"),
    ("woff2", "a.woff2", b"wOF2\0\x01\0\0"),
    ("ttf", "a.ttf", b"\0\x01\0\0\0\x0e\0\x80\0\x03\0\x60"),
    ("ico", "b.ico", b"\0\0\x01\0\x01\0\x10\x10"),
    ("default", "text.txt", None),
]
iso = bytearray(34816)
iso[32768:32774] = b"\x01CD001"
fixtures.append(("iso9660", "a.iso", bytes(iso)))
for key, name, data in fixtures:
    if data is not None:
        put(name, data)
    samples.append((key, name))

env = {"PATH": bindir}


def which_differs(name, dump):
    """Whether korvo-rules names another rule or other words than korvo."""
    res = subprocess.run([os.path.join(bindir, "korvo-rules"), "which", "--", name],
                         cwd=work, env=env, capture_output=True, text=True)
    lines = res.stdout.splitlines()
    passed = open(dump, "rb").read().split(b"\0")[1:-1]
    rule = [l for l in lines if l.startswith("fileid.dat:")]
    runs = [l.split(": ", 1)[1] for l in lines if l.startswith("    runs")]
    want_key = passed[0].decode()
    if (res.returncode != 0 or len(rule) != 1 or len(runs) != 1
            or f"@argv_dump {want_key} ;" not in rule[0]
            or [w.encode() for w in shlex.split(runs[0])] != [b"argv_dump"] + passed):
        print(f"FAIL which {name}: {res.stdout!r}, korvo passed {passed}")
        return True
    return False


failed = 0
for key, name in samples:
    dump = path("args.out")
    if os.path.exists(dump):
        os.unlink(dump)
    res = subprocess.run([os.path.join(bindir, "korvo"), name], cwd=work,
                         env=env, capture_output=True)
    got = open(dump, "rb").read().split(b"\0")[1].decode() if os.path.exists(dump) else None
    if got != key:
        failed += 1
        print(f"FAIL {name}: want rule {key}, got {got} "
              f"(status {res.returncode}, {res.stderr!r})")
    elif korvo_rules and which_differs(name, dump):
        failed += 1
print(f"{len(samples) - failed} passed, {failed} failed")
if failed == 0:
    shutil.rmtree(root)
sys.exit(1 if failed else 0)
