"""Run DOS programs on FreeDOS inside Bochs, with Bochs's own BIOS.

A BochsMachine is a FreeDosPc (the same disks: a private copy of the
boot floppy as A:, a data floppy as B: with AUTORUN.BAT, a FAT16 C: on the
first IDE disk, and the same waits and file reads) run by Debian's Bochs
2.7 with BIOS-bochs-latest and the LGPL VGA BIOS instead of QEMU's
SeaBIOS. Nothing is shared between runs: every image is a copy in the
run's own folder, so several machines can run at once.

Bochs has no monitor socket. It is driven through what Debian's bochs-bin
offers headless:

- keys: the `term` display runs curses on a pseudo-terminal of its own and
  names it on standard error; every byte or escape sequence written to it
  becomes one key press and release (with Shift, Ctrl or Alt around it
  where the byte needs one). KEY_BYTES maps the harness's QEMU key names
  to those bytes. Curses blocks when nobody reads its screen, so a thread
  keeps reading it.
- memory: the internal debugger reads commands on standard input. SIGINT
  stops the guest at a `<bochs:N>` prompt, `writemem` writes guest memory
  (linear addresses, through the guest's paging) to a file, `c` lets the
  guest run on. A look at the screen stops the guest for a few
  milliseconds. Bochs logs no info lines: its debugger's SIGINT handler
  writes one, and a SIGINT that came while Bochs itself was writing a log
  line (it writes many while its BIOS starts) left the handler waiting
  for the log's lock that the interrupted code held: Bochs hung and never
  stopped again. Without info lines the handler only sets its flag.
- LPT1: parport1 writes the printed bytes to a file.

Every wait polls, as on QEMU; a time-out reports the page the guest shows.
A machine that fails before DOS is up (its INT 21h vector set), so before
any program of the test has run, is started once more, and says so.
"""

import os
import re
import signal
import subprocess
import threading
import time
import tty

from .disks import HD_HEADS, HD_SECTORS
from .freedos import FreeDosPc
from .pacing import KEY_GAP
from .pages import BIOS_CURSOR_ADDR, PAGE_SIZE, TEXT_PAGE_ADDR, page_dump
from .slots import die_with_parent

BIOS_IMAGE = "/usr/share/bochs/BIOS-bochs-latest"
VGA_BIOS_IMAGE = "/usr/share/bochs/VGABIOS-lgpl-latest"
# The guest's speed, instructions per second of guest time. Bochs times
# its devices (a floppy sector takes 11 ms) in instructions at this rate,
# while the PC's clock follows the host's (sync=realtime). Debian's
# bochs-bin, built with the debugger, runs about 20 million instructions a
# second on these machines: at 50 million a floppy sector took 2.5 times
# as long as on a real drive and a boot took 10-14 s. At 10 million the
# host keeps up (the clock holds the guest back), the drives keep their
# real speed and a boot takes about 2.5 s. On a loaded host the guest is
# slower either way; every wait polls. $ROWKEEP_BOCHS_IPS sets another rate.
IPS = int(os.environ.get("ROWKEEP_BOCHS_IPS", "10000000"))

_CONFIG = """\
megs: {memory_mb}
romimage: file={bios}, options=fastboot
vgaromimage: file={vga_bios}
cpu: count=1, ips={ips}, reset_on_triple_fault=1
floppya: 1_44={a}, status=inserted
floppyb: 1_44={b}, status=inserted
{hard_disk}boot: floppy
clock: sync=realtime, time0=local
parport1: enabled=1, file={lpt1}
mouse: enabled=0
speaker: enabled=0
sound: driver=dummy
panic: action=fatal
info: action=ignore
log: {log}
display_library: term
"""
_HARD_DISK = ("ata0: enabled=1, ioaddr1=0x1f0, ioaddr2=0x3f0, irq=14\n"
              "ata0-master: type=disk, mode=flat, path={path}, cylinders={cylinders}, heads={heads}, "
              "spt={spt}, translation=none\n")


def _xterm_keys():
    """QEMU key names and what an xterm sends for them."""
    keys = {"spc": b" ", "ret": b"\n", "esc": b"\x1b", "tab": b"\t",
            "dot": b".", "comma": b",", "slash": b"/", "backslash": b"\\", "minus": b"-",
            "equal": b"=", "semicolon": b";", "apostrophe": b"'", "grave_accent": b"`",
            "bracket_left": b"[", "bracket_right": b"]",
            "shift-semicolon": b":", "shift-dot": b">", "shift-comma": b"<", "shift-slash": b"?",
            "shift-minus": b"_", "shift-equal": b"+", "shift-apostrophe": b'"',
            "up": b"\x1bOA", "down": b"\x1bOB", "right": b"\x1bOC", "left": b"\x1bOD",
            "home": b"\x1bOH", "end": b"\x1bOF", "insert": b"\x1b[2~",
            "pgup": b"\x1b[5~", "pgdn": b"\x1b[6~"}
    for n, final in enumerate(b"PQRS", 1):
        keys["f%d" % n] = b"\x1bO" + bytes([final])
    for n, code in zip(range(5, 13), (15, 17, 18, 19, 20, 21, 23, 24)):
        keys["f%d" % n] = b"\x1b[%d~" % code
    for digit in b"0123456789":
        keys[chr(digit)] = bytes([digit])
    for digit, shifted in zip(b"1234567890", b"!@#$%^&*()"):
        keys["shift-" + chr(digit)] = bytes([shifted])
    for letter in range(ord("a"), ord("z") + 1):
        name = chr(letter)
        keys[name] = bytes([letter])
        keys["shift-" + name] = bytes([letter - 32])
        keys["ctrl-" + name] = bytes([letter & 0x1F])
        # A byte with bit 7 set is the Alt form of the byte without it; ESC
        # then the letter would arrive as two keys.
        keys["alt-" + name] = bytes([letter | 0x80])
    # Ctrl-J and Ctrl-M are Enter and Delete on this display; Ctrl-I is Tab.
    for name in ("ctrl-i", "ctrl-j", "ctrl-m"):
        del keys[name]
    return keys


KEY_BYTES = _xterm_keys()

INT21_SEGMENT = 0x21 * 4 + 2    # where the segment of INT 21h's vector lies

_PROMPT = re.compile(rb"<bochs:(\d+)> ")
_SCREEN = re.compile(rb'Bochs connected to screen "([^"]+)"')


class BochsError(RuntimeError):
    pass


class BochsMachine(FreeDosPc):
    """FreeDOS in Bochs with A: (boot), B: (data) and optionally C:.

    The arguments are FreeDosPc's. Use it as a context manager.
    """

    # After SIGINT, how long to wait for the prompt before sending it again:
    # a stop request that comes while `c` is still starting is forgotten.
    STOP_RETRY = 0.25
    # A look stops the guest for a few milliseconds: a test that looks over
    # and over leaves it this long to run between two looks.
    LOOK_GAP = 0.02

    def __init__(self, **options):
        super().__init__(**options)
        self._debugger = None
        self._screen_fd = None
        self._changed = threading.Condition()
        self._lock = threading.RLock()
        self._fresh()

    def _fresh(self):
        """What the harness knows of the debugger, as before a boot."""
        with self._changed:
            self._tail = b""            # the debugger's last words, for messages
            self._runs = 0              # `c` commands echoed
            self._prompts = 0           # debugger prompts seen so far
            self._prompts_at_run = 0    # ... when the guest was last let run
            self._stopped = True
            self._unresponsive = False  # it once did not stop: never asked again
            self._last_page = None      # (page, when) of the last look at the screen

    # -- life cycle
    def start(self):
        """Boots; a machine that fails before DOS is up once more."""
        try:
            super().start()
        except (BochsError, AssertionError) as e:
            print("  Bochs did not start (%s); starting it once more" % str(e).splitlines()[0], flush=True)
            super().start()

    def _boot(self):
        self._fresh()
        hard_disk = ""
        if self.hard_disk:
            path = self._path("hd.img")
            cylinders = os.path.getsize(path) // (HD_HEADS * HD_SECTORS * 512)
            hard_disk = _HARD_DISK.format(path=path, cylinders=cylinders, heads=HD_HEADS,
                                          spt=HD_SECTORS)
        with open(self._path("bochsrc"), "w") as f:
            f.write(_CONFIG.format(memory_mb=self.memory_mb, bios=BIOS_IMAGE, vga_bios=VGA_BIOS_IMAGE,
                                   ips=IPS, a=self.a_image, b=self.b_image, hard_disk=hard_disk,
                                   lpt1=self._path("lpt1.bin"), log=self._path("bochs.log")))
        # ESCDELAY: curses takes a lone Esc as a key after that many ms
        # instead of the default second.
        env = dict(os.environ, TERM="xterm", ESCDELAY="25", LC_ALL="C")
        self._stderr = open(self._path("bochs.err"), "w+b")
        self.proc = subprocess.Popen(["bochs-bin", "-q", "-unlock", "-f", self._path("bochsrc")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._stderr, cwd=self.workdir, env=env,
                                     preexec_fn=die_with_parent)
        self._debugger = self.proc.stdin
        threading.Thread(target=self._read_debugger, args=(self.proc,), daemon=True).start()
        self._open_screen()
        # The debugger stops before the first instruction.
        if not self._wait_prompt(0, self.timeout, "the debugger's first prompt"):
            raise BochsError("the debugger gave no first prompt\n" + self.bochs_log())
        self._stopped = True
        self._resume()
        # Until DOS has set its INT 21h vector (the BIOS's lies in its ROM
        # at F000h), nothing of the test has run.
        self.wait_for(lambda: 0 < int.from_bytes(self.read_memory(INT21_SEGMENT, 2), "little") < 0xF000,
                      what="DOS's INT 21h vector")

    def _open_screen(self):
        deadline = time.monotonic() + self.timeout
        while True:
            with open(self._path("bochs.err"), "rb") as f:
                found = _SCREEN.search(f.read())
            if found:
                break
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise BochsError("Bochs named no screen:\n" + self.bochs_log())
            time.sleep(0.02)
        self._screen_fd = os.open(found.group(1), os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self._screen_fd)
        threading.Thread(target=self._read_screen, args=(self._screen_fd,), daemon=True).start()

    def _read_screen(self, fd):
        """Reads and drops what curses draws: it blocks when nobody reads."""
        try:
            while os.read(fd, 65536):
                pass
        except OSError:
            pass

    def _read_debugger(self, proc):
        """Counts the debugger's prompts and the `c` commands it has echoed
        (until that Bochs, proc, is no longer this machine's)."""
        out = proc.stdout
        pending, in_prompt = b"", False
        while True:
            data = out.read1(65536)
            with self._changed:
                if proc is not self.proc:
                    return
                if not data:
                    self._prompts = -1          # gone
                    self._changed.notify_all()
                    return
                self._tail = (self._tail + data)[-4000:]
                pending += data
                while True:
                    if not in_prompt:
                        found = _PROMPT.search(pending)
                        if not found:
                            pending = pending[-32:]
                            break
                        self._prompts += 1
                        in_prompt, pending = True, pending[found.end():]
                    line_end = pending.find(b"\n")
                    if line_end < 0:
                        break
                    if pending[:line_end].strip() == b"c":
                        self._runs += 1
                    in_prompt, pending = False, pending[line_end + 1:]
                self._changed.notify_all()

    def bochs_log(self):
        """The end of Bochs's log and standard error, for messages."""
        text = self._tail.decode(errors="replace") + "\n"
        for name in ("bochs.err", "bochs.log"):
            try:
                with open(self._path(name), "rb") as f:
                    text += f.read()[-3000:].decode(errors="replace")
            except (OSError, TypeError):
                pass
        return text

    emulator_log = bochs_log

    def halt(self):
        """Quit Bochs but keep the disks and LPT1 file readable."""
        with self._lock:
            if self.proc and self.proc.poll() is None and not self._unresponsive:
                try:
                    self._stop()
                    self._debugger.write(b"q\n")
                    self._debugger.flush()
                    self.proc.wait(10)
                except (BochsError, AssertionError, OSError, subprocess.TimeoutExpired):
                    pass
            if self.proc:
                if self.proc.poll() is None:
                    self.proc.kill()
                self.proc.wait()
                self.proc = None
                self._stderr.close()
            if self._screen_fd is not None:
                os.close(self._screen_fd)
                self._screen_fd = None

    def _check_running(self):
        if self.proc is None or self.proc.poll() is not None:
            raise AssertionError("Bochs is not running\n" + self.bochs_log())

    # -- the debugger
    def _wait_prompt(self, after, timeout, what):
        """Waits until more than `after` prompts have come; False on time-out."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while self._prompts >= 0 and self._prompts <= after:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._changed.wait(left)
            if self._prompts < 0:
                raise AssertionError("Bochs ended while waiting for %s\n%s" % (what, self.bochs_log()))
            return True

    def _not_stopping(self):
        """Bochs did not stop: the page of the last look, for the message."""
        self._unresponsive = True
        if self._last_page is None:
            seen = "no page was read before"
        else:
            page, when = self._last_page
            seen = "the last page read, %.1f s before:\n%s" % (time.monotonic() - when, page_dump(page))
        return AssertionError("Bochs does not stop for its debugger; %s\n%s" % (seen, self.bochs_log()))

    def _stop(self):
        """Stops the guest at a debugger prompt."""
        if self._stopped:
            return
        if self._unresponsive:
            raise self._not_stopping()
        deadline = time.monotonic() + self.timeout
        while True:
            # A stray stop (a request that came late) may already have come.
            if self._wait_prompt(self._prompts_at_run, 0, "a stop"):
                break
            self._check_running()
            self.proc.send_signal(signal.SIGINT)
            if self._wait_prompt(self._prompts_at_run, self.STOP_RETRY, "a stop"):
                break
            if time.monotonic() > deadline:
                raise self._not_stopping()
        self._stopped = True

    def _command(self, line):
        """One debugger command while stopped; waits for the next prompt."""
        before = self._prompts
        self._debugger.write(line.encode() + b"\n")
        self._debugger.flush()
        if not self._wait_prompt(before, self.timeout, line):
            raise AssertionError("the debugger did not answer %r\n%s" % (line, self.bochs_log()))

    def _resume(self):
        if not self._stopped:
            return
        with self._changed:
            self._prompts_at_run = self._prompts
            runs = self._runs
        self._debugger.write(b"c\n")
        self._debugger.flush()
        deadline = time.monotonic() + self.timeout
        with self._changed:
            # The echo of `c`: from here on a stop request is not lost...
            while self._runs == runs and self._prompts >= 0:
                if not self._changed.wait(deadline - time.monotonic()):
                    raise AssertionError("the debugger did not take 'c'\n" + self.bochs_log())
        # ... once the guest runs again, a moment later.
        time.sleep(0.005)
        self._stopped = False

    def read_memories(self, *ranges):
        """Bytes of guest memory at linear addresses, [(address, size), ...],
        all read in one stop of the guest."""
        with self._lock:
            self._check_running()
            self._stop()
            try:
                found = []
                for n, (address, size) in enumerate(ranges):
                    path = self._path("mem%d.bin" % n)
                    if os.path.exists(path):
                        os.remove(path)
                    self._command('writemem "%s" 0x%x %d' % (path, address, size))
                    with open(path, "rb") as f:
                        data = f.read()
                    if len(data) != size:
                        raise AssertionError("writemem gave %d bytes at %05X, not %d"
                                             % (len(data), address, size))
                    found.append(data)
                    if (address, size) == (TEXT_PAGE_ADDR, PAGE_SIZE):
                        self._last_page = data, time.monotonic()
                return found
            finally:
                self._resume()

    # -- guest memory
    def read_memory(self, address, size):
        """Bytes of guest memory. The debugger reads linear addresses; under
        JEMM386 they give the same bytes as physical ones for the text page,
        the BIOS data and conventional memory, which it maps one to one."""
        return self.read_memories((address, size))[0]

    def read_linear(self, address, size):
        """Bytes at a linear address as the guest's processor sees them:
        writemem reads through the paging of a V86 memory manager such as
        JEMM386 (the EMS page frame, upper memory)."""
        return self.read_memories((address, size))[0]

    def screen(self):
        """The text page and the BIOS cursor of page 0, from one stop."""
        page, cursor = self.read_memories((TEXT_PAGE_ADDR, PAGE_SIZE), (BIOS_CURSOR_ADDR, 2))
        return page, (cursor[1], cursor[0])

    def send_key(self, name):
        """Type one key, named as QEMU's sendkey names it ('alt-a', 'f1', 'ret', 'shift-t')."""
        try:
            data = KEY_BYTES[name]
        except KeyError:
            raise ValueError("no way to type %r on Bochs's term display" % name) from None
        self._check_running()
        gap = self._last_key + KEY_GAP - time.monotonic()
        if gap > 0:
            time.sleep(gap)
        os.write(self._screen_fd, data)
        self._last_key = time.monotonic()

    def screendump(self, png_path):
        raise NotImplementedError("Bochs's term display gives no picture; see text_page()")
