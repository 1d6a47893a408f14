#!/usr/bin/env python3
"""ROWKEEP.COM resident on FreeDOS, with EMS and without: the rules of its
resident kernel that only other programs, an older BIOS or a moment of
bad timing bring out, one behaviour per check.

- A BIOS without the keyboard intercept (RULETSR K, loaded first, hides
  it from INT 15h AH=C0h): ROWKEEP takes INT 09h instead of INT 15h, and
  Alt-A opens and closes the pop-up over KEYREC again and again, every
  other key reaching KEYREC (the keyboard interrupt ended each time). On
  QEMU's BIOS, which has the intercept, it takes INT 15h and leaves INT
  09h alone, with the same pop-ups.
- Without the intercept, Alt pressed and released alone (no key stored)
  after an Alt-A that lapsed while DOS was busy (BUSY) and was taken back
  out of the keyboard buffer, whose next slot still holds it: nothing
  opens and nothing waits.
- A set-vector call that returns only after a timer tick (RULETSR V, as on
  a busy machine): each handler ROWKEEP hooks is called right after its
  vector is set, and must find its previous handler already there.
- Closing a pop-up commits C:\\SAVED.TXT through DOS (INT 21h AH=68h,
  counted by RULETSR C), once, whether it saved lines or not.
- A plain A typed right after E (RULETSR A puts it into the BIOS buffer
  as the viewer reads E) reaches KEYREC: only the hot key is held at
  going out, and nothing opens again.
- Alt-A pressed while the image is being written back (the swap file on a
  slowed C:, over PATTERN) is held and opens the pop-up once the program
  sleeps; PATTERN never gets it. With EMS nothing is written back.
- CGA graphics mode 4 (VIDMODE 4): Alt-A beeps and opens nothing, the
  picture stays as it was.
- ROWKEEP's wake-up asked over INT 2Fh (as a second start does) when it
  cannot wake (MUXWAKE): while print-screen runs, in graphics mode 4, and
  when the wake-up itself fails because every place it could use holds an
  interrupt handler. The caller gets AX = 0 and every other register as
  it was; the next Alt-A opens the pop-up (not the second start's box).
- The clock runs through long disk transfers (DISKCLK): ROWKEEP's INT 13h
  hook calls the disk BIOS with the caller's interrupt flag (RULETSR D,
  loaded first, stands for the BIOS and sees it), so timer ticks still
  come while a transfer runs, also under a BIOS that waits for its disk
  with the flags it is given. (SeaBIOS and Bochs's BIOS enable interrupts
  while they wait whatever they are given, so DISKCLK's own count of the
  ticks during its calls does not tell.)
"""

import os
import re
import struct

from checks import run_checks
from figures import image_symbol
from guest import expect_file, program_block, rowkeep_kernel, vector
from harness.pages import page_dump, page_row_text
from machines import MODES, arguments, machine
from popup_driver import HIGHLIGHT, attr, expect_restored, Popup, shows, standard_popup
from probes import KEYREC_CURSOR, wait_keyrec, wait_pattern, wait_vidmode
from prompt import wait_prompt


args = arguments()

OWN_PROGRAMS = ["RULETSR.COM", "MUXWAKE.COM", "DISKCLK.COM", "VIDMODE.COM", "PATTERN.COM", "BUSY.COM"]
SPEAKER_FILE = "speaker.wav"


def rules_machine(mode, autorun, speaker=False, **options):
    files = {name: os.path.join(args.dos, name) for name in OWN_PROGRAMS}
    qemu_args = list(options.pop("qemu_args", []))
    if speaker:
        qemu_args += ["-audiodev", "wav,id=speaker,path=" + SPEAKER_FILE,
                      "-machine", "pcspk-audiodev=speaker"]
    return machine(args, mode, autorun, files=files, qemu_args=qemu_args, **options)


# ------------------------------------------------------- the kernel's state

RESIDENT = 0x01
GOING_OUT = 0x08


class Kernel:
    """The resident kernel's bytes, found once in the memory chain."""

    def __init__(self, dos):
        self.dos, self.segment = dos, rowkeep_kernel(dos)

    def byte(self, symbol):
        return self.dos.read_linear(self.segment * 16 + image_symbol(args, symbol), 1)[0]

    def wait_asleep(self):
        """Asleep (installed, nothing else) with no hot key pending."""
        self.dos.wait_for(lambda: self.byte("KernelState") == RESIDENT, what="ROWKEEP asleep")
        pending = self.byte("KernelPending")
        if pending:
            raise AssertionError("ROWKEEP asleep with a hot key pending (%d ticks left)" % pending)


# ------------------------------------------ a BIOS without the intercept

# name, the batch lines before ROWKEEP, the keyboard vector ROWKEEP must
# take and the one it must leave alone
KEYBOARD_PATHS = [
    ("no keyboard intercept", ["RULETSR K"], 0x09, 0x15),
    # QEMU's BIOS has it (feature byte 1 74h; bytes 4 and 6, 01h and 40h,
    # have bit 4 clear: a byte read one off finds no intercept)
    ("the BIOS's keyboard intercept", [], 0x15, 0x09),
]


def keyboard_path(mode, before_start, taken, untouched):
    def check():
        with rules_machine(mode, before_start + ["ROWKEEP", "KEYREC"]) as dos:
            before = wait_keyrec(dos)
            kernel = Kernel(dos)
            if vector(dos, taken)[0] != kernel.segment or vector(dos, untouched)[0] == kernel.segment:
                raise AssertionError("ROWKEEP took INT %02Xh %04X:%04X and INT %02Xh %04X:%04X (its segment %04X); "
                                     "it must take INT %02Xh alone"
                                     % ((taken,) + vector(dos, taken) + (untouched,) + vector(dos, untouched)
                                        + (kernel.segment, taken)))
            keys = []
            for key in ["q", "w", "z"]:
                standard_popup(dos, before, KEYREC_CURSOR)
                kernel.wait_asleep()
                dos.send_key(key)
                keys.append(key)
                before = wait_keyrec(dos, keys)
    return check


SHIFT_FLAGS = 0x417
ALT_HELD = 0x08
ALT_A = 0x1E00


def next_slot(dos):
    """The word in the slot of the BIOS keyboard buffer where the next key
    goes (0040:001C names it), and whether the buffer is empty."""
    data = dos.read_memory(0x400, 0x40)
    head, tail = struct.unpack("<HH", data[0x1A:0x1E])
    return struct.unpack("<H", data[tail:tail + 2])[0], head == tail


def alt_alone(mode):
    """INT 09h's path (RULETSR K): an Alt-A pressed while BUSY holds DOS
    lapses, taken back out of the keyboard buffer, whose next slot still
    holds it. Alt pressed and released alone over KEYREC afterwards stores
    no key: it asks for nothing (the kernel asleep, no hot key waiting, no
    pop-up), KEYREC gets no key, and the next keys go on as ever."""
    def check():
        with rules_machine(mode, ["RULETSR K", "ROWKEEP", "BUSY", "KEYREC"]) as dos:
            dos.wait_for_text("BUSY")
            kernel = Kernel(dos)
            if vector(dos, 0x09)[0] != kernel.segment:
                raise AssertionError("ROWKEEP did not take INT 09h")
            dos.send_key("alt-a")

            def lapsed():
                page = dos.text_page()
                if shows(page, b"IDLE"):
                    raise AssertionError("BUSY's 180 ticks ended before the Alt-A lapsed")
                return (next_slot(dos) == (ALT_A, True) and kernel.byte("KernelPending") == 0
                        and kernel.byte("KernelState") == RESIDENT)
            dos.wait_for(lapsed, what="the Alt-A taken out of the keyboard buffer and lapsed while BUSY runs")
            keyrec = wait_keyrec(dos)
            if next_slot(dos) != (ALT_A, True):
                raise AssertionError("the keyboard buffer's next slot holds %04X, not the Alt-A taken out"
                                     % next_slot(dos)[0])
            for down in (True, False):
                dos.key_event("alt", down)
                dos.wait_for(lambda: bool(dos.read_memory(SHIFT_FLAGS, 1)[0] & ALT_HELD) == down,
                             what="Alt %s in the BIOS's shift flags" % ("held" if down else "released"))
            state, pending = kernel.byte("KernelState"), kernel.byte("KernelPending")
            if state != RESIDENT or pending or attr(dos.text_page(), 0, 0) == HIGHLIGHT:
                raise AssertionError("Alt alone after the Alt-A taken out asked for the pop-up: the kernel's "
                                     "state %02X, %d ticks of a hot key's wait left\n%s"
                                     % (state, pending, page_dump(dos.text_page())))
            dos.send_key("q")
            keyrec = wait_keyrec(dos, ["q"])
            Popup(dos, keyrec, KEYREC_CURSOR).open().close()
            kernel.wait_asleep()
            dos.send_key("w")
            wait_keyrec(dos, ["q", "w"])
    return check


# --------------------------------------- a set-vector call that takes a tick

def slow_vectors(mode):
    def check():
        with rules_machine(mode, ["RULETSR V", "ROWKEEP", "KEYREC"]) as dos:
            before = wait_keyrec(dos)
            Popup(dos, before, KEYREC_CURSOR).open().close()
            Kernel(dos).wait_asleep()
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
    return check


# ------------------------------------------------------ the commit counted

COMMIT_COUNT = 0x103    # RULETSR C's counter, in its segment


def commits(mode):
    def check():
        with rules_machine(mode, ["RULETSR C", "ROWKEEP", "KEYREC"]) as dos:
            before = wait_keyrec(dos)
            counter = program_block(dos, "RULETSR")[0] * 16 + COMMIT_COUNT
            count = lambda: struct.unpack("<H", dos.read_memory(counter, 2))[0]
            at_start = count()
            popup = Popup(dos, before, KEYREC_CURSOR).open()
            popup.down(2)
            popup.tag()
            popup.close()
            expect_file(dos, "SAVED.TXT", popup.saved())
            Kernel(dos).wait_asleep()
            if count() != at_start + 1:
                raise AssertionError("closing a pop-up that saved a line committed %d times (expected once)"
                                     % (count() - at_start))
            Popup(dos, before, KEYREC_CURSOR).open().close()     # the file is opened at every close
            Kernel(dos).wait_asleep()
            if count() != at_start + 2:
                raise AssertionError("the next close committed %d times (expected once)" % (count() - at_start - 1))
    return check


# ------------------------------------------------- a plain A right after E

def plain_a_after_e(mode):
    def check():
        with rules_machine(mode, ["RULETSR A", "ROWKEEP", "KEYREC"]) as dos:
            before = wait_keyrec(dos)
            kernel = Kernel(dos)
            Popup(dos, before, KEYREC_CURSOR).open()
            dos.send_key("e")               # RULETSR types the a behind it
            wait_keyrec(dos, [0x1E61])
            kernel.wait_asleep()
            if attr(dos.text_page(), 0, 0) == HIGHLIGHT:
                raise AssertionError("the pop-up opened again after E and a plain A")
            dos.send_key("q")
            wait_keyrec(dos, [0x1E61, "q"])
    return check


# ------------------------------------------- Alt-A during the write-back

SLOW_DISK = 1536        # bytes per second: the write-back takes seconds


def alt_a_during_write_back(mode):
    def check():
        with rules_machine(mode, ["C:", "B:\\ROWKEEP", "B:\\PATTERN"]) as dos:
            before = wait_pattern(dos, 0)
            cursor = dos.cursor()
            kernel = Kernel(dos)
            popup = Popup(dos, before, cursor).open()
            popup.tag()
            dos.throttle(SLOW_DISK)
            dos.send_key("e")
            dos.wait_for(lambda: kernel.byte("KernelState") & GOING_OUT, what="ROWKEEP going out")
            dos.send_key("alt-a")
            if not kernel.byte("KernelState") & GOING_OUT:
                raise AssertionError("the write-back was over before Alt-A: the disk was not slow enough")
            # The held Alt-A opens the pop-up again, once (the first one's row
            # cursor was on row 2 after the tag).
            dos.wait_for_page(lambda p: attr(p, 0, 0) == HIGHLIGHT and attr(p, 1, 0) == attr(before, 1, 0),
                              what="the pop-up for the Alt-A held while the image was written back")
            dos.throttle(0)
            dos.send_key("e")
            expect_restored(dos, before, cursor, "after the second pop-up")
            kernel.wait_asleep()
            dos.send_key("spc")             # PATTERN's first key: no Alt-A came before it
            wait_pattern(dos, 1)
    return check


# ---------------------------------------------------------- CGA graphics

CGA = 0xB8000
CGA_BYTES = 16384


def wait_cga(dos, keys=()):
    return wait_vidmode(dos, 4, CGA, CGA_BYTES, 80, keys)


def speaker_bytes(dos):
    """The samples QEMU has written for the PC speaker, which it writes only
    while the speaker sounds."""
    try:
        return max(0, os.path.getsize(dos._path(SPEAKER_FILE)) - 44)
    except FileNotFoundError:
        return 0


def cga_graphics(mode):
    def check():
        with rules_machine(mode, ["ROWKEEP", "VIDMODE 4", "echo GRAPHICS DONE"], speaker=True) as dos:
            wait_cga(dos)
            kernel = Kernel(dos)
            if dos.read_memory(0x449, 1)[0] != 4:
                raise AssertionError("VIDMODE 4 left video mode %02Xh" % dos.read_memory(0x449, 1)[0])
            for presses in range(2):
                silent = speaker_bytes(dos)
                dos.send_key("alt-a")
                # A beep lasts three ticks, some 9,000 samples at 48 kHz.
                dos.wait_for(lambda: speaker_bytes(dos) > silent + 2000, what="the beep for Alt-A in mode 4")
                dos.wait_for(lambda: kernel.byte("KernelBeep") == 0, what="the beep's end")
                kernel.wait_asleep()
                wait_cga(dos)
            dos.send_key("q")
            wait_cga(dos, [0x1071])
            dos.send_key("esc")
            dos.wait_for_text("GRAPHICS DONE")
            page, cursor = wait_prompt(dos)
            Popup(dos, page, cursor).open().close()
    return check


# ------------------------------------------ a multiplex wake-up refused

_ANSWER = re.compile(rb"C000:00FE AX=[0-9A-F]{4} BX=[0-9A-F]{4} CX=[0-9A-F]{4} DX=[0-9A-F]{4} SI=[0-9A-F]{4} "
                     rb"DI=[0-9A-F]{4} BP=[0-9A-F]{4} DS\+[0-9A-F]{4} ES\+[0-9A-F]{4} CF=[01]")
REFUSED = b"C000:00FE AX=0000 BX=1111 CX=2222 DX=00FE SI=3333 DI=4444 BP=5555 DS+0000 ES+0000 CF=0"
ALREADY = b"ROWKEEP is already installed"

# letter, the moment
MUX_MOMENTS = [
    ("P", "while print-screen runs"),
    ("G", "in graphics mode 4"),
    ("F", "when no place is safe to wake in"),
]


def mux_refused(mode, letter):
    def check():
        with rules_machine(mode, ["ROWKEEP", "MUXWAKE %s >C:\\WAKE.TXT" % letter, "echo ASKED"]) as dos:
            dos.wait_for_text("ASKED")
            answer = dos.wait_for(lambda: _ANSWER.search(dos.read_c("WAKE.TXT") or b""), what="C:\\WAKE.TXT")
            if answer.group(0) != REFUSED:
                raise AssertionError("the wake-up asked for and refused answered\n  %s\nexpected\n  %s"
                                     % (answer.group(0).decode(), REFUSED.decode()))
            page, cursor = wait_prompt(dos)
            kernel = Kernel(dos)
            kernel.wait_asleep()
            dos.send_key("alt-a")
            page_now = dos.wait_for_page(lambda p: attr(p, 0, 0) == HIGHLIGHT or
                                         any(ALREADY in page_row_text(p, r) for r in range(25)),
                                         what="the pop-up after the refused wake-up")
            if attr(page_now, 0, 0) != HIGHLIGHT:
                raise AssertionError("Alt-A after the refused wake-up was taken for a second start")
            Popup(dos, page, cursor).close()
    return check


# ----------------------------------------- the clock through disk transfers

_CLOCK = re.compile(rb"DISKCLK TICKS ([0-9A-F]{4}) IN CALLS ([0-9A-F]{4}) CALLS ([0-9A-F]{4})")


# RULETSR D's counters, two words in its segment: all INT 13h calls, then
# those that came with interrupts disabled.
DISK_CALLS = 0x105


def disk_clock(mode):
    def check():
        with rules_machine(mode, ["DISKCLK >C:\\ALONE.TXT", "RULETSR D", "ROWKEEP", "DISKCLK >C:\\UNDER.TXT",
                                  "echo CLOCKED"]) as dos:
            dos.wait_for_text("CLOCKED")
            found = {}
            for name in ["ALONE", "UNDER"]:
                m = dos.wait_for(lambda: _CLOCK.search(dos.read_c(name + ".TXT") or b""),
                                 what="C:\\%s.TXT" % name)
                found[name] = tuple(int(g, 16) for g in m.groups())
            print("  %s: ticks, of them in INT 13h calls, calls: alone %s, under ROWKEEP %s"
                  % (mode, found["ALONE"], found["UNDER"]), flush=True)
            ticks, inside, calls = found["UNDER"]
            below = program_block(dos, "RULETSR")[0] * 16
            reached, masked = struct.unpack("<HH", dos.read_memory(below + DISK_CALLS, 4))
            print("  %s: %d INT 13h calls reached the BIOS through ROWKEEP, %d with interrupts disabled"
                  % (mode, reached, masked), flush=True)
            # DISKCLK's calls all came with interrupts enabled: as many calls
            # as it made reached the BIOS with them enabled. (DOS's own calls
            # come too, some with them disabled; how many of DISKCLK's fit in
            # its 36 ticks depends on the host's load, theirs does not.)
            if reached < calls or reached - masked < calls:
                raise AssertionError("of DISKCLK's %d INT 13h calls, made with interrupts enabled, %d reached the "
                                     "BIOS through ROWKEEP's hook, %d of all %d with interrupts disabled"
                                     % (calls, min(reached, calls), masked, reached))
            if inside * 2 < ticks:
                raise AssertionError("under ROWKEEP only %d of %d ticks came during the disk transfers "
                                     "(alone: %d of %d)" % (inside, ticks, found["ALONE"][1], found["ALONE"][0]))
    return check


checks = []
for m in MODES:
    checks += [("Alt-A with %s on %s" % (name, m), keyboard_path(m, lines, taken, untouched))
               for name, lines, taken, untouched in KEYBOARD_PATHS]
    checks += [("Alt alone after an Alt-A taken back out of the keyboard buffer, no keyboard intercept, on %s" % m,
                alt_alone(m)),
               ("handlers hooked through a slow set-vector call on %s" % m, slow_vectors(m)),
               ("C:\\SAVED.TXT committed on %s" % m, commits(m)),
               ("a plain A right after E on %s" % m, plain_a_after_e(m)),
               ("Alt-A in graphics mode 4 on %s" % m, cga_graphics(m)),
               ("the clock through disk transfers on %s" % m, disk_clock(m))]
    checks += [("a multiplex wake-up %s on %s" % (what, m), mux_refused(m, letter))
               for letter, what in MUX_MOMENTS]
# With EMS nothing is written back (the image stays in its pages), and
# XMS's move back does not go at a disk's pace that a test can slow down.
checks += [("Alt-A while the image is written back on %s" % m, alt_a_during_write_back(m))
           for m in MODES if m.store == "swap file"]

run_checks(checks, parallel=8)
