#!/usr/bin/env python3
"""No program ever reads Alt-A from the keyboard buffer while ROWKEEP is
resident, not while a wake-up is slow to bring the program in from a
floppy.

ROWKEEP keeps its swap file on the floppy B:, TICKTSR (INT 08h, 09h, 28h,
2Fh) is loaded after it, and DOS copies a file of 3 MB on C:; meanwhile the
test presses Alt-A every few tenths of a second and looks on in between.
No two looks at the machine a timer tick apart (the screen, the kernel's
state and the BIOS keyboard buffer, each from one moment) may find an Alt-A
left in the buffer while ROWKEEP is not awake: the presses made while it
comes in or goes back to its store are held by the kernel, not queued.
One pressed while it is awake is a key for the viewer (the sleep takes out
any the viewer did not read), so a pop-up may open with one queued. Each
pop-up is closed with E, Alt-A pressed on while it goes back to its store
(held: it opens again). Once the copy is done, KEYREC starts: it must get
no key but the test's Q.

- On Bochs (its own BIOS, the floppy at a real drive's pace) with EMS, all
  of it taken by EMSHOLD so that the swap file it is, and LBACACHE caching
  the floppies: three runs.
- On QEMU without EMS, B: slowed down to a floppy's pace.

And a slow wake-up that is refused: the swap file replaced behind ROWKEEP's
back by a shorter one (20 KB, less than the image), so that every wake-up
at PAUSE (free memory: the image would run in a block of its own) reads it
all, slowly, and then gives up with two short tones. Alt-A pressed every
few tenths of a second meanwhile: no pop-up opens, and PAUSE, which any
key ends, gets none of the presses. Without EMS, on QEMU (the swap file on
C:, slowed down).
"""

import os
import time

from checks import run_checks
from figures import image_symbol
from guest import rowkeep_kernel
from harness.pacing import POLL
from harness.pages import BIOS_TICKS_ADDR, PAGE_SIZE, TEXT_PAGE_ADDR, page_dump
from machines import BOCHS_EMS, PLAIN, arguments, machine
from popup_driver import HIGHLIGHT, attr, shows
from probes import wait_keyrec

args = arguments()
BIG = bytes((i * 7 + i // 4099) & 0xFF for i in range(3 * 1024 * 1024))
RUNS_ON_BOCHS = 3
FLOPPY_PACE = 24 * 1024         # bytes a second, on QEMU
ALT_A = 0x1E00
RESIDENT = 0x01
AWAKE = 0x02


def keyboard_buffer(data):
    """The BIOS keyboard buffer's keys, from its head to its tail, in the
    BIOS data (0040:0000, 256 bytes)."""
    head, tail = int.from_bytes(data[0x1A:0x1C], "little"), int.from_bytes(data[0x1C:0x1E], "little")
    start, end = int.from_bytes(data[0x80:0x82], "little") or 0x1E, int.from_bytes(data[0x82:0x84], "little") or 0x3E
    keys = []
    while head != tail and len(keys) < 32:
        keys.append(int.from_bytes(data[head:head + 2], "little"))
        head = head + 2 if head + 2 < end else start
    return keys


def keyboard_said(dos):
    """The BIOS's keyboard state, for messages: its shift flags (a release
    lost on the way leaves Alt down) and the keys queued."""
    data = dos.read_memory(0x400, 0x100)
    return "shift flags %02X %02X, keys queued: %s" % (data[0x17], data[0x18],
                                                        " ".join("%04X" % k for k in keyboard_buffer(data)))


def kernel_byte(dos, symbol, kernel=None):
    """A byte of the resident kernel; `kernel`: its segment, when known
    (finding it reads the whole memory chain, slow on Bochs)."""
    return dos.read_memory((kernel or rowkeep_kernel(dos)) * 16 + image_symbol(args, symbol), 1)[0]


class Looks:
    """Looks at the machine with ROWKEEP resident: each gives the text page,
    the kernel's state and the Alt-A keys in the BIOS keyboard buffer from
    one moment. Fails when Alt-A was left there while ROWKEEP was not
    awake, at two looks with a timer tick between them: a look stops the
    guest anywhere, also in the few instructions, interrupts off, between
    the sleep's new state and its taking a key typed while awake out of
    the buffer (or the BIOS storing a key and the kernel taking it back),
    which a tick cannot break into. Between two presses it looks on, so
    that a key left for a moment is seen too. Counts the presses."""

    def __init__(self, dos, kernel):
        self.dos, self.state_at = dos, kernel * 16 + image_symbol(args, "KernelState")
        self.presses = 0
        self.left_at = None             # the tick count of a look that found Alt-A left

    def look(self):
        page, bios, state = self.dos.read_memories((TEXT_PAGE_ADDR, PAGE_SIZE), (0x400, 0x100),
                                                   (self.state_at, 1))
        queued = keyboard_buffer(bios).count(ALT_A)
        ticks = int.from_bytes(bios[BIOS_TICKS_ADDR - 0x400:][:4], "little")
        if not queued or state[0] & AWAKE:
            self.left_at = None
        elif self.left_at is None:
            self.left_at = ticks
        elif ticks != self.left_at:
            raise AssertionError("%d Alt-A keys left in the BIOS keyboard buffer while ROWKEEP was not awake "
                                 "(state %02X; %d presses so far); the screen:\n%s"
                                 % (queued, state[0], self.presses, page_dump(page)))
        return page, state[0], queued

    def press(self):
        self.dos.send_key("alt-a")
        self.presses += 1

    def look_on(self, seconds):
        """Looks for that long (host time)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.look()
            time.sleep(POLL)


def slow_wake(mode, run=None):
    def check():
        files = {name: os.path.join(args.dos, name) for name in ("TICKTSR.COM", "EMSHOLD.COM")}
        before = ["LBACACHE FLOP", "EMSHOLD /A"] if mode.ems else []
        autorun = before + ["ROWKEEP", "TICKTSR", "COPY C:\\BIG.DAT C:\\COPY.DAT", "ECHO COPIED", "KEYREC"]
        with machine(args, mode, autorun, files=files, c_files={"BIG.DAT": BIG}, hd_size_mb=32) as dos:
            dos.wait_for_text("TICKTSR RESIDENT")
            kernel = rowkeep_kernel(dos)
            if mode.pc is not BOCHS_EMS.pc:
                dos.throttle(FLOPPY_PACE, "B")
            looks, opened, clock = Looks(dos, kernel), 0, dos.clock()
            keyrec = None
            for_viewer = 0                  # Alt-A queued as a pop-up opened
            while True:
                page, _, queued = looks.look()
                if attr(page, 0, 0) == HIGHLIGHT:
                    for_viewer += queued
                    opened += 1
                    dos.send_key("e")
                    # Alt-A on while it goes back to its store (held by the
                    # kernel: it opens the pop-up again at once). The row
                    # cursor back after the screen was seen put back is that
                    # next pop-up, which the outer loop closes (on a loaded
                    # host the looks at the state may all miss the moment it
                    # slept; the put-back screen stays for seconds, while the
                    # slowed floppy takes the image and brings it back).
                    # On a loaded host a key can be lost: E again while
                    # the pop-up stays up untouched.
                    closing, put_back, again = dos.clock(), False, dos.clock()
                    while True:
                        page, state, _ = looks.look()
                        if not state & AWAKE:
                            break
                        if closing.expired(60):
                            raise AssertionError("pop-up %d did not close (state %02X, first cell's attribute %02X; "
                                                 "%s); the screen:\n%s" % (opened, state, attr(page, 0, 0),
                                                                             keyboard_said(dos), page_dump(page)))
                        if attr(page, 0, 0) != HIGHLIGHT:
                            put_back = True
                        elif put_back:
                            break
                        elif again.expired(10):
                            dos.send_key("e")
                            again = dos.clock()
                        looks.look_on(0.3)
                        looks.press()
                    continue
                if keyrec is None and shows(page, b"KEYS 000:"):
                    keyrec = looks.presses      # KEYREC runs: the last presses
                if keyrec is not None and looks.presses >= keyrec + 3:
                    break
                if clock.expired(600):
                    raise AssertionError("the copy did not end in 600 s")
                looks.press()
                looks.look_on(0.3)
            # The last presses may still open a pop-up over KEYREC: on until
            # two looks a second apart find it asleep with nothing waiting
            # (the state read on both sides of the wait: a wake-up may run
            # between two reads).
            quiet, settling = 0, dos.clock()
            while quiet < 2:
                if settling.expired(dos.timeout):
                    raise AssertionError("ROWKEEP did not settle asleep with nothing waiting after the presses "
                                         "(state %02X, %d ticks of a wait left)\n%s"
                                         % (kernel_byte(dos, "KernelState", kernel),
                                            kernel_byte(dos, "KernelPending", kernel), page_dump(dos.text_page())))
                page, state, queued = looks.look()
                if attr(page, 0, 0) == HIGHLIGHT:
                    for_viewer += queued
                    opened += 1
                    dos.send_key("e")
                    closing = dos.clock()
                    while looks.look()[1] & AWAKE:
                        if closing.expired(60):
                            raise AssertionError("pop-up %d did not close (%s)" % (opened, keyboard_said(dos)))
                        looks.look_on(0.2)
                    quiet = 0
                elif state == RESIDENT and kernel_byte(dos, "KernelPending", kernel) == 0:
                    page, state, _ = looks.look()
                    quiet = quiet + 1 if state == RESIDENT and attr(page, 0, 0) != HIGHLIGHT else 0
                else:
                    quiet = 0
                looks.look_on(1)
            dos.wait_for(lambda: dos.read_c("COPY.DAT") == BIG, what="C:\\COPY.DAT as C:\\BIG.DAT")
            wait_keyrec(dos)                # no key reached KEYREC
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
            print("  %s%s: %d presses, %d pop-ups (%d Alt-A typed while one was open, the viewer's), "
                  "none left for the program" % (mode, "" if run is None else " (run %d)" % run,
                                                 looks.presses, opened, for_viewer), flush=True)
    return check


PART = bytes(range(256)) * 80           # 20 KB: a swap file too short for the image
REFUSED_PACE = 2 * 1024


def slow_refusal(mode):
    def check():
        # On C:, whose slowed reads QEMU serves while the guest runs on (a
        # slowed floppy stops the whole guest until its transfer is done).
        autorun = ["C:", "B:\\ROWKEEP", "ATTRIB -H C:\\MOLDEX.SWP", "COPY B:\\PART.SWP C:\\MOLDEX.SWP",
                   "PAUSE", "ECHO PAUSE ENDED"]
        with machine(args, mode, autorun, files={"PART.SWP": PART}, c_files={}) as dos:
            dos.wait_for_text("Press any key")
            dos.throttle(REFUSED_PACE)
            kernel = rowkeep_kernel(dos)
            pressing = dos.clock()
            presses, refusals = 0, 0
            while not pressing.expired(8):
                dos.send_key("alt-a")
                presses += 1
                time.sleep(0.3)
                if attr(dos.text_page(), 0, 0) == HIGHLIGHT:
                    raise AssertionError("the pop-up opened without its image")
                # The refusal's two tones still playing (bits left of 0x24).
                if kernel_byte(dos, "KernelBeep", kernel) in (0x24, 0x12, 0x09):
                    refusals += 1
            if not refusals:
                raise AssertionError("no wake-up was refused while Alt-A was pressed")
            dos.wait_for(lambda: kernel_byte(dos, "KernelState") == RESIDENT
                         and kernel_byte(dos, "KernelPending") == 0, what="ROWKEEP asleep, no Alt-A waiting")
            dos.throttle(0)
            time.sleep(1)
            if shows(dos.text_page(), b"PAUSE ENDED"):
                raise AssertionError("an Alt-A pressed during the refused wake-ups ended PAUSE")
            dos.send_key("spc")
            dos.wait_for_text("PAUSE ENDED")
            print("  %s: %d presses over refused wake-ups (the refusal's sign seen %d times), none left for PAUSE"
                  % (mode, presses, refusals), flush=True)
    return check


checks = [("Alt-A during a COPY, swap file on a floppy, on %s (run %d)" % (BOCHS_EMS, r), slow_wake(BOCHS_EMS, r))
          for r in range(1, RUNS_ON_BOCHS + 1)]
checks += [("Alt-A during a COPY, swap file on a slowed floppy, on %s" % PLAIN, slow_wake(PLAIN))]
checks += [("Alt-A over slow refused wake-ups on %s" % PLAIN, slow_refusal(PLAIN))]
run_checks(checks, parallel=4)
