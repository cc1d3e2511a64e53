#!/usr/bin/env python3
"""The shipped rule file against files made by real tools.

starter_test.py KORVO ARGV_DUMP RULES [KORVO_RULES]: installs korvo with a copy of RULES
whose actions are replaced by `argv_dump N` (N: the rule's number), makes a
sample of each format with the program that writes such files, falling back
to a fixture of the format's leading bytes as its documentation gives them
only where no packaged program writes the format, and checks:

- each sample meets the rule meant for its format (and so no earlier one);
- every rule but the default is met by some sample;
- no sample, nor random data, nor plain text of several kinds, meets a rule
  of another format: with the rules of the sample's own format (and of the
  formats it is a kind of, as an EPUB book is a zip archive) taken out, each
  sample must fall through to the default rule;
- no text file of the machine's own (under TEXT_DIRS) meets the rule of a
  binary format;
- with KORVO_RULES, that `korvo-rules which` names, for each sample, the rule
  whose command korvo ran, and shows the words that korvo passed.
"""
import atexit
import glob
import gzip
import json
import os
import random
import shlex
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import wave
import zipfile

korvo, argv_dump, rules = sys.argv[1:4]
korvo_rules = sys.argv[4] if len(sys.argv) > 4 else None
root = tempfile.mkdtemp(prefix="korvo-starter.")
# The scratch folder goes when the run ends, passed or failed (an exception
# included); a failed run keeps it when asked, with KORVO_TEST_KEEP set.
passed = False


def drop_root():
    if not passed and os.environ.get("KORVO_TEST_KEEP"):
        print(f"kept {root}", file=sys.stderr)
    else:
        shutil.rmtree(root, ignore_errors=True)


atexit.register(drop_root)
work = os.path.join(root, "work")
os.makedirs(work)


def read_rules(name):
    """The rule lines of NAME as (line, key) pairs; KEY is the first word of
    the rule's comment, which names its format."""
    out = []
    with open(name, encoding="latin-1") as f:
        for line in f:
            if line.startswith(";"):
                continue
            if "@" not in line.split(";", 1)[0]:
                break
            comment = line.split(";", 1)[1] if ";" in line else ""
            out.append((line, comment.strip().split(":")[0]))
    return out


def install(name, rule_list):
    """A directory NAME holding korvo and argv_dump beside a rule file of
    RULE_LIST, each rule's action replaced by `argv_dump N`."""
    d = os.path.join(root, name)
    os.makedirs(d)
    shutil.copy(korvo, d)
    shutil.copy(argv_dump, d)
    if korvo_rules:
        shutil.copy(korvo_rules, d)
    with open(os.path.join(d, "fileid.dat"), "w", encoding="latin-1") as f:
        for n, (line, key) in rule_list:
            off, sig = line.split("@")[:2]
            f.write(f"{off}@{sig}@argv_dump {n} ; {key}\n")
    return d


ALL = list(enumerate(read_rules(rules)))
KEY = {n: key for n, (_, key) in ALL}
DEFAULT = ALL[-1][0]
assert KEY[DEFAULT] == "default", "the last rule must be the default"


def path(name):
    return os.path.join(work, name)


def run(*cmd, **kw):
    subprocess.run(cmd, check=True, cwd=work, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def put(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return name


# --- inputs that the makers below share -----------------------------------
rnd = random.Random(20261222)
put("text.txt", b"hello, korvo\n" * 10)
put("noise.bin", rnd.randbytes(200_000))
put("a.c", b"int korvo_sample(int x)\n{\n    return x + 1;\n}\n")
put("main.c", b"int main(void) { return 0; }\n")
os.makedirs(path("tree"))
shutil.copy(path("text.txt"), path("tree"))
run("cc", "-c", "a.c", "-o", "a.o")
run("convert", "-size", "8x8", "xc:red", "red.png")
run("sox", "-n", "-r", "44100", "-c", "1", "-b", "16", "tone.wav", "synth", "0.2", "sine", "440")
os.environ["GNUPGHOME"] = path("gnupg")
# The file-system makers live in sbin, which a user's PATH may lack.
os.environ["PATH"] += ":/usr/sbin:/sbin"
os.makedirs(path("gnupg"), mode=0o700)

# Samples written by packaged programs at test time: (format, file, shell
# command run in the work directory); "true" stands for a file that an
# earlier command or make_fonts wrote.
FF = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=0.3"
FFV = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=red:s=16x16:d=0.2"
FFAV = FFV + " -f lavfi -i sine=d=0.2"
IM = "convert -size 8x8 xc:red"
TOOLS = [
    ("elf", "ls.elf", "cp /bin/ls ls.elf"),
    ("elf", "a.o", "true"),
    ("arlib", "lib.a", "ar rcs lib.a a.o"),
    ("arlib", "bsd.a", "llvm-ar rcs --format=bsd bsd.a a.o"),
    ("thin", "thin.a", "ar rcsT thin.a a.o"),
    ("ar", "plain.a", "ar rc plain.a text.txt"),
    ("zip", "a.zip", "zip -q a.zip text.txt"),
    ("zip", "split.z01", "zip -q -s 64k split.zip noise.bin"),
    ("gzip", "text.txt.gz", "gzip -k text.txt"),
    ("bzip2", "text.txt.bz2", "bzip2 -k text.txt"),
    ("bzip2", "empty.bz2", "bzip2 -c < /dev/null > empty.bz2"),
    ("xz", "text.txt.xz", "xz -k text.txt"),
    ("zstd", "text.txt.zst", "zstd -q text.txt"),
    ("lz4", "text.txt.lz4", "lz4 -q text.txt text.txt.lz4"),
    ("lz4", "legacy.lz4", "lz4 -q -l text.txt legacy.lz4"),
    ("lzip", "text.txt.lz", "lzip -k text.txt"),
    ("lzop", "text.txt.lzo", "lzop -q text.txt"),
    ("compress", "text.txt.Z", "compress -c text.txt > text.txt.Z"),
    ("lha", "a5.lzh", "yes 'hello korvo' | head -n 200 > big.txt && jlha a a5.lzh big.txt"),
    ("lha", "a0.lzh", "head -c 64 noise.bin > tiny.bin && jlha a a0.lzh tiny.bin"),
    ("vcdiff", "a.vcdiff", "xdelta3 -e -s text.txt big.txt a.vcdiff"),
    ("bsdiff", "a.bsdiff", "bsdiff text.txt big.txt a.bsdiff"),
    ("7z", "a.7z", "7zz a -bd a.7z text.txt"),
    ("arj", "a.arj", "arj a -y a.arj text.txt"),
    ("cpio", "newc.cpio", "echo text.txt | cpio --quiet -o -H newc > newc.cpio"),
    ("cpio", "crc.cpio", "echo text.txt | cpio --quiet -o -H crc > crc.cpio"),
    ("cpio", "odc.cpio", "echo text.txt | cpio --quiet -o -H odc > odc.cpio"),
    ("cpio", "bin.cpio", "echo text.txt | cpio --quiet -o -H bin > bin.cpio"),
    ("tar", "a.tar", "tar -cf a.tar text.txt"),
    ("tar", "posix.tar", "tar --format=posix -cf posix.tar text.txt"),
    ("cab", "a.cab", "gcab -c a.cab text.txt"),
    ("squashfs", "a.sqfs", "mksquashfs tree a.sqfs -quiet -noappend"),
    ("cramfs", "a.cramfs", "mkfs.cramfs tree a.cramfs"),
    ("rzip", "text.txt.rz", "rzip -k text.txt"),
    ("zpaq", "a.zpaq", "zpaq a a.zpaq text.txt"),
    ("bzip3", "text.txt.bz3", "bzip3 -k text.txt"),
    ("sparse", "a.simg", "truncate -s 1M raw.img && img2simg raw.img a.simg"),
    ("uimage", "a.uimg", "mkimage -A x86 -T kernel -C none -d text.txt a.uimg"),
    ("dtb", "a.dtb", "echo '/dts-v1/; / { };' | dtc -I dts -O dtb -o a.dtb"),
    ("romfs", "a.romfs", "genromfs -f a.romfs -d tree"),
    ("androidboot", "boot.img", "mkbootimg --kernel text.txt -o boot.img"),
    ("iso9660", "a.iso", "genisoimage -quiet -o a.iso tree"),
    ("udf", "a.udf", "truncate -s 4M a.udf && mkudffs -b 512 --media-type=hd a.udf"),
    ("ext", "ext4.img", "truncate -s 4M ext4.img && mke2fs -q -F -t ext4 ext4.img"),
    ("ext", "ext2.img", "truncate -s 4M ext2.img && mke2fs -q -F -t ext2 ext2.img"),
    ("fat", "fat12.img", "mkfs.fat -C -F 12 fat12.img 1024"),
    ("fat", "fat16.img", "mkfs.fat -C -F 16 fat16.img 20480"),
    ("fat", "fat32.img", "mkfs.fat -C -F 32 fat32.img 40960"),
    ("exfat", "exfat.img", "truncate -s 8M exfat.img && mkfs.exfat exfat.img"),
    ("ntfs", "ntfs.img", "truncate -s 8M ntfs.img && mkntfs -q -F -Q ntfs.img"),
    ("gpt", "gpt.img", "truncate -s 1M gpt.img && echo 'label: gpt' | sfdisk -q gpt.img"),
    ("mbr", "mbr.img", "truncate -s 1M mbr.img && echo 'label: dos' | sfdisk -q mbr.img"),
    ("btrfs", "btrfs.img", "truncate -s 128M btrfs.img && mkfs.btrfs -q btrfs.img"),
    ("xfs", "xfs.img", "truncate -s 320M xfs.img && mkfs.xfs -q xfs.img"),
    ("f2fs", "f2fs.img", "truncate -s 64M f2fs.img && mkfs.f2fs -q f2fs.img"),
    ("erofs", "a.erofs", "mkfs.erofs --quiet a.erofs tree"),
    ("jfs", "jfs.img", "truncate -s 32M jfs.img && mkfs.jfs -q jfs.img"),
    ("reiserfs", "reiser.img", "truncate -s 40M reiser.img && mkfs.reiserfs -q -f reiser.img"),
    ("reiserfs", "r35.img", "truncate -s 40M r35.img && mkfs.reiserfs -q -f --format 3.5 r35.img"),
    ("luks", "luks.img", "truncate -s 20M luks.img && printf pw > key && cryptsetup luksFormat"
     " -q --type luks2 --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file key luks.img"),
    ("luks", "luks1.img", "truncate -s 4M luks1.img && printf pw > key && cryptsetup luksFormat"
     " -q --type luks1 --pbkdf-force-iterations 1000 --key-file key luks1.img"),
    ("swap", "swap.img", "truncate -s 1M swap.img && mkswap -q swap.img"),
    ("qcow", "a.qcow2", "qemu-img create -q -f qcow2 a.qcow2 1M"),
    ("qcow", "a.qcow", "qemu-img create -q -f qcow a.qcow 1M"),
    ("vhd", "a.vhd", "qemu-img create -q -f vpc a.vhd 1M"),
    ("vhdx", "a.vhdx", "qemu-img create -q -f vhdx a.vhdx 1M"),
    ("vmdk", "a.vmdk", "qemu-img create -q -f vmdk a.vmdk 1M"),
    ("vdi", "a.vdi", "qemu-img create -q -f vdi a.vdi 1M"),
    ("png", "a.png", "cp red.png a.png"),
    ("png", "a.apng", FFV + " -plays 0 -f apng a.apng"),
    ("mng", "a.mng", IM + " a.mng"),
    ("jng", "a.jng", IM + " a.jng"),
    ("jpeg", "a.jpg", IM + " a.jpg"),
    ("jp2", "a.jp2", "opj_compress -n 1 -i red.png -o a.jp2"),
    ("j2k", "a.j2k", "opj_compress -n 1 -i red.png -o a.j2k"),
    ("jxl", "a.jxl", "cjxl --quiet red.png a.jxl"),
    ("jxl", "box.jxl", "cjxl --quiet --container=1 red.png box.jxl"),
    ("gif", "a.gif", IM + " a.gif"),
    ("gif", "old.gif", IM + " GIF87:old.gif"),
    ("tiff", "le.tiff", IM + " -define tiff:endian=lsb le.tiff"),
    ("tiff", "big.tiff", IM + " -define tiff:endian=lsb TIFF64:big.tiff"),
    ("webp", "a.webp", "cwebp -quiet red.png -o a.webp"),
    ("webp", "lossless.webp", "cwebp -quiet -lossless red.png -o lossless.webp"),
    ("psd", "a.psd", IM + " a.psd"),
    ("psd", "a.psb", IM + " a.psb"),
    ("pbm", "plain.pbm", IM + " -compress none a.pbm && mv a.pbm plain.pbm"),
    ("pbm", "a.pbm", IM + " a.pbm"),
    ("pgm", "plain.pgm", IM + " -compress none a.pgm && mv a.pgm plain.pgm"),
    ("pgm", "a.pgm", IM + " a.pgm"),
    ("ppm", "plain.ppm", IM + " -compress none a.ppm && mv a.ppm plain.ppm"),
    ("ppm", "a.ppm", IM + " a.ppm"),
    ("pam", "a.pam", IM + " a.pam"),
    ("pfm", "a.pfm", IM + " a.pfm"),
    ("pfm", "gray.pfm", FFV + " -frames 1 -pix_fmt grayf32le -f image2 gray.pfm"),
    ("pcx", "a.pcx", IM + " a.pcx"),
    ("dcx", "a.dcx", IM + " a.dcx"),
    ("sgi", "a.sgi", IM + " a.sgi"),
    ("sgi", "rle.sgi", FFV + " -frames 1 -f image2 rle.sgi"),
    ("dds", "a.dds", IM + " a.dds"),
    ("dpx", "a.dpx", IM + " a.dpx"),
    ("cineon", "a.cin", IM + " a.cin"),
    ("fits", "a.fits", IM + " a.fits"),
    ("exr", "a.exr", FFV + " -frames 1 -f image2 a.exr"),
    ("hdr", "a.hdr", IM + " a.hdr"),
    ("qoi", "a.qoi", FFV + " -frames 1 -f image2 a.qoi"),
    ("xpm", "a.xpm", IM + " a.xpm"),
    ("icns", "a.icns", "convert -size 16x16 xc:red PNG32:sq.png && png2icns a.icns sq.png"),
    ("avif", "a.avif", "avifenc red.png a.avif"),
    ("heif", "a.heic", "convert -size 64x64 xc:red sq64.png && heif-enc -o a.heic sq64.png"),
    ("miff", "a.miff", IM + " a.miff"),
    ("mpc", "a.mpc", IM + " a.mpc"),
    ("sun", "a.ras", IM + " a.ras"),
    ("viff", "a.viff", IM + " a.viff"),
    ("vicar", "a.vicar", IM + " a.vicar"),
    ("djvu", "a.djvu", "convert red.png a.ppm && c44 a.ppm a.djvu"),
    ("ilbm", "a.ilbm", "convert red.png red.ppm && ppmtoilbm red.ppm > a.ilbm"),
    ("wav", "a.wav", "cp tone.wav a.wav"),
    ("rf64", "a.rf64", FF + " -rf64 always -f wav a.rf64"),
    ("w64", "a.w64", FF + " -f w64 a.w64"),
    ("avi", "a.avi", FFAV + " a.avi"),
    ("aiff", "a.aiff", "sox tone.wav a.aiff"),
    ("aifc", "a.aifc", "sox tone.wav a.aifc"),
    ("svx", "a.8svx", "sox tone.wav -b 8 a.8svx"),
    ("au", "a.au", "sox tone.wav a.au"),
    ("flac", "a.flac", "flac -s tone.wav -o a.flac"),
    ("vorbis", "a.ogg", "oggenc -Q tone.wav -o a.ogg"),
    ("opus", "a.opus", "opusenc --quiet tone.wav a.opus"),
    ("speex", "a.spx", "speexenc tone.wav a.spx"),
    ("oggflac", "a.oga", "flac -s --ogg tone.wav -o a.oga"),
    ("theora", "a.ogv", FFV + " -c:v libtheora a.ogv"),
    ("ogg", "vp8.ogv", FFV + " -c:v libvpx -f ogg vp8.ogv"),
    ("id3", "tagged.mp3", "lame --quiet --id3v2-only --tt title tone.wav tagged.mp3"),
    ("mpa", "a.mp3", "lame --quiet tone.wav a.mp3"),
    ("mpa", "crc.mp3", "lame --quiet -p tone.wav crc.mp3"),
    ("mpa", "lsf.mp3", "lame --quiet -t --resample 16 tone.wav lsf.mp3"),
    ("mpa", "lsfcrc.mp3", "lame --quiet -p -t --resample 16 tone.wav lsfcrc.mp3"),
    ("mpa", "m25.mp3", "lame --quiet -t --resample 8 tone.wav m25.mp3"),
    ("mpa", "m25crc.mp3", "lame --quiet -p -t --resample 8 tone.wav m25crc.mp3"),
    ("mpa", "a.mp2", "twolame --quiet tone.wav a.mp2"),
    ("mpa", "crc.mp2", "twolame --quiet -p tone.wav crc.mp2"),
    ("mpa", "lsf.mp2", "sox tone.wav -r 16000 t16.wav && twolame --quiet t16.wav lsf.mp2"),
    ("mpa", "lsfcrc.mp2", "twolame --quiet -p t16.wav lsfcrc.mp2"),
    ("id3", "v24.mp3", "ffmpeg -nostdin -loglevel error -y -i a.mp3 -c copy -metadata title=t"
     " -id3v2_version 4 v24.mp3"),
    ("aac", "a.aac", FF + " -c:a aac -f adts a.aac"),
    ("ac3", "a.ac3", FF + " -f ac3 a.ac3"),
    ("ac3", "a.eac3", FF + " -f eac3 a.eac3"),
    ("dts", "a.dts", FF + " -ar 48000 -strict -2 -f dts a.dts"),
    ("asf", "a.wma", FF + " -f asf a.wma"),
    ("rm", "a.rm", FF + " -f rm a.rm"),
    ("ts", "a.ts", FFAV + " -f mpegts a.ts"),
    ("mkv", "a.mkv", FFAV + " a.mkv"),
    ("mkv", "a.webm", FFV + " -c:v libvpx a.webm"),
    ("isomedia", "a.mp4", FFAV + " a.mp4"),
    ("mov", "a.mov", FFAV + " a.mov"),
    ("m4a", "a.m4a", FF + " -f ipod a.m4a"),
    ("3gp", "a.3gp", FFV + " -c:v h263 -s 176x144 a.3gp"),
    ("flv", "a.flv", FFAV + " a.flv"),
    ("nut", "a.nut", FFAV + " a.nut"),
    ("ivf", "a.ivf", FFV + " -c:v libvpx -f ivf a.ivf"),
    ("y4m", "a.y4m", FFV + " -f yuv4mpegpipe a.y4m"),
    ("mxf", "a.mxf", FFV + " -c:v mpeg2video -f mxf a.mxf"),
    ("voc", "a.voc", "sox tone.wav a.voc"),
    ("sph", "a.sph", "sox tone.wav a.sph"),
    ("sox", "a.sox", "sox tone.wav a.sox"),
    ("wv", "a.wv", "wavpack -q tone.wav -o a.wv"),
    ("tta", "a.tta", FF + " -f tta a.tta"),
    ("mmf", "a.mmf", FF + " -ar 8000 -f mmf a.mmf"),
    ("amr", "a.amr", "sox tone.wav -r 8000 a.amr-nb && mv a.amr-nb a.amr"),
    ("midi", "a.mid", "printf 'X:1\\nT:t\\nM:4/4\\nL:1/4\\nK:C\\nCDEF|\\n' > a.abc && "
     "abc2midi a.abc -o a.mid"),
    ("m3u", "a.m3u8", FF + " -f hls a.m3u8"),
    ("webvtt", "a.vtt", "printf '1\\n00:00:00,000 --> 00:00:01,000\\nhi\\n' > a.srt && "
     "ffmpeg -nostdin -loglevel error -y -i a.srt a.vtt"),
    ("ass", "a.ass", "ffmpeg -nostdin -loglevel error -y -i a.srt a.ass"),
    ("epub", "a.epub", "echo '# Korvo' > a.md && pandoc a.md -o a.epub"),
    ("odt", "a.odt", "pandoc a.md -o a.odt"),
    ("ooxml", "a.docx", "pandoc a.md -o a.docx"),
    ("zip", "a.pptx", "pandoc a.md -o a.pptx"),
    ("rtf", "a.rtf", "pandoc -s a.md -o a.rtf"),
    ("html", "pandoc.html", "pandoc -s --metadata title=korvo a.md -o pandoc.html"),
    ("ole2", "a.ole", "gsf createole a.ole tree"),
    ("ods", "a.ods", "printf 'a,b\\n1,2\\n' > a.csv && csv2ods -i a.csv -o a.ods"),
    ("pdf", "a.pdf", "echo hello | groff -Tps > g.ps && ps2pdf g.ps a.pdf"),
    ("ps", "a.ps", "echo hello | groff -Tps > a.ps"),
    ("eps", "a.eps", "gs -q -sDEVICE=eps2write -o a.eps a.ps"),
    ("dvi", "a.dvi", "echo hello | groff -Tdvi > a.dvi"),
    ("html", "korvomod.html", "echo 'x = 1' > korvomod.py && python3 -m pydoc -w korvomod"),
    ("xml", "a.ttml", "ffmpeg -nostdin -loglevel error -y -i a.srt -f ttml a.ttml"),
    ("cert", "cert.pem", "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
     " -subj /CN=korvo -keyout key.pem -out cert.pem"),
    ("csr", "a.csr", "openssl req -new -key key.pem -subj /CN=korvo -out a.csr"),
    ("pem", "key.pem", "true"),
    ("pgparmor", "pub.asc", "gpg --batch --passphrase '' --quick-gen-key korvo ed25519 && "
     "gpg --armor --export korvo > pub.asc"),
    ("pgparmor", "msg.asc", "gpg --armor --sign --batch -o msg.asc text.txt"),
    ("kbx", "gnupg/pubring.kbx", "true"),
    ("opensshkey", "id", "ssh-keygen -q -t ed25519 -N '' -f id"),
    ("sshpub", "id.pub", "true"),
    ("sshpub", "rsa.pub", "ssh-keygen -q -t rsa -b 1024 -N '' -f rsa"),
    ("sshpub", "ecdsa.pub", "ssh-keygen -q -t ecdsa -N '' -f ecdsa"),
    ("mo", "le.mo", "printf 'msgid \"a\"\\nmsgstr \"b\"\\n' > a.po && msgfmt -o le.mo a.po"),
    ("mo", "be.mo", "msgfmt --endianness=big -o be.mo a.po"),
    ("pyc", "a.pyc", "echo 'x = 1' > m.py && "
     "python3 -c 'import py_compile; py_compile.compile(\"m.py\", \"a.pyc\")'"),
    ("luac", "a.luac", "echo 'print(1)' > a.lua && luac5.4 -o a.luac a.lua"),
    ("luac", "l53.luac", "luac5.3 -o l53.luac a.lua"),
    ("luac", "l52.luac", "luac5.2 -o l52.luac a.lua"),
    ("luac", "l51.luac", "luac5.1 -o l51.luac a.lua"),
    ("macho", "a64.macho", "clang -target x86_64-apple-darwin -c a.c -o a64.macho"),
    ("macho", "a32.macho", "clang -target i386-apple-darwin -c a.c -o a32.macho"),
    ("llvmbc", "a.bc", "echo 'define i32 @f() { ret i32 1 }' > a.ll && llvm-as a.ll -o a.bc"),
    ("terminfo", "ti/k/korvo", "printf 'korvo|sample,\\n\\tam, cols#80,\\n' > a.ti && "
     "tic -o ti a.ti"),
    ("terminfo", "ti/w/wide", "printf 'wide|sample,\\n\\tcols#100000,\\n' > w.ti && "
     "tic -o ti w.ti"),
    ("wasm", "a.wasm", "echo '(module)' > a.wat && wat2wasm a.wat -o a.wasm"),
    ("pe", "a.exe", "printf '.globl _start\\n_start: ret\\n' > pe.s && "
     "x86_64-w64-mingw32-as pe.s -o pe.o && x86_64-w64-mingw32-ld pe.o -o a.exe"),
    ("netcdf", "a.nc", "printf 'netcdf a { dimensions: x = 1 ; variables: int v(x) ; "
     "data: v = 1 ; }\\n' > a.cdl && ncgen -k classic -o a.nc a.cdl"),
    ("netcdf", "b.nc", "ncgen -k 64-bit-offset -o b.nc a.cdl"),
    ("hdf5", "a.h5", "ncgen -k nc4 -o a.h5 a.cdl"),
    ("glb", "a.glb", "printf 'v 0 0 0\\nv 1 0 0\\nv 0 1 0\\nf 1 2 3\\n' > a.obj && "
     "assimp export a.obj a.glb"),
    ("ply", "a.ply", "assimp export a.obj a.ply"),
    ("fbx", "a.fbx", "assimp export a.obj a.fbx"),
    ("class", "A.class", "echo 'public class A {}' > A.java && javac A.java"),
    ("jks", "a.jks", "keytool -genkeypair -alias k -keyalg EC -storetype JKS -keystore a.jks"
     " -storepass korvopass -keypass korvopass -dname CN=korvo"),
    ("bdb", "btree.db", "printf 'k\\nv\\n' | db5.3_load -T -t btree btree.db"),
    ("bdb", "hash.db", "printf 'k\\nv\\n' | db5.3_load -T -t hash hash.db"),
    ("bdb", "queue.db", "printf '1\\nvalu\\n' | db5.3_load -T -t queue -c re_len=4 queue.db"),
    ("gdbm", "a.gdbm", "gdbmtool -n a.gdbm store a b"),
    ("gdbm", "num.gdbm", "gdbmtool -n -x num.gdbm store a b"),
    ("gcno", "cov.gcno", "cc --coverage -c a.c -o cov.o"),
    ("gcda", "m.gcda", "cc --coverage -c main.c -o m.o && cc --coverage m.o -o cov && ./cov"),
    ("gch", "h.h.gch", "echo 'int f(void);' > h.h && gcc -x c-header h.h -o h.h.gch"),
    ("pch", "h.pch", "clang -x c-header h.h -o h.pch"),
    ("hgbundle", "a.hg", "hg init hgr && echo x > hgr/x && hg -R hgr add -q hgr/x && "
     "hg -R hgr commit -q -u k -m x && hg -R hgr bundle -q -a a.hg"),
    ("hgbundle", "v1.hg", "hg -R hgr bundle -q -a -t bzip2-v1 v1.hg"),
    ("svndump", "a.svndump", "svnadmin create svnr && svnadmin dump -q svnr > a.svndump"),
    ("rcs", "rcs.c,v", "cp a.c rcs.c && ci -q -t-x -mx rcs.c"),
    ("script", "run.sh", "printf '#!/bin/sh\\necho hi\\n' > run.sh"),
    ("pickle", "a.pickle", "python3 -c 'import pickle; "
     "open(\"a.pickle\",\"wb\").write(pickle.dumps({\"a\": 1}, protocol=4))'"),
    ("pickle", "p5.pickle", "python3 -c 'import pickle; "
     "open(\"p5.pickle\",\"wb\").write(pickle.dumps({\"a\": 1}, protocol=5))'"),
    ("pfa", "f.pfa", "true"),
    ("pfb", "f.pfb", "true"),
    ("afm", "f.afm", "true"),
    ("otf", "f.otf", "true"),
    ("woff", "f.woff", "true"),
    ("woff2", "f.woff2", "woff2_compress f.ttf"),
    ("bdf", "f.bdf", "true"),
    ("pcf", "f.pcf", "bdftopcf -o f.pcf f.bdf"),
    ("psf2", "a.psf", "bdf2psf --fb wide.bdf /usr/share/bdf2psf/standard.equivalents "
     "/usr/share/bdf2psf/ascii.set 256 a.psf"),
]


def make_fonts():
    # One fontforge run writes every font format it can.
    script = ('New(); Reencode("unicode"); SetFontNames("KorvoSample");'
              'Select(0u41); SetWidth(500);'
              'Generate("f.pfa"); Generate("f.pfb", "", 0x1); Generate("f.otf");'
              'Generate("f.ttf"); Generate("f.woff");'
              'BitmapsAvail([12]); Generate("f.", "bdf");'
              'SetWidth(1000); BitmapsAvail([32]); Generate("w.", "bdf");')
    run("fontforge", "-lang=ff", "-c", script)
    os.rename(path("f-12.bdf"), path("f.bdf"))
    # glyphs wider than 8 pixels, so that bdf2psf writes version 2
    os.rename(path("w-32.bdf"), path("wide.bdf"))


def make_git():
    g = ["git", "-C", "repo", "-c", "user.name=k", "-c", "user.email=k@localhost"]
    run("git", "init", "-q", "repo")
    shutil.copy(path("text.txt"), path("repo"))
    run(*g, "add", "text.txt")
    run(*g, "commit", "-q", "-m", "x")
    run(*g, "-c", "pack.writeReverseIndex=true", "repack", "-q", "-a", "-d", "-b")
    run(*g, "commit-graph", "write", "--reachable")
    run(*g, "multi-pack-index", "write")
    run(*g, "bundle", "create", "-q", "../v2.bundle", "HEAD")
    run(*g, "bundle", "create", "-q", "--version=3", "../v3.bundle", "HEAD")
    with open(path("repo/text.txt"), "a") as f:
        f.write("more\n")
    with open(path("a.diff"), "wb") as f:
        subprocess.run(g + ["diff"], check=True, cwd=work, stdout=f)
    pack = path("repo/.git/objects/pack")
    out = [("default", "repo/.git/index"), ("gitbundle", "v2.bundle"),
           ("gitbundle", "v3.bundle"), ("gitdiff", "a.diff"),
           ("commitgraph", "repo/.git/objects/info/commit-graph"),
           ("midx", "repo/.git/objects/pack/multi-pack-index")]
    for ext, key in ((".pack", "default"), (".idx", "gitidx"), (".bitmap", "default"),
                     (".rev", "gitrev")):
        out += [(key, os.path.join("repo/.git/objects/pack", p))
                for p in os.listdir(pack) if p.endswith(ext)]
    return out


def make_deb():
    pkg = path("pkg")
    os.makedirs(os.path.join(pkg, "DEBIAN"))
    with open(os.path.join(pkg, "DEBIAN", "control"), "w") as f:
        f.write("Package: korvo-sample\nVersion: 1.0\nArchitecture: all\n"
                "Maintainer: korvo <korvo@localhost>\nDescription: sample\n")
    run("dpkg-deb", "--build", "--root-owner-group", "pkg", "a.deb")
    return [("deb", "a.deb")]


def make_rpm():
    top = path("rpmtop")
    recipe = os.path.join(top, "korvo-sample.rpmbuild")
    os.makedirs(top)
    with open(recipe, "w") as f:
        f.write("Name: korvo-sample\nVersion: 1\nRelease: 1\nSummary: s\nLicense: MIT\n"
                "BuildArch: noarch\n%description\ns\n%files\n")
    run("rpmbuild", "-bb", "--quiet", "--define", f"_topdir {top}",
        recipe)
    rpms = os.path.join(top, "RPMS", "noarch")
    return [("rpm", os.path.join(rpms, os.listdir(rpms)[0]))]


def make_sqlite():
    # A database, its write-ahead log and a rollback journal.
    db = sqlite3.connect(path("a.sqlite"))
    db.execute("create table t (x)")
    db.commit()
    db.close()
    db = sqlite3.connect(path("wal.sqlite"))
    db.execute("pragma journal_mode=wal")
    db.execute("create table t (x)")
    db.commit()
    shutil.copy(path("wal.sqlite-wal"), path("copy.wal"))
    db.close()
    # A process that dies inside a transaction too big for its page cache
    # leaves a hot journal behind, header and all.
    subprocess.run([sys.executable, "-c", """
import os, sqlite3
db = sqlite3.connect("j.sqlite", isolation_level=None)
db.execute("pragma cache_size=1")
db.execute("create table t (x)")
db.execute("insert into t values (zeroblob(100000))")
db.execute("begin")
db.execute("update t set x = zeroblob(100001)")
os._exit(0)
"""], check=True, cwd=work)
    shutil.copy(path("j.sqlite-journal"), path("copy.journal"))
    return [("sqlite", "a.sqlite"), ("sqlitewal", "copy.wal"),
            ("sqlitejournal", "copy.journal")]


def make_stdlib():
    # Formats that Python's own library writes.
    with zipfile.ZipFile(path("empty.zip"), "w"):
        pass
    with zipfile.ZipFile(path("doc.docx"), "w") as z:
        z.writestr("[Content_Types].xml", "<Types/>")
    put("py.gz", gzip.compress(b"data"))
    with wave.open(path("py.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\0" * 100)
    return [("zip", "empty.zip"), ("ooxml", "doc.docx"), ("gzip", "py.gz"), ("wav", "py.wav")]


def container(name, mimetype, member):
    # The packaging that EPUB and OpenDocument prescribe: a first member
    # "mimetype", stored, holding the media type.
    with zipfile.ZipFile(path(name), "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), mimetype)
        z.writestr(member, "<x/>", compress_type=zipfile.ZIP_DEFLATED)
    return name


def at(size, *parts):
    """SIZE zero bytes with each (offset, bytes) of PARTS written in."""
    buf = bytearray(size)
    for off, data in parts:
        buf[off:off + len(data)] = data
    return bytes(buf)


Z = b"\0" * 24
# Fixtures, for formats that no packaged program writes: the leading bytes
# as the format's documentation gives them.
FIXTURES = [
    ("odp", "a.odp", None, lambda: container(
        "a.odp", "application/vnd.oasis.opendocument.presentation", "content.xml")),
    ("odg", "a.odg", None, lambda: container(
        "a.odg", "application/vnd.oasis.opendocument.graphics", "content.xml")),
    ("rar", "a.rar", b"Rar!\x1a\x07\x00\xcf\x90\x73\x00\x00\x0d\x00" + Z, None),
    ("rar", "v5.rar", b"Rar!\x1a\x07\x01\x00\x33\x92\xb5\xe5\x0a\x01\x05\x06" + Z, None),
    ("lha", "a6.lzh", b"\x24\x8b-lh6-\x10\x00\x00\x00" + Z, None),
    ("lha", "a7.lzh", b"\x24\x8b-lh7-\x10\x00\x00\x00" + Z, None),
    ("lha", "d.lzh", b"\x24\x8b-lhd-\x00\x00\x00\x00" + Z, None),
    ("lha", "a1.lzh", b"\x24\x8b-lh1-\x10\x00\x00\x00" + Z, None),
    ("zoo", "a.zoo", b"ZOO 2.10 Archive.\x1a\0\0\xdc\xa7\xc4\xfd\x2a\0\0\0" + Z, None),
    ("cpio", "be.cpio", b"\x71\xc7\x00\x08" + Z, None),
    ("xar", "a.xar", b"xar!\x00\x1c\x00\x01" + Z, None),
    ("ace", "a.ace", b"\x3e\x24\x31\x00\x00\x00\x90**ACE**\x14\x14\x02" + Z, None),
    ("xcf", "a.xcf", b"gimp xcf v011\0\0\0\0\x08" + Z, None),
    ("dpx", "le.dpx", b"XPDS\x00\x20\x00\x00V2.0" + Z, None),
    ("hdr", "rgbe.hdr", b"#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n", None),
    ("svg", "a.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>\n',
     None),
    ("wmf", "a.wmf", b"\xd7\xcd\xc6\x9a\x00\x00" + Z, None),
    ("emf", "a.emf", at(96, (0, b"\x01\0\0\0\x6c\0\0\0"), (40, b" EMF\0\0\x01\0"))),
    ("amr", "wb.amr", b"#!AMR-WB\n\x04" + Z, None),
    ("mod", "a.mod", at(1084, (0, b"korvo"), (1080, b"M.K."))),
    ("s3m", "a.s3m", at(96, (0, b"korvo"), (28, b"\x1a\x10\0\0"), (44, b"SCRM"))),
    ("xm", "a.xm", b"Extended Module: korvo" + b" " * 15 + b"\x1aFastTracker v2.00   "
     + b"\x04\x01" + Z, None),
    ("it", "a.it", b"IMPMkorvo" + Z, None),
    ("chm", "a.chm", b"ITSF\x03\0\0\0\x60\0\0\0\x01\0\0\0" + Z, None),
    ("xml", "bom.xml", b'\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8"?>\n<a/>\n', None),
    ("xml", "a.xml", b'<?xml version="1.0"?>\n<a/>\n', None),
    ("html", "lower.html", b"<!doctype html>\n<title>x</title>\n", None),
    ("html", "upper.html", b"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n", None),
    ("html", "bare.html", b"<html>\n<body>x</body>\n</html>\n", None),
    ("ttc", "a.ttc", b"ttcf\0\x01\0\0\0\0\0\x01\0\0\0\x10" + Z, None),
    ("macho", "b32.macho", b"\xfe\xed\xfa\xce\0\0\0\x12" + Z, None),
    ("macho", "b64.macho", b"\xfe\xed\xfa\xcf\x01\0\0\x12" + Z, None),
    ("dex", "classes.dex", b"dex\n035\0" + Z, None),
    ("dex", "classes39.dex", b"dex\n039\0" + Z, None),
    ("llvmbc", "wrapped.bc", b"\xde\xc0\x17\x0b\0\0\0\0\x14\0\0\0" + Z, None),
    ("gdbm", "be.gdbm", b"\x13\x57\x9a\xce\0\0\x10\0" + Z, None),
    ("gdbm", "old.gdbm", b"\xce\x9a\x57\x13\0\x10\0\0" + Z, None),
    ("gdbm", "num32.gdbm", b"\xd0\x9a\x57\x13\0\x10\0\0" + Z, None),
    ("bdb", "be.db", at(64, (12, b"\x00\x05\x31\x62"))),
    ("pcap", "le.pcap", b"\xd4\xc3\xb2\xa1\x02\0\x04\0" + Z, None),
    ("pcap", "be.pcap", b"\xa1\xb2\xc3\xd4\0\x02\0\x04" + Z, None),
    ("pcap", "ns.pcap", b"\x4d\x3c\xb2\xa1\x02\0\x04\0" + Z, None),
    ("pcapng", "a.pcapng", b"\x0a\x0d\x0d\x0a\x1c\0\0\0\x4d\x3c\x2b\x1a" + Z, None),
    ("appimage", "a.AppImage", b"\x7fELF\x02\x01\x01\0AI\x02\0" + Z, None),
    ("bzimage", "vmlinuz", at(1024, (0x1fe, b"\x55\xaa"), (0x202, b"HdrS\x0f\x02"))),
    ("lvm2", "pv.img", at(1024, (0x200, b"LABELONE\x01\0\0\0"), (0x218, b"LVM2 001"))),
    ("kdbx", "a.kdbx", b"\x03\xd9\xa2\x9a\x67\xfb\x4b\xb5\x01\0\x04\0" + Z, None),
    ("regf", "NTUSER.DAT", b"regf\x01\0\0\0\x01\0\0\0" + Z, None),
    ("evtx", "a.evtx", b"ElfFile\0" + Z, None),
    ("msf", "a.pdb", b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0" + Z, None),
    ("minidump", "a.dmp", b"MDMP\x93\xa7\0\0" + Z, None),
    ("parquet", "a.parquet", b"PAR1\x15\x04" + Z, None),
    ("arrow", "a.arrow", b"ARROW1\0\0\xff\xff\xff\xff" + Z, None),
    ("blend", "a.blend", b"BLENDER-v300REND" + Z, None),
    ("blend", "a32.blend", b"BLENDER_v279REND" + Z, None),
    ("journal", "a.journal", b"LPKSHHRH\0\0\0\0" + Z, None),
    ("crx", "a.crx", b"Cr24\x03\0\0\0" + Z, None),
    ("androidbackup", "a.ab", b"ANDROID BACKUP\n5\n1\nnone\n", None),
    ("perf", "perf.data", b"PERFILE2\x68\0\0\0" + Z, None),
    ("vimswap", ".a.swp", b"b0VIM 9.0\0\0\0\0\x10\0\0" + Z, None),
    ("icc", "a.icc", at(128, (0, b"\0\0\x02\x18"), (4, b"lcms"), (12, b"mntrRGB XYZ "),
                        (36, b"acsp"))),
    ("pyc", "p38.pyc", b"\x55\x0d\x0d\x0a\0\0\0\0" + Z, None),
    ("pyc", "p39.pyc", b"\x61\x0d\x0d\x0a\0\0\0\0" + Z, None),
    ("pyc", "p310.pyc", b"\x6f\x0d\x0d\x0a\0\0\0\0" + Z, None),
    ("pyc", "p312.pyc", b"\xcb\x0d\x0d\x0a\0\0\0\0" + Z, None),
    ("pyc", "p313.pyc", b"\xf3\x0d\x0d\x0a\0\0\0\0" + Z, None),
    ("heif", "a.heix", b"\0\0\0\x18ftypheix\0\0\0\0mif1heix" + Z, None),
    ("heif", "a.heif", b"\0\0\0\x18ftypmif1\0\0\0\0mif1heic" + Z, None),
    ("mat", "a.mat", b"MATLAB 5.0 MAT-file, Platform: GLNXA64, Created on: Tue Dec 22 2026"
     + b" " * 48 + b"\0\0\0\0\0\0\0\0\x00\x01IM", None),
    ("id3", "v22.mp3", b"ID3\x02\0\0\0\0\0\x10" + Z, None),
    ("aac", "mpeg2.aac", b"\xff\xf9\x50\x80\x02\x1f\xfc" + Z, None),
    ("mov", "moov.mov", b"\0\0\0\x6cmoov\0\0\0\x6cmvhd" + Z, None),
    ("mov", "mdat.mov", b"\0\0\0\x08mdat\0\0\0\x6cmoov" + Z, None),
    ("pfa", "t1.pfa", b"%!FontType1-1.0: Korvo 001.000\n", None),
    ("pfb", "t1.pfb", b"\x80\x01\x20\0\0\0%!FontType1-1.0: Korvo 001.000\n", None),
    ("sqlitewal", "be.wal", b"\x37\x7f\x06\x83\0\x2d\xe2\x18\0\0\x10\0" + Z, None),
    ("bdb", "behash.db", at(64, (12, b"\x00\x06\x15\x61"))),
    ("bdb", "bequeue.db", at(64, (12, b"\x00\x04\x22\x53"))),
    ("gdbm", "le32.gdbm", b"\xcd\x9a\x57\x13\0\x10\0\0" + Z, None),
    ("gdbm", "be32.gdbm", b"\x13\x57\x9a\xcd\0\0\x10\0" + Z, None),
    ("gdbm", "be64.gdbm", b"\x13\x57\x9a\xcf\0\0\x10\0" + Z, None),
    ("gdbm", "benum.gdbm", b"\x13\x57\x9a\xd0\0\0\x10\0" + Z, None),
    ("gdbm", "benum64.gdbm", b"\x13\x57\x9a\xd1\0\0\x10\0" + Z, None),
    ("arlib", "sym.a", b"!<arch>\n__.SYMDEF SORTED  0           0     0     644     8         `\n"
     + Z, None),
]

samples = []
made = {"tool": 0, "fixture": 0, "left": 0}
broken = []
try:
    make_fonts()
except (subprocess.CalledProcessError, OSError) as e:
    broken.append(f"fontforge: {e}")


def make(key, name, cmd):
    """Runs the shell command CMD that writes the sample NAME of format KEY."""
    r = subprocess.run(["sh", "-ec", cmd], cwd=work, stdin=subprocess.DEVNULL,
                       capture_output=True)
    if r.returncode != 0 or not os.path.exists(path(name)):
        broken.append(f"{name}: {cmd}: {r.stderr.decode(errors='replace').strip()}")
        return
    samples.append((key, name))
    made["left" if key == "default" else "tool"] += 1


for key, name, cmd in TOOLS:
    make(key, name, cmd)
for group in (make_git, make_deb, make_rpm, make_sqlite, make_stdlib):
    try:
        got = group()
    except (subprocess.CalledProcessError, OSError, IndexError) as e:
        broken.append(f"{group.__name__}: {e}")
        continue
    samples += got
    for key, _ in got:
        made["left" if key == "default" else "tool"] += 1
for key, name, data, *maker in FIXTURES:
    if maker and maker[0] is not None:
        maker[0]()
    else:
        put(name, data)
    samples.append((key, name))
    made["fixture"] += 1

# Formats left to the default, because their own magic holds a zero byte and
# no other run of their bytes singles them out, or is a word that text may
# open with, or is what other files hold too: no rule may meet them. (The git
# index, pack and reachability bitmap come from make_git.)
LEFT = [
    ("a.bmp", IM + " a.bmp"),
    ("a.ico", IM + " a.ico"),
    ("a.tga", IM + " a.tga"),
    ("be.tiff", IM + " -define tiff:endian=msb be.tiff"),
    ("a.xwd", IM + " a.xwd"),
    ("a.wbmp", IM + " a.wbmp"),
    ("a.pict", IM + " a.pict"),
    ("f.ttf", "true"),
    ("pe.o", "true"),
    ("a.mpg", FFAV + " -f mpeg a.mpg"),
    ("a.m2v", FFV + " -c:v mpeg2video -f mpeg2video a.m2v"),
    ("a.h264", FFV + " -c:v libx264 -f h264 a.h264"),
    ("a.swf", FFV + " -c:v flv -f swf a.swf"),
    ("cert.der", "openssl x509 -in cert.pem -outform der -out cert.der"),
    ("pub.gpg", "gpg --export korvo > pub.gpg"),
    ("text.txt.br", "brotli -k text.txt"),
    ("v7.tar", "tar --format=v7 -cf v7.tar text.txt"),
    ("fixed.vhd", "qemu-img create -q -f vpc -o subformat=fixed fixed.vhd 1M"),
    ("a.qed", "qemu-img create -q -f qed a.qed 1M"),
    ("text.txt.lzma", "xz -k --format=lzma text.txt"),
    ("text.txt.lrz", "lrzip -q text.txt"),
    ("a.ff", "png2ff < red.png > a.ff"),
    ("a.caf", FF + " a.caf"),
]
for name, cmd in LEFT:
    make("default", name, cmd)

# Plain text of several kinds, random data and a run of FF bytes (erased
# flash, the padding that a Photo CD image opens with): none may meet a rule
# but the default (and the shell script its own).
TEXTS = [
    ("script", "space.sh", b"#! /bin/sh\necho hi\n"),
    ("script", "env.sh", b"#!/usr/bin/env bash\nset -e\nls -lh \"$@\"\n"),
    ("default", "plain.sh", b"# no interpreter line\nset -e\nfor f in *; do echo \"$f\"; done\n"),
    ("default", "a.c", None),
    ("default", "b.h", b"/* korvo */\n#ifndef B_H\n#define B_H\nint b(void);\n#endif\n"),
    ("default", "inc.c", b"#include <stdio.h>\nint main(void) { puts(\"hi\"); }\n"),
    ("default", "a.csv", b"id,name,size\n1,alpha,10\n2,beta,20\n"),
    ("default", "b.csv", b'"date","value"\n"2026-12-22",3.5\n'),
    ("default", "a.json", json.dumps({"name": "korvo", "n": [1, 2, 3]}, indent=2).encode()),
    ("default", "b.json", b'[{"a": 1}, {"b": null}]\n'),
    ("default", "a.md", b"# Korvo\n\nA *small* tool.\n\n- one\n- two\n"),
    ("default", "b.md", b"Title\n=====\n\n```sh\nkorvo file\n```\n"),
    ("default", "text.txt", None),
    ("default", "empty", b""),
    ("default", "erased.bin", b"\xff" * 8192),
    # Words that open text and the magic of a format alike.
    ("default", "PACKAGES.rst", b"PACKAGES_FOUND\n--------------\n\nList of packages.\n"),
    ("default", "bitmap.txt", b"BITMAP FONTS\n\nThe server reads BDF and PCF fonts.\n"),
    ("default", "dircolors.txt", b"DIRCOLORS(1)          User Commands          DIRCOLORS(1)\n"),
    ("default", "lrzip.txt", b"LRZIP(1)          General Commands Manual          LRZIP(1)\n"),
    ("default", "rzip.txt", b"RZIP(1)          General Commands Manual          RZIP(1)\n"),
    ("default", "blender.txt", b"BLENDER(1)          User Commands          BLENDER(1)\n"),
    ("default", "gltf.md", b"glTF models load with assimp.\n"),
    ("default", "farbfeld.md", b"farbfeld is a lossless image format.\n"),
    ("default", "caffe.py", b"caffe_root = '../'\n"),
    ("default", "xcf.txt", b"gimp xcf file format\n"),
]
for key, name, data in TEXTS:
    if data is not None:
        put(name, data)
    samples.append((key, name))
for i in range(8):
    samples.append(("default", put(f"random{i}.bin", rnd.randbytes(4096))))


dupes = {n for _, n in samples if [m for _, m in samples].count(n) > 1}
assert not dupes, f"samples share a file name: {sorted(dupes)}"


def first_rule(bindir, name):
    """The number of the rule that korvo in BINDIR runs for NAME, or None."""
    dump = path("args.out")
    if os.path.exists(dump):
        os.unlink(dump)
    subprocess.run([os.path.join(bindir, "korvo"), name], cwd=work,
                   env={"PATH": bindir}, capture_output=True)
    if not os.path.exists(dump):
        return None
    return int(open(dump, "rb").read().split(b"\0")[1])


def which_differs(bindir, name):
    """Why `korvo-rules which` in BINDIR names another rule for NAME, or
    other words, than those of korvo's last run; None when it agrees."""
    dump = path("args.out")
    passed = open(dump, "rb").read().split(b"\0")[1:-1]
    res = subprocess.run([os.path.join(bindir, "korvo-rules"), "which", "--", name],
                         cwd=work, env={"PATH": bindir}, capture_output=True)
    lines = res.stdout.split(b"\n")
    rule = [l for l in lines if l.startswith(b"fileid.dat:")]
    runs = [l.split(b": ", 1)[1] for l in lines if l.startswith(b"    runs")]
    if (res.returncode != 0 or len(rule) != 1 or len(runs) != 1
            or b"@argv_dump " + passed[0] + b" ;" not in rule[0]
            or [w.encode("latin-1") for w in shlex.split(runs[0].decode("latin-1"))]
            != [b"argv_dump"] + passed):
        return f"{res.stdout!r}, korvo passed {passed}"
    return None


# The machine's own text: no file under these folders that is text
# throughout, no zero byte in its whole length, may meet the rule of a binary
# format. A file is judged by all of its bytes, never by a window of them: a
# FITS image is text for its 2,880-byte header and binary after.
TEXT_DIRS = ["/usr/share/doc", "/usr/include", "/usr/share/cmake-*/Help", "/usr/lib/python3*",
             "/usr/share/perl*", "/usr/lib/*-linux-gnu*/perl*", "/usr/share/man"]


def text_head(name, need):
    """The first NEED bytes of the file NAME when it is text throughout,
    else None (also when it cannot be read)."""
    head = b""
    try:
        with open(name, "rb") as fh:
            while chunk := fh.read(1 << 16):
                if b"\0" in chunk:
                    return None
                if len(head) < need:
                    head += chunk[:need - len(head)]
    except OSError:
        return None
    return head


def machine_text(need, tops=TEXT_DIRS):
    """(name, first NEED bytes) of each text file under the folders TOPS
    (glob patterns), once."""
    seen = set()
    for top in sorted({d for g in tops for d in glob.glob(g) if os.path.isdir(d)}):
        for d, _, files in os.walk(top):
            for f in files:
                name = os.path.join(d, f)
                real = os.path.realpath(name)
                if real in seen or not os.path.isfile(real):
                    continue
                seen.add(real)
                head = text_head(real, need)
                if head is not None:
                    yield name, head


# Beside the machine's folders, one of ours that holds a file of each kind:
# text throughout, and text only for its header, as a FITS image is.
own_text = os.path.join(root, "own-text")
os.makedirs(own_text)
with open(os.path.join(own_text, "notes.txt"), "wb") as f:
    f.write(b"Notes, plain text throughout.\n" * 100)
with open(os.path.join(own_text, "image.fits"), "wb") as f:
    f.write(b"SIMPLE  =                    T".ljust(2880) + bytes(2880))


def main():
    # gpg leaves its agent running in the home it was given.
    subprocess.run(["gpgconf", "--kill", "all"], capture_output=True)
    failed = [f"cannot make {b}" for b in broken]
    full = install("all", ALL)
    met = set()
    for key, name in samples:
        got = first_rule(full, name)
        met.add(got)
        if got is None or KEY[got] != key:
            failed.append(f"{name}: want a {key} rule, got "
                          f"{'nothing' if got is None else f'rule {got} ({KEY[got]})'}")
        elif korvo_rules and (why := which_differs(full, name)):
            failed.append(f"korvo-rules which {name}: {why}")
    failed += [f"rule {n} ({key}) is met by no sample" for n, (_, key) in ALL
               if n not in met and n != DEFAULT]
    # Each command's program must be installed (by the packages that the rule
    # file's header names, which CI installs).
    # A build for a target without GIO has no korvo-open (KORVO_OPEN_ABSENT).
    no_open = os.environ.get("KORVO_OPEN_ABSENT") == "1"
    for n, (line, key) in ALL:
        prog = line.split("@", 2)[2].split()[0]
        if no_open and prog == "korvo-open":
            continue
        if shutil.which(prog) is None:
            failed.append(f"rule {n} ({key}): no program {prog} along PATH")

    # The weak-rule check: with the rules of a sample's own format taken out, the
    # sample must fall through to the default, so no other format's rule meets it.
    # Only the formats that it is a kind of may meet it too: an EPUB book is a zip
    # archive, a FAT volume starts with a boot sector.
    PARENT = {"deb": "ar", "arlib": "ar", "epub": "zip", "ooxml": "zip", "odt": "zip", "ods": "zip",
              "odp": "zip", "odg": "zip", "fat": "mbr", "ntfs": "mbr", "exfat": "mbr",
              "gpt": "mbr", "bzimage": "mbr", "avif": "isomedia", "heif": "isomedia",
              "mov": "isomedia", "m4a": "isomedia", "3gp": "isomedia", "vorbis": "ogg",
              "opus": "ogg", "speex": "ogg", "oggflac": "ogg", "theora": "ogg",
              "eps": "ps", "pfa": "ps", "cert": "pem", "csr": "pem", "pgparmor": "pem",
              "opensshkey": "pem", "appimage": "elf"}


    def family(key):
        out = {key}
        while key in PARENT:
            key = PARENT[key]
            out.add(key)
        return out


    by_key = {}
    for key, name in samples:
        by_key.setdefault(key, []).append(name)
    for i, (key, names) in enumerate(sorted(by_key.items())):
        if key == "default":
            continue
        others = install(f"not-{i}", [(n, r) for n, r in ALL if r[1] not in family(key)])
        for name in names:
            got = first_rule(others, name)
            if got != DEFAULT:
                failed.append(f"{name} ({key}) also meets rule "
                              f"{'nothing' if got is None else f'{got} ({KEY[got]})'}")
        shutil.rmtree(others)

    # The rules of text formats, which text may meet: scripts, markup, PostScript
    # and the fonts and metrics written as text, armoured keys and certificates,
    # patches, dumps and playlists; of the netpbm images only the plain forms. PDF
    # may be text throughout, and an MPC image's header file is.
    TEXT_FORMATS = {"script", "xml", "html", "svg", "xpm", "ps", "eps", "pfa", "afm", "bdf", "rtf",
                    "pdf", "pem", "cert", "csr", "pgparmor", "opensshkey", "sshpub", "gitdiff",
                    "rcs", "svndump", "m3u", "webvtt", "ass", "ply", "mpc"}
    TEXT_SIGS = {b"P1\n", b"P2\n", b"P3\n"}


    def idx_records(name):
        """The records of the index NAME as (offset, signature up to its first
        zero byte), in the order korvo tries them."""
        with open(name, "rb") as f:
            data = f.read()
        return [(int.from_bytes(data[p:p + 4], "little", signed=True),
                 data[p + 4:p + 24].split(b"\0")[0]) for p in range(30, len(data) - 27, 28)]


    def matcher(recs):
        """A function that gives the number of the first record of RECS that a
        file's leading bytes meet, as korvo's scan does: all of the signature's
        bytes at its offset, or an empty signature."""
        at = {}
        for n, (off, sig) in enumerate(recs):
            if sig and off >= 0:
                at.setdefault(off, {}).setdefault(sig[0], []).append((n, sig))
        catch = min((n for n, (_, sig) in enumerate(recs) if not sig), default=None)

        def first(head):
            met = [n for off, by in at.items() if off < len(head)
                   for n, sig in by.get(head[off], ()) if head.startswith(sig, off)]
            return min(met + ([catch] if catch is not None else []), default=None)
        return first




    recs = idx_records(os.path.join(full, "fileid.idx"))
    assert len(recs) == len(ALL), "the index holds a record for each rule"
    first_met = matcher(recs)
    text_rule = {n for n, (off, sig) in enumerate(recs)
                 if KEY[n] in TEXT_FORMATS or KEY[n] == "default" or sig in TEXT_SIGS}
    texts = 0
    own = set()
    need = max(o + len(s) for o, s in recs)
    for i, (name, head) in enumerate(machine_text(need, TEXT_DIRS + [own_text])):
        texts += 1
        if os.path.dirname(name) == own_text:
            own.add(os.path.basename(name))
        got = first_met(head)
        # korvo itself on each file that meets a binary format's rule, and on
        # every 200th file, so that this matcher is seen to agree with it.
        if got not in text_rule or i % 200 == 0:
            ran = first_rule(full, name)
            if ran != got:
                failed.append(f"{name}: korvo runs rule {ran}, the index scan here gives {got}")
        if got not in text_rule:
            failed.append(f"text {name} meets rule {got} ({KEY[got]}) of a binary format")

    if own != {"notes.txt"}:
        failed.append(f"of {own_text}, {sorted(own)} taken as text, not ['notes.txt']")

    formats = {key for _, (_, key) in ALL if key != "default"}
    print(f"{len(formats)} formats in {len(ALL)} rules; {len(samples)} samples: "
          f"{made['tool']} made by packaged programs, {made['fixture']} fixtures, "
          f"{made['left']} of formats left to the default, "
          f"{len(TEXTS) + 8} of plain text and random data; {texts} text files of the machine")
    for f in failed:
        print("FAIL", f)
    global passed
    passed = not failed
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
