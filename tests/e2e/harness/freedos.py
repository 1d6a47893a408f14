"""Run DOS programs on a real FreeDOS kernel inside QEMU and watch them.

A FreeDosMachine boots a private copy of a FreeDOS boot floppy as A:
(FreeDOS 1.3's, or an older one with CONFIG.SYS and \\FDOS),
a freshly built data floppy as B: (with the caller's files and an
AUTORUN.BAT that the boot runs last) and, when asked, a small FAT16 hard
disk as C:.  The test drives it over QMP: it types keys, reads the text
page and the BIOS cursor straight out of guest memory, and reads back what
the program printed on LPT1 or wrote to its disks.

Every wait polls until the expected result shows up; the time-outs only
bound a failure, so the tests hold on a slow machine. A time-out counts
both host time and the guest's clock (the BIOS ticks at 0040:006C): on a
loaded host the guest runs slowly, and a wait gives up only when the
guest too has had that long. A wait that ran long says so ("slow: ...").
"""

import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time

from .common import GUEST_TIME_LIMIT, KEY_GAP, POLL, SLOW_WAIT, TIMEOUT, SlotLife, die_with_parent

REPO_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
DEFAULT_BOOT_IMAGE = os.path.join(REPO_ROOT, "..", "shared", "dos", "FD13BOOT.img")

ROWS, COLS = 25, 80
PAGE_SIZE = ROWS * COLS * 2
TEXT_PAGE_ADDR = 0xB8000
BIOS_CURSOR_ADDR = 0x450
BIOS_TICKS_ADDR = 0x46C
TICKS_PER_SECOND = 18.2065
TICKS_PER_DAY = 0x1800B0
# QEMU's sendkey holds each key of a combination 100 ms and lets it go
# 10 ms later, in the guest's time; its key queue drops what comes beyond
# 50 entries (a key is 6). On a loaded host the guest's clock runs slowly,
# and keys typed at the host's pace were lost (a lost release left Alt
# down): a key waits while the keys before it still take more than
# KEY_BACKLOG of the guest's time to come out.
KEY_HOLD_MS = 110
KEY_BACKLOG = 6                 # ticks (330 ms): some 20 entries
KEY_STANDING_CLOCK = 10.0       # host seconds: a guest whose clock stands takes no key anyway


# Guest time counted in instructions (2**5 ns each) rather than host time.
# SeaBIOS polls the IDE status port for C: with a 32 s time-out; when the
# host is short of CPU (several QEMUs on one core) that polling can starve
# QEMU's own disk I/O and the guest stalls 32 s per disk access.  With guest
# time tied to the instructions run, that time-out cannot expire so.  The
# price: guest loops that wait on the clock run slower (here about 2x).
# $ROWKEEP_QEMU_ICOUNT sets another shift, 'auto', or 'off' (host time).
def _icount_default():
    value = os.environ.get("ROWKEEP_QEMU_ICOUNT", "5").strip().lower()
    return None if value in ("off", "none", "") else value


ICOUNT_SHIFT = _icount_default()

# mtools: no complaints about geometry, no long names on the DOS disks.
_MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")

# The C: disk: 16 heads x 63 sectors, one FAT16 partition from sector 63.
HD_HEADS, HD_SECTORS = 16, 63
HD_FIRST_SECTOR = 63
HD_OFFSET = HD_FIRST_SECTOR * 512


def boot_image_path():
    """The FreeDOS boot floppy: $ROWKEEP_FREEDOS_IMG, else ../shared/dos/."""
    return os.path.abspath(os.environ.get("ROWKEEP_FREEDOS_IMG") or DEFAULT_BOOT_IMAGE)


# ---------------------------------------------------------------- text pages

def _printable(byte):
    """One character cell as text: code page 437, controls shown as '.'."""
    if byte == 0:
        return " "
    if byte < 0x20 or byte == 0x7F:
        return "."
    return bytes([byte]).decode("cp437")


def page_lines(page):
    """The 25 rows of a text page (char/attr pairs) as plain strings.

    Characters 80h-FFh show as their code page 437 glyphs, control
    codes as '.'.
    """
    chars = page[0::2]
    return ["".join(_printable(b) for b in chars[r * COLS:(r + 1) * COLS]).rstrip()
            for r in range(ROWS)]


def page_dump(page):
    """A text page as a framed block of 25 numbered rows, for messages."""
    lines = ["     +" + "-" * COLS + "+"]
    for r, text in enumerate(page_lines(page), 1):
        lines.append("  %2d |%-80s|" % (r, text))
    lines.append("     +" + "-" * COLS + "+")
    return "\n".join(lines)


def page_cell(page, row, col):
    """(char, attr) of a cell, row and col 0-based."""
    i = (row * COLS + col) * 2
    return page[i], page[i + 1]


def page_row_text(page, row):
    """The characters of one row (0-based) as bytes."""
    return bytes(page[row * COLS * 2:(row + 1) * COLS * 2:2])


def format_page_diff(expected, actual, limit=40):
    """List the cells where two pages differ; '' when they are equal.

    Rows and columns count from 1; each cell shows its char (and its code)
    and attribute, expected first.
    """
    diffs = []
    for i in range(0, min(len(expected), len(actual)) - 1, 2):
        if expected[i:i + 2] != actual[i:i + 2]:
            row, col = divmod(i // 2, COLS)
            diffs.append("  row %2d col %2d: expected %r/%02X attr %02X, got %r/%02X attr %02X"
                         % (row + 1, col + 1,
                            _printable(expected[i]), expected[i], expected[i + 1],
                            _printable(actual[i]), actual[i], actual[i + 1]))
    if len(expected) != len(actual):
        diffs.append("  sizes differ: expected %d bytes, got %d" % (len(expected), len(actual)))
    if not diffs:
        return ""
    more = len(diffs) - limit
    shown = diffs[:limit] + (["  ... and %d more cells" % more] if more > 0 else [])
    return "%d cells differ:\n%s" % (len(diffs), "\n".join(shown))


# ------------------------------------------------------------------- QMP

class QmpError(RuntimeError):
    pass


class Qmp:
    """A minimal QMP client on a unix socket (one command at a time)."""

    def __init__(self, path, timeout=TIMEOUT, alive=lambda: True):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline or not alive():
                    raise QmpError("cannot connect to QMP socket %s" % path)
                time.sleep(POLL)
        self.sock.settimeout(timeout)
        self.buf = b""
        self.events = []
        # QEMU may send an event (RESUME) before its greeting.
        greeting = self._read()
        while "event" in greeting:
            self.events.append(greeting)
            greeting = self._read()
        if "QMP" not in greeting:
            raise QmpError("unexpected QMP greeting: %r" % greeting)
        self.command("qmp_capabilities")

    def _read(self):
        while b"\n" not in self.buf:
            data = self.sock.recv(65536)
            if not data:
                raise QmpError("QMP connection closed")
            self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def command(self, name, **arguments):
        msg = {"execute": name}
        if arguments:
            msg["arguments"] = arguments
        self.sock.sendall(json.dumps(msg).encode() + b"\n")
        while True:
            reply = self._read()
            if "event" in reply:
                self.events.append(reply)
            elif "error" in reply:
                raise QmpError("%s: %s" % (name, reply["error"].get("desc", reply["error"])))
            elif "return" in reply:
                return reply["return"]

    def hmp(self, line):
        """A human-monitor command; its text output, which must be empty."""
        out = self.command("human-monitor-command", **{"command-line": line})
        if out.strip():
            raise QmpError("%s: %s" % (line, out.strip()))
        return out

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


# ------------------------------------------------------------------ disks

def _run(args, **kw):
    res = subprocess.run(args, env=_MTOOLS_ENV, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, **kw)
    if res.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(args), res.stdout.decode(errors="replace")))
    return res.stdout


def _dos_text(lines):
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def _put_files(image, files, workdir):
    """Copy {dos_name: host_path or bytes} onto an mtools image spec."""
    made = set()
    for name, content in files.items():
        name = name.replace("/", "\\").upper()
        parts = name.split("\\")
        for depth in range(1, len(parts)):
            folder = "::" + "/".join(parts[:depth])
            if folder not in made:
                subprocess.run(["mmd", "-i", image, folder], env=_MTOOLS_ENV,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                made.add(folder)
        if isinstance(content, (bytes, bytearray)):
            src = os.path.join(workdir, "upload.tmp")
            with open(src, "wb") as f:
                f.write(content)
        else:
            src = content
        _run(["mcopy", "-o", "-i", image, src, "::" + "/".join(parts)])


def _get_file(image, name, workdir):
    dst = os.path.join(workdir, "download.tmp")
    if os.path.exists(dst):
        os.remove(dst)
    res = subprocess.run(["mcopy", "-n", "-i", image, "::" + name.replace("\\", "/"), dst],
                         env=_MTOOLS_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
    _run(["mformat", "-i", "%s@@%d" % (path, HD_OFFSET), "-T", str(count),
          "-h", str(HD_HEADS), "-s", str(HD_SECTORS), "-H", str(HD_FIRST_SECTOR), "-c", "4",
          "-v", label, "::"])


class BootLayout:
    """Where a boot floppy keeps its start-up files and programs."""

    def __init__(self, config, autoexec, dos_dir, bin_dir, shell, himem, emm):
        self.config, self.autoexec = config, autoexec
        self.dos_dir, self.bin_dir = dos_dir, bin_dir
        self.shell, self.himem, self.emm = shell, himem, emm


# FreeDOS 1.3: FDCONFIG.SYS and FDAUTO.BAT, the programs in \FREEDOS\BIN.
FD13_LAYOUT = BootLayout("FDCONFIG.SYS", "FDAUTO.BAT", "A:\\FREEDOS", "A:\\FREEDOS\\BIN",
                         "A:\\FREEDOS\\BIN\\COMMAND.COM A:\\FREEDOS\\BIN /E:2048 /P=A:\\FDAUTO.BAT",
                         "HIMEMX.EXE", "JEMM386.EXE")
# The older floppies: CONFIG.SYS and AUTOEXEC.BAT, COMMAND.COM in the root,
# the programs and the 2003 HIMEM and EMM386 in \FDOS.
FDOS_LAYOUT = BootLayout("CONFIG.SYS", "AUTOEXEC.BAT", "A:\\FDOS", "A:\\FDOS",
                         "A:\\COMMAND.COM A:\\ /E:1024 /P", "HIMEM.EXE", "EMM386.EXE")


def boot_layout(image):
    """The layout of a boot floppy, told by the folder it keeps its programs in."""
    res = subprocess.run(["mdir", "-b", "-i", image, "::FREEDOS/BIN/COMMAND.COM"], env=_MTOOLS_ENV,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return FD13_LAYOUT if res.returncode == 0 else FDOS_LAYOUT


# FreeDOS 1.3 as its installer leaves it: the default choice of the
# FDCONFIG.SYS it writes. JEMMEX gives XMS and upper memory but no EMS
# (NOEMS); DOS, its data and the shell go high, the shell above every
# program loaded low.
FD13_INSTALLED = ["DOS=HIGH", "DOS=UMB", "DOSDATA=UMB",
                  "DEVICE=\\FREEDOS\\BIN\\JEMMEX.EXE NOEMS X=TEST I=TEST NOVME NOINVLPG",
                  "SHELLHIGH=\\FREEDOS\\BIN\\COMMAND.COM \\FREEDOS\\BIN /E:1024 /P=\\FDAUTO.BAT"]


def _config_sys(ems, layout=FD13_LAYOUT, config=None):
    lines = ["!SWITCHES=/N /F", "!LASTDRIVE=Z", "!BUFFERS=20", "!FILES=40"]
    if config is not None:
        return lines + list(config)
    if ems:
        lines += ["DOS=HIGH", "DOS=UMB",
                  "DEVICE=%s\\%s" % (layout.bin_dir, layout.himem),
                  "DEVICE=%s\\%s" % (layout.bin_dir, layout.emm)]
    lines.append("SHELL=" + layout.shell)
    return lines


def _autoexec(layout=FD13_LAYOUT):
    return ["@ECHO OFF",
            "SET DOSDIR=" + layout.dos_dir,
            "SET PATH=" + layout.bin_dir,
            "SET LANG=",
            "SET TZ=",
            "B:",
            "CALL B:\\AUTORUN.BAT"]


# ---------------------------------------------------------------- machine

class _WaitClock:
    """Host time and the guest's own time since it was made."""

    def __init__(self, dos):
        self.start, self.guest = time.monotonic(), _GuestClock(dos)

    def host(self):
        return time.monotonic() - self.start

    def expired(self, timeout):
        waited = self.host()
        return waited > timeout and (self.guest.seconds() >= timeout or waited > timeout * GUEST_TIME_LIMIT)

    def __str__(self):
        return "%.0f s (%.0f s of guest time)" % (self.host(), self.guest.seconds())


class _GuestClock:
    """The guest's own time since it was made, from the BIOS tick count,
    looked at about once a second of host time. A jump (the BIOS or DOS
    setting the count from the real-time clock at boot) is not counted."""

    LOOK_EVERY = 1.0
    MOST_PER_LOOK = TICKS_PER_SECOND * 600

    def __init__(self, dos):
        self.dos, self.ticks, self.last, self.looked = dos, 0, None, 0.0

    def seconds(self):
        now = time.monotonic()
        if now - self.looked >= self.LOOK_EVERY:
            self.looked = now
            count = self.dos.guest_ticks()
            if self.last is not None:
                step = (count - self.last) % TICKS_PER_DAY
                if step <= self.MOST_PER_LOOK:
                    self.ticks += step
            self.last = count
        return self.ticks / TICKS_PER_SECOND



class FreeDosMachine(SlotLife):
    """FreeDOS in QEMU with A: (boot), B: (data) and optionally C:.

    files      {dos_name: host_path or bytes} put on B:
    autorun    batch lines of B:\\AUTORUN.BAT, run at the end of the boot
    hard_disk  attach a C: disk (also implied by c_files)
    c_files    {dos_name: host_path or bytes} put on C: before the boot
    ems        load HIMEMX and JEMM386 (XMS, EMS 4.0, UMBs)
    config     the boot's own lines of the FDCONFIG.SYS (memory managers and
               the shell, such as FD13_INSTALLED) instead of those `ems` chooses
    icount_shift  guest time per instruction, 2**n ns, or 'auto' (None: host time)
    qemu_args  more QEMU options

    Use it as a context manager; QEMU runs from __enter__ to __exit__.
    """

    def __init__(self, files=None, autorun=(), hard_disk=False, c_files=None, ems=False, config=None,
                 memory_mb=16, hd_size_mb=16, boot_image=None, icount_shift=ICOUNT_SHIFT,
                 qemu_args=(), timeout=TIMEOUT):
        self.files = dict(files or {})
        self.autorun = list(autorun)
        self.hard_disk = hard_disk or c_files is not None
        self.c_files = dict(c_files or {})
        self.ems = ems
        self.config = config
        self.memory_mb = memory_mb
        self.hd_size_mb = hd_size_mb
        self.boot_image = boot_image or boot_image_path()
        self.icount_shift = icount_shift
        self.qemu_args = list(qemu_args)
        self.timeout = timeout
        self.workdir = None
        self.proc = None
        self.qmp = None
        self._last_key = 0.0
        self._keys_out = None           # (guest ticks then, ticks until every key sent is out)

    # -- paths
    def _path(self, name):
        return os.path.join(self.workdir, name)

    @property
    def c_image(self):
        return "%s@@%d" % (self._path("hd.img"), HD_OFFSET)

    @property
    def b_image(self):
        return self._path("b.img")

    # -- life cycle
    def start(self):
        if not os.path.isfile(self.boot_image):
            raise FileNotFoundError("FreeDOS boot floppy not found at %s "
                                    "(set ROWKEEP_FREEDOS_IMG)" % self.boot_image)
        self.workdir = tempfile.mkdtemp(prefix="rowkeep-freedos-")
        try:
            self._make_disks()
            self._boot()
        except BaseException:
            self.stop()
            raise

    def _make_disks(self):
        boot = self._path("a.img")
        shutil.copyfile(self.boot_image, boot)
        os.chmod(boot, 0o644)
        subprocess.run(["mdel", "-i", boot, "::SETUP.BAT"], env=_MTOOLS_ENV,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        layout = boot_layout(boot)
        _put_files(boot, {layout.config: _dos_text(_config_sys(self.ems, layout, self.config)),
                          layout.autoexec: _dos_text(_autoexec(layout))}, self.workdir)

        _run(["mformat", "-C", "-f", "1440", "-v", "DATA", "-i", self.b_image, "::"])
        b_files = dict(self.files)
        if self.autorun or "AUTORUN.BAT" not in {k.upper() for k in b_files}:
            b_files["AUTORUN.BAT"] = _dos_text(["@ECHO OFF"] + self.autorun)
        _put_files(self.b_image, b_files, self.workdir)

        if self.hard_disk:
            make_hard_disk(self._path("hd.img"), self.hd_size_mb)
            _put_files(self.c_image, self.c_files, self.workdir)

    def _boot(self):
        sock = self._path("qmp.sock")
        args = ["qemu-system-i386", "-machine", "pc,accel=tcg", "-m", str(self.memory_mb),
                "-display", "none", "-vga", "std",
                "-drive", "file=%s,if=floppy,index=0,format=raw,snapshot=on" % self._path("a.img"),
                "-drive", "file=%s,if=floppy,index=1,format=raw" % self.b_image]
        if self.hard_disk:
            args += ["-drive", "file=%s,if=ide,index=0,format=raw" % self._path("hd.img")]
        args += ["-boot", "order=a", "-parallel", "file:%s" % self._path("lpt1.bin"),
                 "-serial", "none", "-no-reboot",
                 "-qmp", "unix:%s,server=on,wait=off" % sock]
        if self.icount_shift is not None:
            args += ["-icount", "shift=%s" % self.icount_shift]
        args += self.qemu_args
        self._log = open(self._path("qemu.log"), "wb")
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=subprocess.STDOUT, cwd=self.workdir,
                                     preexec_fn=die_with_parent)
        try:
            self.qmp = Qmp(sock, self.timeout, alive=lambda: self.proc.poll() is None)
        except QmpError as e:
            raise QmpError("%s\n%s" % (e, self.qemu_log()))

    def qemu_log(self):
        try:
            with open(self._path("qemu.log"), "rb") as f:
                return f.read().decode(errors="replace")
        except (OSError, TypeError):
            return ""

    def halt(self):
        """Quit QEMU but keep the disks and LPT1 file readable."""
        if self.qmp:
            try:
                self.qmp.command("quit")
            except (QmpError, OSError):
                pass
            self.qmp.close()
            self.qmp = None
            grace = 10
        else:
            grace = 0
        if self.proc:
            try:
                self.proc.wait(grace)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None
            self._log.close()

    def stop(self):
        """Quit QEMU and remove the work folder ($ROWKEEP_E2E_KEEP=1 keeps it)."""
        try:
            self.halt()
        finally:
            if self.proc:
                self.proc.kill()
                self.proc.wait()
                self.proc = None
            if self.workdir and os.environ.get("ROWKEEP_E2E_KEEP") != "1":
                shutil.rmtree(self.workdir, ignore_errors=True)
            elif self.workdir:
                print("kept FreeDOS work folder %s" % self.workdir)
            self.workdir = None

    def _check_running(self):
        if self.qmp is None or self.proc is None or self.proc.poll() is not None:
            raise AssertionError("QEMU is not running\n" + self.qemu_log())

    # -- keyboard
    def send_key(self, name):
        """Type one key, as QEMU's sendkey names it ('alt-a', 'f1', 'ret',
        'shift-t'), once the keys before it are nearly out (KEY_BACKLOG)."""
        self._check_running()
        gap = self._last_key + KEY_GAP - time.monotonic()
        if gap > 0:
            time.sleep(gap)
        now, backlog = self.guest_ticks(), 0.0
        if self._keys_out:
            then, left = self._keys_out
            stands = time.monotonic() + KEY_STANDING_CLOCK
            while True:
                # A tick more than the count says: it may step now.
                backlog = left - (now - then) % TICKS_PER_DAY + 1
                if backlog <= KEY_BACKLOG or time.monotonic() > stands:
                    break
                time.sleep(0.01)
                now = self.guest_ticks()
        self.qmp.hmp("sendkey %s" % name)
        self._last_key = time.monotonic()
        keys = name.count("-") + 1
        self._keys_out = now, max(backlog - 1, 0.0) + keys * KEY_HOLD_MS / 1000 * TICKS_PER_SECOND

    def send_keys(self, names):
        for name in names:
            self.send_key(name)

    # -- memory and screen
    def read_memory(self, address, size):
        """Bytes of guest physical memory."""
        self._check_running()
        path = self._path("mem.bin")
        self.qmp.command("pmemsave", val=address, size=size, filename=path)
        with open(path, "rb") as f:
            return f.read()

    def read_memories(self, *ranges):
        """Bytes of guest physical memory at each (address, size), all from
        one moment: the guest is paused while they are read."""
        self._check_running()
        self.qmp.command("stop")
        try:
            return [self.read_memory(address, size) for address, size in ranges]
        finally:
            self.qmp.command("cont")

    def read_linear(self, address, size):
        """Bytes at a linear address as the guest's processor sees them: through
        the paging of a V86 memory manager such as JEMM386 (the EMS page
        frame, upper memory), which physical reads would miss."""
        self._check_running()
        path = self._path("mem.bin")
        self.qmp.command("memsave", val=address, size=size, filename=path)
        with open(path, "rb") as f:
            return f.read()

    def text_page(self):
        """The 4000 bytes (char, attr pairs) of the colour text page."""
        return self.read_memory(TEXT_PAGE_ADDR, PAGE_SIZE)

    def cursor(self):
        """The BIOS cursor of page 0 as (row, col), 0-based."""
        col, row = self.read_memory(BIOS_CURSOR_ADDR, 2)
        return row, col

    def screen_text(self):
        return "\n".join(page_lines(self.text_page()))

    def guest_ticks(self):
        """The BIOS tick count (18.2 a second of the guest's clock)."""
        return int.from_bytes(self.read_memory(BIOS_TICKS_ADDR, 4), "little")

    def _poll(self, look, done, timeout, what, failure):
        """Calls look() until done(value) holds and returns that value; a
        time-out of host and guest time raises failure(value, waited)."""
        timeout = timeout or self.timeout
        clock = self.clock()
        while True:
            value = look()
            if done(value):
                if clock.host() > SLOW_WAIT:
                    print("slow: waited %s for %s" % (clock, what), flush=True)
                return value
            if clock.expired(timeout):
                raise AssertionError(failure(value, str(clock)))
            time.sleep(POLL)

    def clock(self):
        """Host and guest time from now: expired(timeout) once a wait of
        that time-out gives up (see _poll)."""
        return _WaitClock(self)

    def wait_for_page(self, predicate, timeout=None, what="the expected screen"):
        """Poll the text page until predicate(page) holds; return that page."""
        return self._poll(self.text_page, predicate, timeout, what,
                          lambda page, waited: "timed out after %s waiting for %s; the screen shows:\n%s"
                          % (waited, what, page_dump(page)))

    def wait_for_text(self, text, timeout=None):
        """Wait until the screen's characters contain text (bytes or str)."""
        if isinstance(text, str):
            text = text.encode("cp437")
        rows = lambda page: [page_row_text(page, r) for r in range(ROWS)]
        return self.wait_for_page(lambda page: any(text in row for row in rows(page)),
                                  timeout, "%r on the screen" % text)

    def wait_for(self, condition, timeout=None, what="a condition"):
        """Poll any condition() until it returns a true value; return that value."""
        return self._poll(condition, bool, timeout, what,
                          lambda value, waited: "timed out after %s waiting for %s; the screen shows:\n%s"
                          % (waited, what, self._screen_for_message()))

    def _screen_for_message(self):
        try:
            return page_dump(self.text_page())
        except (AssertionError, QmpError, OSError) as e:
            return "(no screen: %s)" % e

    def screendump(self, png_path):
        """A picture of the screen as PNG."""
        self._check_running()
        png_path = os.path.abspath(png_path)
        try:
            self.qmp.command("screendump", filename=png_path, format="png")
        except QmpError:
            ppm = self._path("screen.ppm")
            self.qmp.command("screendump", filename=ppm)
            subprocess.run(["convert", ppm, png_path], check=True)
        return png_path

    # -- outputs
    def lpt1(self):
        """All bytes the guest has printed on LPT1 so far."""
        try:
            with open(self._path("lpt1.bin"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def read_b(self, name):
        """A file from B: (None when missing)."""
        return _get_file(self.b_image, name, self.workdir)

    def read_c(self, name):
        """A file from C: (None when missing, or with no C: disk)."""
        if not self.hard_disk:
            return None
        return _get_file(self.c_image, name, self.workdir)
