"""FreeDOS in QEMU (SeaBIOS), driven over QMP: keys by QEMU's sendkey names,
guest memory by pmemsave and memsave, the floppies and C: changed or slowed
while the guest runs."""

import os
import subprocess
import time

from .freedos import FreeDosPc
from .pacing import KEY_GAP
from .pages import TICKS_PER_DAY, TICKS_PER_SECOND
from .qmp import Qmp, QmpError
from .slots import die_with_parent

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

# QEMU's names of the drives, by their DOS letters.
DRIVES = {"B": "floppy1", "C": "ide0-hd0"}


class QemuMachine(FreeDosPc):
    """FreeDOS in QEMU; the options are FreeDosPc's and

    icount_shift  guest time per instruction, 2**n ns, or 'auto' (None: host time)
    qemu_args     more QEMU options
    """

    def __init__(self, icount_shift=ICOUNT_SHIFT, qemu_args=(), **options):
        super().__init__(**options)
        self.icount_shift = icount_shift
        self.qemu_args = list(qemu_args)
        self.qmp = None
        self._keys_out = None           # (guest ticks then, ticks until every key sent is out)

    # -- life cycle
    def _boot(self):
        sock = self._path("qmp.sock")
        args = ["qemu-system-i386", "-machine", "pc,accel=tcg", "-m", str(self.memory_mb),
                "-display", "none", "-vga", "std",
                "-drive", "file=%s,if=floppy,index=0,format=raw,snapshot=on" % self.a_image,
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
            raise QmpError("%s\n%s" % (e, self.emulator_log()))

    def emulator_log(self):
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

    def _check_running(self):
        if self.qmp is None or self.proc is None or self.proc.poll() is not None:
            raise AssertionError("QEMU is not running\n" + self.emulator_log())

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

    def key_event(self, key, down):
        """One press or release (QEMU's key name: "alt", "a"), straight to
        QEMU's keyboard: a key held, or one alone, which sendkey cannot give."""
        self.qmp.command("input-send-event", events=[
            {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": key}}}])

    # -- memory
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

    # -- the drives
    def write_protect_b(self, protected=True):
        """B: becomes a write-protected floppy (the same disk put back
        read-only, which the drive reports on every write), or writable again."""
        self.qmp.command("blockdev-change-medium", device=DRIVES["B"], filename=self.b_image, format="raw",
                         **{"read-only-mode": "read-only" if protected else "read-write"})

    def throttle(self, rate, drive="C"):
        """The drive (B or C) at `rate` bytes a second (0: at full speed)."""
        self.qmp.command("block_set_io_throttle", device=DRIVES[drive], bps=rate, bps_rd=0, bps_wr=0,
                         iops=0, iops_rd=0, iops_wr=0)
