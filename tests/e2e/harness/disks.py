"""The disk images of a FreeDOS machine, written and read with mtools from
the host: files put on a floppy or C: before the boot, files read back,
and C:'s raw disk (an MBR with one FAT16 partition)."""

import os
import struct
import subprocess

# mtools: no complaints about geometry, no long names on the DOS disks.
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")

# The C: disk: 16 heads x 63 sectors, one FAT16 partition from sector 63.
HD_HEADS, HD_SECTORS = 16, 63
HD_FIRST_SECTOR = 63
HD_OFFSET = HD_FIRST_SECTOR * 512


def mtools(args, **kw):
    """An mtools command; its output, or RuntimeError with it."""
    res = subprocess.run(args, env=MTOOLS_ENV, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, **kw)
    if res.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(args), res.stdout.decode(errors="replace")))
    return res.stdout


def dos_text(lines):
    """Lines as a DOS text file: CR LF after each."""
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def put_files(image, files, workdir):
    """Copy {dos_name: host_path or bytes} onto an mtools image spec."""
    made = set()
    for name, content in files.items():
        name = name.replace("/", "\\").upper()
        parts = name.split("\\")
        for depth in range(1, len(parts)):
            folder = "::" + "/".join(parts[:depth])
            if folder not in made:
                subprocess.run(["mmd", "-i", image, folder], env=MTOOLS_ENV,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                made.add(folder)
        if isinstance(content, (bytes, bytearray)):
            src = os.path.join(workdir, "upload.tmp")
            with open(src, "wb") as f:
                f.write(content)
        else:
            src = content
        mtools(["mcopy", "-o", "-i", image, src, "::" + "/".join(parts)])


def get_file(image, name, workdir):
    """A file of an mtools image spec; None when it is not there."""
    dst = os.path.join(workdir, "download.tmp")
    if os.path.exists(dst):
        os.remove(dst)
    res = subprocess.run(["mcopy", "-n", "-i", image, "::" + name.replace("\\", "/"), dst],
                         env=MTOOLS_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if res.returncode != 0 or not os.path.exists(dst):
        return None
    with open(dst, "rb") as f:
        return f.read()


def _chs(lba):
    """CHS bytes of a partition-table entry for a sector number."""
    cyl, rest = divmod(lba, HD_HEADS * HD_SECTORS)
    head, sec = divmod(rest, HD_SECTORS)
    cyl = min(cyl, 1023)
    return bytes([head, ((cyl >> 2) & 0xC0) | (sec + 1), cyl & 0xFF])


def make_hard_disk(path, size_mb=16, label="ROWKEEP"):
    """A raw disk: an MBR with one FAT16 partition (type 06h) from sector 63."""
    cylinders = max(8, size_mb * 1024 * 1024 // (HD_HEADS * HD_SECTORS * 512))
    total = cylinders * HD_HEADS * HD_SECTORS
    count = total - HD_FIRST_SECTOR
    entry = (b"\x00" + _chs(HD_FIRST_SECTOR) + b"\x06" + _chs(total - 1)
             + struct.pack("<II", HD_FIRST_SECTOR, count))
    mbr = bytearray(512)
    mbr[446:462] = entry
    mbr[510:512] = b"\x55\xAA"
    with open(path, "wb") as f:
        f.write(mbr)
        f.truncate(total * 512)
    mtools(["mformat", "-i", "%s@@%d" % (path, HD_OFFSET), "-T", str(count),
            "-h", str(HD_HEADS), "-s", str(HD_SECTORS), "-H", str(HD_FIRST_SECTOR), "-c", "4",
            "-v", label, "::"])
