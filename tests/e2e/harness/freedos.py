"""FreeDOS on an emulated PC, whichever emulator runs it.

A FreeDosPc boots a private copy of a FreeDOS boot floppy as A: (FreeDOS
1.3's, or an older one with CONFIG.SYS and \\FDOS), a freshly built data
floppy as B: (with the caller's files and an AUTORUN.BAT that the boot
runs last) and, when asked, a small FAT16 hard disk as C:. It reads the
text page and the BIOS cursor straight out of guest memory, and reads back
what the program printed on LPT1 or wrote to its disks. The emulator is
its subclass's (qemu.QemuMachine, bochs.BochsMachine): starting it
(_boot), stopping it (halt), typing keys (send_key) and reading guest
memory (read_memory, read_memories, read_linear).

Every wait polls until the expected result shows up; the time-outs only
bound a failure, so the tests hold on a slow machine. A time-out counts
both host time and the guest's clock (the BIOS ticks at 0040:006C): on a
loaded host the guest runs slowly, and a wait gives up only when the
guest too has had that long. A wait that ran long says so ("slow: ...").
"""

import os
import shutil
import subprocess
import tempfile
import time

from .boot_floppy import autoexec, boot_image_path, boot_layout, config_sys
from .disks import HD_OFFSET, dos_text, get_file, make_hard_disk, mtools, put_files, MTOOLS_ENV
from .pacing import GUEST_TIME_LIMIT, POLL, SLOW_WAIT, TIMEOUT
from .pages import (BIOS_CURSOR_ADDR, BIOS_TICKS_ADDR, PAGE_SIZE, ROWS, TEXT_PAGE_ADDR, TICKS_PER_DAY,
                    TICKS_PER_SECOND, page_dump, page_lines, page_row_text)
from .slots import SlotLife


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


class FreeDosPc(SlotLife):
    """FreeDOS with A: (boot), B: (data) and optionally C:.

    files      {dos_name: host_path or bytes} put on B:
    autorun    batch lines of B:\\AUTORUN.BAT, run at the end of the boot
    hard_disk  attach a C: disk (also implied by c_files)
    c_files    {dos_name: host_path or bytes} put on C: before the boot
    ems        load HIMEMX and JEMM386 (XMS, EMS 4.0, UMBs)
    config     the boot's own lines of the FDCONFIG.SYS (memory managers and
               the shell, such as FD13_INSTALLED) instead of those `ems` chooses

    Use it as a context manager; the emulator runs from __enter__ to __exit__.
    """

    def __init__(self, files=None, autorun=(), hard_disk=False, c_files=None, ems=False, config=None,
                 memory_mb=16, hd_size_mb=16, boot_image=None, timeout=TIMEOUT):
        self.files = dict(files or {})
        self.autorun = list(autorun)
        self.hard_disk = hard_disk or c_files is not None
        self.c_files = dict(c_files or {})
        self.ems = ems
        self.config = config
        self.memory_mb = memory_mb
        self.hd_size_mb = hd_size_mb
        self.boot_image = boot_image or boot_image_path()
        self.timeout = timeout
        self.workdir = None
        self.proc = None
        self._last_key = 0.0

    # -- paths
    def _path(self, name):
        return os.path.join(self.workdir, name)

    @property
    def a_image(self):
        return self._path("a.img")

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
        boot = self.a_image
        shutil.copyfile(self.boot_image, boot)
        os.chmod(boot, 0o644)
        subprocess.run(["mdel", "-i", boot, "::SETUP.BAT"], env=MTOOLS_ENV,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        layout = boot_layout(boot)
        put_files(boot, {layout.config: dos_text(config_sys(self.ems, layout, self.config)),
                         layout.autoexec: dos_text(autoexec(layout))}, self.workdir)

        mtools(["mformat", "-C", "-f", "1440", "-v", "DATA", "-i", self.b_image, "::"])
        b_files = dict(self.files)
        if self.autorun or "AUTORUN.BAT" not in {k.upper() for k in b_files}:
            b_files["AUTORUN.BAT"] = dos_text(["@ECHO OFF"] + self.autorun)
        put_files(self.b_image, b_files, self.workdir)

        if self.hard_disk:
            make_hard_disk(self._path("hd.img"), self.hd_size_mb)
            put_files(self.c_image, self.c_files, self.workdir)

    def _boot(self):
        raise NotImplementedError

    def halt(self):
        """Quit the emulator but keep the disks and LPT1 file readable."""
        raise NotImplementedError

    def emulator_log(self):
        """The end of the emulator's own log, for messages."""
        return ""

    def stop(self):
        """Quit the emulator and remove the work folder ($ROWKEEP_E2E_KEEP=1 keeps it)."""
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

    # -- keyboard
    def send_keys(self, names):
        for name in names:
            self.send_key(name)

    # -- memory and screen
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

    # -- waits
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
                          % (waited, what, self.screen_for_message()))

    def screen_for_message(self):
        """The page as a framed dump, or why there is none, for messages."""
        try:
            return page_dump(self.text_page())
        except (AssertionError, RuntimeError, OSError) as e:
            return "(no screen: %s)" % e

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
        return get_file(self.b_image, name, self.workdir)

    def read_c(self, name):
        """A file from C: (None when missing, or with no C: disk)."""
        if not self.hard_disk:
            return None
        return get_file(self.c_image, name, self.workdir)
