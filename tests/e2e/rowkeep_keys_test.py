#!/usr/bin/env python3
"""ROWKEEP.COM resident on FreeDOS: the hot key, the screen modes, the
multiplex call, the end after a report and the store's failures, with EMS
and without, on QEMU; an image that cannot be kept at a sleep on Bochs too.

- An error over a later program: after the printer report over KEYREC,
  started after ROWKEEP, the viewer goes on and E closes it; KEYREC goes
  on and exits; the shell runs FREEMEM (memory as while ROWKEEP slept, its
  store kept) and KEYREC again, where Alt-A opens the pop-up: ROWKEEP is
  resident and awake, never dormant.
- Alt-A opens the pop-up with any lock key on and with Ctrl or Shift held;
  Ctrl-A and plain A reach the program.
- Text mode 7 (VIDMODE 7): the pop-up on the monochrome page at B000:0000,
  that page and the cursor exactly as before after it, no beep.
- A graphics mode (VIDMODE 13): Alt-A beeps (880 Hz from the PC speaker,
  recorded to a wav file) and opens nothing; the program's picture and
  keys go on unharmed.
- INT 2Fh with AX = C000h and another DX, or another AX, reaches the
  handler ROWKEEP found (FreeDOS's own, or MUXPROBE's hooked before it):
  every register comes back as without ROWKEEP.
- An Alt-A while the pop-up is open goes to the viewer only. One right
  after E, while the program goes back to its store (over PATTERN, which
  holds all memory, with the swap file on a C: slowed down so that this
  takes more than 18 ticks), is held until the program sleeps, then opens
  the pop-up once. Neither reaches the foreground program.
- An Alt-A while DOS stays busy (BUSY) lapses after its 18 ticks with a
  short 220 Hz beep; the next one opens.
- The signs: X refused over KEYREC (started after ROWKEEP) gives the low
  220 Hz beep; without EMS, with the swap file deleted behind ROWKEEP's
  back, Alt-A over KEYREC is refused with two short 440 Hz tones, and
  KEYREC gets none of the presses. The swap file cut to 20 KB by hand,
  or by its last byte alone (CUTFILE), over PATTERN (all memory its own,
  so the wake-up would borrow its bytes): refused with the two tones too,
  PATTERN's memory and screen and the file intact (the write to the
  file's second slot would have lengthened it, and the image read then
  brought in bytes nobody wrote).
- The swap file's floppy write-protected after the start (on Bochs, which
  cannot protect a disk once it runs, RULETSR W refuses B:'s writes in the
  disk BIOS), a pop-up woken at the prompt or at a batch file's PAUSE (from
  DOS's idle call, inside DOS) or over DOSNEST /C (at the end of a DOS
  call): the image cannot go back at the sleep, and ROWKEEP is dormant
  (never wakes again), while the machine works on: the memory chain as
  before, the shell or the batch file runs its next command. Alt-A reaches
  KEYREC, ROWKEEP /U says that it cannot wake, and a second start installs
  a copy whose Alt-A opens. On QEMU and Bochs, the prompt also on FreeDOS
  1.3 as installed.
- The swap file's drive full at installation (C: filled by FILLC, room left
  for the directory entry only): run-time error 5 alone (no banner),
  memory and every interrupt vector as before, no swap file. Full after installation: the
  pop-ups still open and close exactly.

Rows and columns are 0-based here, as in the harness.
"""

import os
import re
import struct
import subprocess
import time

from checks import run_checks
from figures import image_symbol
from guest import chain_text, hand_over_word, memory_blocks, merged, rowkeep_kernel
from harness.bochs import BochsMachine
from harness.pacing import POLL
from harness.pages import PAGE_SIZE, page_row_text
from machines import BOCHS_PLAIN, EMS, INSTALLED, MODES, PLAIN, arguments, machine
from popup_driver import HIGHLIGHT, attr, expect_restored, Popup, shows
from probes import KEYREC_CURSOR, wait_keyrec, wait_pattern, wait_vidmode
from prompt import type_line, wait_pause, wait_prompt, wait_still


args = arguments()

OWN_PROGRAMS = ["VIDMODE.COM", "MUXPROBE.COM", "BUSY.COM", "FILLC.COM", "EMSHOLD.COM", "PATTERN.COM",
                "DOSNEST.COM", "RULETSR.COM"]
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")
SWAP_NAME = "MOLDEX.SWP"
SPEAKER_FILE = "speaker.wav"


def keys_machine(mode, autorun, files=None, speaker=False, **options):
    """A machine of `mode` with the resident tests' programs and ours on B:;
    with speaker, the PC speaker recorded into a wav file (Speaker)."""
    b_files = {name: os.path.join(args.dos, name) for name in OWN_PROGRAMS}
    b_files.update(files or {})
    qemu_args = list(options.pop("qemu_args", []))
    if speaker:
        qemu_args += ["-audiodev", "wav,id=speaker,path=" + SPEAKER_FILE,
                      "-machine", "pcspk-audiodev=speaker"]
    if qemu_args:           # QEMU's own options; Bochs takes none
        options["qemu_args"] = qemu_args
    return machine(args, mode, autorun, files=b_files, **options)


# ------------------------------------------------------- the kernel's state

def kernel_byte(dos, symbol):
    """A byte of the resident kernel (by its symbol in ROWKEEP.COM's layout)."""
    return dos.read_memory(rowkeep_kernel(dos) * 16 + image_symbol(args, symbol), 1)[0]


RESIDENT = 0x01
DORMANT = 0x04


def wait_asleep(dos):
    """Waits until the kernel's state is asleep (installed, nothing else)
    and checks that no hot key waits: nothing can wake the program by
    itself then."""
    dos.wait_for(lambda: kernel_byte(dos, "KernelState") == RESIDENT, what="ROWKEEP asleep")
    pending = kernel_byte(dos, "KernelPending")
    if pending:
        raise AssertionError("ROWKEEP asleep with a hot key pending (%d ticks left)" % pending)


# ------------------------------------------------------------- the speaker

class Speaker:
    """What the PC speaker sounded, from QEMU's wav file. QEMU writes only
    while the speaker is on, so the file is the beeps one after another;
    it writes through a buffer, so up to LEFTOVER bytes of a beep may reach
    the file only with the next one."""

    LEFTOVER = 4096

    def __init__(self, dos):
        self.dos = dos
        self.seen = self._size()

    def _data(self):
        try:
            with open(self.dos._path(SPEAKER_FILE), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def _size(self):
        return max(0, len(self._data()) - 44)

    def tone(self, since=None):
        """(seconds, Hz) of what sounded since `since` (bytes of samples;
        None: since this Speaker was made), from the first channel."""
        data = self._data()
        if len(data) < 44:
            return 0.0, 0.0
        header = data[:44]
        channels, rate = struct.unpack("<HI", header[22:28])
        start = 44 + (self.seen if since is None else since)
        frames = data[start:len(data) - (len(data) - start) % (2 * channels)]
        samples = struct.unpack("<%dh" % (len(frames) // 2), frames)[0::channels]
        if len(samples) < 2:
            return 0.0, 0.0
        flips = [i for i in range(1, len(samples)) if (samples[i] > 0) != (samples[i - 1] > 0)]
        seconds = len(samples) / rate
        if len(flips) < 3:
            return seconds, 0.0
        # The most common half period: a previous beep's tail does not count.
        halves = sorted(b - a for a, b in zip(flips, flips[1:]))
        return seconds, rate / 2 / halves[len(halves) // 2]

    # A beep lasts a few ticks; a speaker on for this long was left on.
    SETTLE_TIMEOUT = 30

    def _settled(self):
        """Once the kernel has turned the speaker off and the file has stopped
        growing (three looks in a row)."""
        sizes = []

        def silent():
            if kernel_byte(self.dos, "KernelBeep") != 0:
                sizes.clear()
                return False
            sizes.append(self._size())
            return len(sizes) >= 3 and len(set(sizes[-3:])) == 1
        try:
            self.dos.wait_for(silent, timeout=self.SETTLE_TIMEOUT, what="the beep's end")
        except AssertionError as e:
            raise AssertionError("the speaker did not fall silent: the kernel's sign byte %02X, the sound "
                                 "file %d bytes and growing\n%s"
                                 % (kernel_byte(self.dos, "KernelBeep"), self._size(), e)) from None

    def wait_beep(self, hz, what):
        """Waits for a beep of about `hz` since the last one, and its end
        (a beep lasts two to three ticks, over 100 ms, of which the last
        LEFTOVER bytes may not be on file yet)."""
        try:
            self.dos.wait_for(lambda: self.tone()[0] >= 0.06, what=what)
        except AssertionError:
            raise AssertionError("no beep: %s (%.3f s of sound since)" % (what, self.tone()[0]))
        self._settled()
        seconds, found = self.tone()
        if abs(found - hz) > hz * 0.05:
            raise AssertionError("%s: a beep of %.0f Hz, expected %d Hz" % (what, found, hz))
        self.seen = self._size()
        return seconds

    def expect_silent(self, what):
        """No beep since the last one (but its buffered tail)."""
        self._settled()
        if self._size() - self.seen > self.LEFTOVER:
            raise AssertionError("%s: the speaker sounded (%.3f s, %.0f Hz)" % ((what,) + self.tone()))


HOT_KEY_BEEP = 880      # Alt-A in a graphics mode
LAPSE_BEEP = 220        # a hot key that found DOS busy for all of its wait
REFUSED_X_BEEP = 220    # X that could not remove ROWKEEP: the same low beep
REFUSED_BEEP = 440      # two short tones: a wake-up that could not bring the program in


# ------------------------------------------------------------ small helpers

def batch(lines):
    return "\r\n".join(["@ECHO OFF"] + lines).encode("ascii") + b"\r\n"


def free_line(label, drive="C"):
    return "B:\\FREEMEM %s >>%s:\\FREE.TXT" % (label, drive)


_FREE = re.compile(rb"^(\S+) FREE=(\d+) INDOS=\S+ EMS=([01])\r?$")
_EMS = re.compile(rb"^(\S+) EMSFREE=(\d+|NONE)")


def wait_lines(dos, drive, name, pattern, labels):
    """Waits until drive:\\name has a line for every label; {label: group 2}."""
    read = dos.read_b if drive == "B" else dos.read_c

    def found():
        lines = {}
        for line in (read(name) or b"").split(b"\n"):
            m = pattern.match(line.strip())
            if m:
                lines[m.group(1).decode()] = m.group(2)
        return lines if all(label in lines for label in labels) else None
    lines = dos.wait_for(found, what="%s in %s:\\%s" % (", ".join(labels), drive, name))
    return [lines[label] for label in labels]


def wait_free(dos, labels, drive="C"):
    return [int(v) for v in wait_lines(dos, drive, "FREE.TXT", _FREE, labels)]


def wait_ems(dos, labels, drive="C"):
    return [v.decode() for v in wait_lines(dos, drive, "EMS.TXT", _EMS, labels)]


def swap_file_on(dos, drive):
    """Whether drive: holds \\MOLDEX.SWP, as mtools reads the disk."""
    image = dos.b_image if drive == "B" else dos.c_image
    res = subprocess.run(["mdir", "-a", "-b", "-i", image, "::/" + SWAP_NAME], env=MTOOLS_ENV,
                         capture_output=True, text=True)
    return res.returncode == 0 and SWAP_NAME in res.stdout.upper()


def expect_no_swap_file(dos, drive):
    """Polls a while: DOS may write the directory sector a moment later."""
    deadline = time.monotonic() + 30
    while swap_file_on(dos, drive):
        if time.monotonic() > deadline:
            raise AssertionError("%s:\\%s is still on the disk" % (drive, SWAP_NAME))
        time.sleep(POLL)


def vector_table(dos):
    return dos.read_memory(0, 0x400)


def vector_changes(before, after):
    return ["INT %02Xh %04X:%04X -> %04X:%04X" % (
        v, *struct.unpack("<HH", before[4 * v + 2:4 * v + 4] + before[4 * v:4 * v + 2]),
        *struct.unpack("<HH", after[4 * v + 2:4 * v + 4] + after[4 * v:4 * v + 2]))
        for v in range(256) if before[4 * v:4 * v + 4] != after[4 * v:4 * v + 4]]


def open_with(dos, keys, what):
    """Presses a key combination and waits for the pop-up's row cursor."""
    dos.send_key(keys)
    dos.wait_for_page(lambda p: attr(p, 0, 0) == HIGHLIGHT, what="the pop-up after %s (%s)" % (keys, what))


# -------------------------------------- 1. an error over a later program

REPORT = b"Error # 27 Just occured"


def report_over(dos, before, cursor):
    """Alt-A, T, P, 1 with the printer switched off: the report, a key, the
    viewer's screen back; E, and the screen and cursor as before."""
    popup = Popup(dos, before, cursor).open()
    popup.tag()
    viewer = dos.text_page()
    dos.send_key("p")
    dos.wait_for_text("1) Print to Epson ")
    dos.send_key("1")
    row = popup.row
    dos.wait_for_page(lambda p: page_row_text(p, row)[1:1 + len(REPORT)] == REPORT,
                      what="the printer error report on row %d" % (row + 1))
    dos.send_key("spc")
    dos.wait_for_page(lambda p: p == viewer, what="the viewer's screen after the report")
    popup.close()


def error_over_later_program(mode):
    def check():
        autorun = ["NOLPT", "ROWKEEP", free_line("IN"), "EMSHOLD /F IN >>C:\\EMS.TXT", "KEYREC",
                   free_line("OUT"), "EMSHOLD /F OUT >>C:\\EMS.TXT", "KEYREC", "CLS",
                   "echo ALL DONE"]
        with keys_machine(mode, autorun) as dos:
            report_over(dos, wait_keyrec(dos), KEYREC_CURSOR)
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
            dos.send_key("esc")             # KEYREC ends normally
            resident, out = wait_free(dos, ["IN", "OUT"])
            ems_in, ems_out = wait_ems(dos, ["IN", "OUT"])
            keyrec = wait_keyrec(dos)       # the shell starts the next program
            Popup(dos, keyrec, KEYREC_CURSOR).open().close()
            dos.send_key("esc")
            wait_prompt(dos)
            type_line(dos, free_line("LAST"))
            last, = wait_free(dos, ["last"])    # typed at the prompt: lower case
            if not out == last == resident:
                raise AssertionError("largest free block %d while ROWKEEP slept, %d after the error over "
                                     "KEYREC, %d at the prompt after" % (resident, out, last))
            if mode.ems:
                if int(ems_out) != int(ems_in):
                    raise AssertionError("free EMS pages %s while ROWKEEP slept, %s after the error"
                                         % (ems_in, ems_out))
            elif mode.store == "swap file" and not swap_file_on(dos, "B"):
                raise AssertionError("the swap file is gone after the error")
            if kernel_byte(dos, "KernelState") & DORMANT:
                raise AssertionError("ROWKEEP's kernel is marked dormant")
    return check


# ------------------------------------------- 2. the hot key's shift states

SHIFT_FLAGS = 0x417
LOCKS = {"scroll_lock": 0x10, "num_lock": 0x20, "caps_lock": 0x40}

# name, the lock bits on, the keys pressed, whether the pop-up opens (else
# the BIOS code KEYREC gets)
HOT_KEY_CASES = [
    ("Alt-A", 0, "alt-a", True),
    ("NumLock on", 0x20, "alt-a", True),
    ("CapsLock on", 0x40, "alt-a", True),
    ("ScrollLock on", 0x10, "alt-a", True),
    ("Ctrl held", 0, "ctrl-alt-a", True),
    ("left Shift held", 0, "shift-alt-a", True),
    ("right Shift held", 0, "shift_r-alt-a", True),
    ("every lock on, Ctrl and Shift held", 0x70, "ctrl-shift-alt-a", True),
    ("Ctrl-A, no Alt", 0, "ctrl-a", 0x1E01),
    ("A with CapsLock on, no Alt", 0x40, "a", 0x1E41),
]


def set_locks(dos, bits):
    flags = dos.read_memory(SHIFT_FLAGS, 1)[0]
    for key, bit in LOCKS.items():
        if (flags & bit) != (bits & bit):
            dos.send_key(key)
    dos.wait_for(lambda: dos.read_memory(SHIFT_FLAGS, 1)[0] & 0x70 == bits,
                 what="shift flags %02X at 0040:0017" % bits)


def hot_key_states(mode):
    def check():
        with keys_machine(mode, ["ROWKEEP", "KEYREC"]) as dos:
            got = []
            for name, locks, keys, opens in HOT_KEY_CASES:
                page = wait_keyrec(dos, got)
                set_locks(dos, locks)
                if opens is True:
                    open_with(dos, keys, name)
                    dos.send_key("e")
                    expect_restored(dos, page, KEYREC_CURSOR, "after the pop-up opened with %s" % name)
                    wait_asleep(dos)
                else:
                    dos.send_key(keys)
                    got.append(opens)
            set_locks(dos, 0)
            dos.send_key("q")
            wait_keyrec(dos, got + ["q"])
    return check


# ------------------------------------------------- 2. mode 7 and graphics

MONO_PAGE = 0xB0000
GRAPHICS = 0xA0000
GRAPHICS_BYTES = 320 * 200


def monochrome(mode):
    def check():
        with keys_machine(mode, ["ROWKEEP", "VIDMODE 7", "echo MODE 7 DONE"], speaker=True) as dos:
            # The harness's page reads look at the monochrome page from here on.
            dos.text_page = lambda: dos.read_memory(MONO_PAGE, PAGE_SIZE)
            before = wait_keyrec(dos)
            video_mode = dos.read_memory(0x449, 1)[0]
            crt, = struct.unpack("<H", dos.read_memory(0x463, 2))
            if video_mode != 7 or crt != 0x3B4:
                raise AssertionError("VIDMODE 7 left mode %02Xh, CRT port %03Xh" % (video_mode, crt))
            speaker = Speaker(dos)
            popup = Popup(dos, before, KEYREC_CURSOR).open()
            popup.down(3)
            popup.tag()
            popup.help()
            popup.close()
            speaker.expect_silent("Alt-A in text mode 7")
            wait_asleep(dos)
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
            dos.send_key("esc")
            del dos.text_page
            dos.wait_for_text("MODE 7 DONE")
            page, cursor = wait_prompt(dos)
            Popup(dos, page, cursor).open().close()
    return check


def wait_picture(dos, keys=()):
    return wait_vidmode(dos, 13, GRAPHICS, GRAPHICS_BYTES, 320, keys)


def graphics(mode):
    def check():
        with keys_machine(mode, ["ROWKEEP", "VIDMODE 13", "echo GRAPHICS DONE"], speaker=True) as dos:
            wait_picture(dos)
            speaker = Speaker(dos)
            for presses in range(2):
                dos.send_key("alt-a")
                speaker.wait_beep(HOT_KEY_BEEP, "Alt-A in graphics mode 13h")
                if kernel_byte(dos, "KernelState") != RESIDENT or kernel_byte(dos, "KernelPending"):
                    raise AssertionError("Alt-A in a graphics mode left ROWKEEP waking")
                wait_picture(dos)
            dos.send_key("q")
            wait_picture(dos, [0x1071])
            dos.send_key("esc")
            dos.wait_for_text("GRAPHICS DONE")
            page, cursor = wait_prompt(dos)
            Popup(dos, page, cursor).open().close()
            speaker.expect_silent("Alt-A at the prompt")
    return check


# ---------------------------------------------------- 2. INT 2Fh, not ours

MUX_CALLS = ["C000:0000", "C000:00FD", "C000:00FF", "C000:01FE", "C000:FE00", "C000:FFFF",
             "C001:00FE", "C0FE:00FE"]
PROBE = "MUXPROBE " + " ".join(MUX_CALLS)

_PROBE_LINE = re.compile(rb"^([0-9A-F]{4}):([0-9A-F]{4}) AX=([0-9A-F]{4}) BX=([0-9A-F]{4}) CX=([0-9A-F]{4}) "
                         rb"DX=([0-9A-F]{4}) SI=([0-9A-F]{4}) DI=([0-9A-F]{4}) BP=([0-9A-F]{4}) "
                         rb"DS\+([0-9A-F]{4}) ES\+([0-9A-F]{4}) CF=([01])$")


def hooked_answer(call):
    """What MUXPROBE's resident handler answers."""
    ax, dx = (int(part, 16) for part in call.split(":"))
    return ("%s AX=C0A5 BX=%04X CX=%04X DX=%04X SI=%04X DI=4444 BP=5555 DS+0000 ES+0001 CF=1"
            % (call, dx, ax, dx, 0x1111 ^ 0x5A5A)).encode()


# name, the batch lines before the first probe, the answers that prove the
# handler reached (None: whatever FreeDOS's own handler gives)
MUX_CASES = [
    ("FreeDOS's handler", [], None),
    ("a handler hooked before ROWKEEP", ["MUXPROBE /R"], [hooked_answer(c) for c in MUX_CALLS]),
]


def probe_lines(dos, name):
    text = dos.read_c(name) or b""
    lines = [line.strip() for line in text.split(b"\n") if line.strip()]
    return lines if len(lines) == len(MUX_CALLS) and all(_PROBE_LINE.match(l) for l in lines) else None


def multiplex(mode, before_start, answers):
    def check():
        autorun = before_start + [PROBE + " >C:\\BEFORE.TXT", "ROWKEEP", PROBE + " >C:\\AFTER.TXT",
                                  "echo PROBED"]
        with keys_machine(mode, autorun) as dos:
            dos.wait_for_text("PROBED")
            before = dos.wait_for(lambda: probe_lines(dos, "BEFORE.TXT"), what="C:\\BEFORE.TXT")
            after = dos.wait_for(lambda: probe_lines(dos, "AFTER.TXT"), what="C:\\AFTER.TXT")
            if answers is not None and before != answers:
                raise AssertionError("MUXPROBE's handler answered\n  %s\nexpected\n  %s"
                                     % (b"\n  ".join(before).decode(), b"\n  ".join(answers).decode()))
            if after != before:
                raise AssertionError("INT 2Fh with ROWKEEP resident:\n  %s\nwithout it:\n  %s"
                                     % (b"\n  ".join(after).decode(), b"\n  ".join(before).decode()))
            page, cursor = wait_prompt(dos)
            Popup(dos, page, cursor).open().close()
    return check


# ---------------------------- 2. Alt-A while open and while going back out

def alt_a_while_open(mode):
    def check():
        with keys_machine(mode, ["ROWKEEP", "KEYREC"]) as dos:
            before = wait_keyrec(dos)
            popup = Popup(dos, before, KEYREC_CURSOR).open()
            dos.send_key("alt-a")
            popup.down()                    # the viewer took Alt-A and goes on
            dos.send_key("alt-a")
            popup.tag()
            popup.close()
            wait_asleep(dos)
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
    return check


SLOW_DISK = 1536        # bytes per second: the store's transfers take seconds


def alt_a_going_out(mode, slow):
    def check():
        # The swap file (without EMS or XMS) on C:, slowed down; PATTERN
        # holds all memory, so that the program runs in PATTERN's and going
        # out reads PATTERN's bytes back from the file (with XMS, moves them
        # back, at no disk's pace).
        with keys_machine(mode, ["C:", "B:\\ROWKEEP", "B:\\PATTERN"]) as dos:
            before = wait_pattern(dos, 0)
            cursor = dos.cursor()
            popup = Popup(dos, before, cursor).open()
            popup.tag()
            if slow:
                dos.throttle(SLOW_DISK)
            dos.send_key("e")
            dos.send_key("alt-a")
            pressed = dos.guest_ticks()
            # The held Alt-A opens the pop-up again, once. (The first pop-up's
            # row cursor is on row 2 after the tag.)
            dos.wait_for_page(lambda p: attr(p, 0, 0) == HIGHLIGHT and attr(p, 1, 0) == attr(before, 1, 0),
                              what="the pop-up for the held Alt-A")
            waited = dos.guest_ticks() - pressed
            print("  %s: the held Alt-A opened %d ticks after it was pressed" % (mode, waited), flush=True)
            if slow:
                dos.throttle(0)
                if waited <= 18:
                    raise AssertionError("the held Alt-A opened %d ticks after it was pressed: going out "
                                         "was too fast to show that its wait starts later" % waited)
            dos.send_key("e")
            expect_restored(dos, before, cursor, "after the second pop-up")
            wait_asleep(dos)
            dos.send_key("spc")             # PATTERN's first key: no Alt-A came before it
            wait_pattern(dos, 1)
    return check


def lapse(mode):
    def check():
        with keys_machine(mode, ["ROWKEEP", "BUSY", "KEYREC"], speaker=True) as dos:
            dos.wait_for_text("BUSY")
            speaker = Speaker(dos)
            dos.send_key("alt-a")
            speaker.wait_beep(LAPSE_BEEP, "a lapsing Alt-A")
            before = wait_keyrec(dos)
            wait_asleep(dos)
            Popup(dos, before, KEYREC_CURSOR).open().close()
            speaker.expect_silent("an Alt-A that opened")
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
    return check


# ------------------------------------------------------------ 2. the signs

def refused_signs(mode):
    def check():
        autorun = ["C:", "B:\\ROWKEEP", "B:\\KEYREC"]
        # The refused wake-up's sign where a file can be taken away; with
        # XMS rowkeep_xms_test.py fails a wake-up's move.
        file_store = mode.store == "swap file"
        if file_store:
            autorun += ["ATTRIB -H C:\\MOLDEX.SWP", "DEL C:\\MOLDEX.SWP", "B:\\KEYREC"]
        with keys_machine(mode, autorun, speaker=True) as dos:
            before = wait_keyrec(dos)
            speaker = Speaker(dos)
            Popup(dos, before, KEYREC_CURSOR).open().close("x")   # KEYREC started after it: refused
            speaker.wait_beep(REFUSED_X_BEEP, "X refused over KEYREC")
            wait_asleep(dos)
            if rowkeep_kernel(dos) is None:
                raise AssertionError("ROWKEEP left memory")
            dos.send_key("esc")
            if not file_store:
                return
            wait_keyrec(dos)                # the second KEYREC, the swap file gone
            wait_asleep(dos)
            speaker.expect_silent("before Alt-A without the swap file")
            for _ in range(3):
                dos.send_key("alt-a")
            speaker.wait_beep(REFUSED_BEEP, "Alt-A refused without the swap file")
            wait_asleep(dos)
            dos.send_key("q")
            wait_keyrec(dos, ["q"])         # no Alt-A reached KEYREC
    return check


CUT_SWAP = bytes(range(256)) * 80      # 20 KB: shorter than the image's slot
SWAP_FILE_BYTES = image_symbol(args, "__swap_file_bytes")   # its two slots

# name, the batch lines that cut the swap file ROWKEEP made on C:, and the
# length they leave
CUT_CASES = [
    ("to 20 KB", ["ATTRIB -H C:\\MOLDEX.SWP", "COPY B:\\CUT.SWP C:\\MOLDEX.SWP"], len(CUT_SWAP)),
    ("by one byte", ["B:\\CUTFILE 1 C:\\MOLDEX.SWP"], SWAP_FILE_BYTES - 1),
]


def cut_swap_file(cut, length):
    """Over PATTERN (all memory its own, so that a wake-up would borrow its
    bytes), a swap file shorter than its two slots: Alt-A refused with the
    two tones; PATTERN's screen and memory and the file as they were."""
    def check():
        autorun = ["C:", "B:\\ROWKEEP"] + cut + ["B:\\PATTERN"]
        files = {"CUT.SWP": CUT_SWAP, "CUTFILE.COM": os.path.join(args.dos, "CUTFILE.COM")}
        with keys_machine(PLAIN, autorun, files=files, speaker=True) as dos:
            before = wait_pattern(dos, 0)
            wait_asleep(dos)
            cut_file = dos.wait_for(lambda: (lambda data: data if data and len(data) == length else None)(
                dos.read_c(SWAP_NAME)), what="C:\\%s cut to %d bytes" % (SWAP_NAME, length))
            speaker = Speaker(dos)
            dos.send_key("alt-a")
            what = "Alt-A refused over PATTERN, the swap file %d bytes, not %d" % (length, SWAP_FILE_BYTES)
            if dos.wait_for(lambda: "opened" if attr(dos.text_page(), 0, 0) == HIGHLIGHT else
                            speaker.tone()[0] > 0, what=what) == "opened":
                raise AssertionError("the pop-up opened with the swap file %d bytes, not %d"
                                     % (length, SWAP_FILE_BYTES))
            speaker.wait_beep(REFUSED_BEEP, what)
            wait_asleep(dos)
            if dos.text_page() != before:
                raise AssertionError("PATTERN's screen changed after the refused Alt-A")
            dos.send_key("spc")
            wait_pattern(dos, 1)            # every word of its memory as it was
            after = dos.read_c(SWAP_NAME)
            if after != cut_file:
                raise AssertionError("the refused Alt-A changed C:\\%s: %s bytes, %d before"
                                     % (SWAP_NAME, None if after is None else len(after), length))
    return check


# ------------------------------------------ 2. an image that cannot be kept

# After the sleep that could not keep the image: KEYREC, whose key Alt-A is
# now; ROWKEEP /U, told that it cannot wake; a second start from C:, whose
# pop-up opens over KEYREC.
AFTER_DORMANT = ["KEYREC", "ROWKEEP /U", "PAUSE", "C:", "B:\\ROWKEEP", "B:\\KEYREC"]

# name, the batch lines between ROWKEEP's start and AFTER_DORMANT (None: the
# batch ends at the prompt, and AFTER typed there runs them from AFTER.BAT),
# what shows the foreground waiting, the key that lets it go on, whether the
# pop-up wakes inside DOS. At the prompt and at PAUSE the shell waits for a
# key inside DOS, which calls its idle interrupt meanwhile: the pop-up wakes
# from INT 28h, in DOS's own code, which holds its caller's registers in a
# far pointer across that call. DOSNEST /C calls DOS over and over with
# interrupts off between the calls: the pop-up wakes at the end of one of
# them, back in DOSNEST's own code.
DORMANT_CASES = [
    ("at the prompt", None, None, None, True),
    ("at a batch file's PAUSE", ["PAUSE"], "Press any key", "spc", True),
    ("at the end of DOSNEST /C's calls", ["DOSNEST /C B:\\FREEMEM.COM"], "DOSNEST CALLS", "q", False),
]


def woken_inside_dos(dos):
    """Whether the last wake-up came on DOS's own stack, in its idle call:
    the interrupted stack the kernel keeps lies in DOS's data segment,
    where InDOS is."""
    base = rowkeep_kernel(dos) * 16
    stack, in_dos = dos.read_memories((base + image_symbol(args, "ForegroundStack"), 4),
                                      (base + image_symbol(args, "KernelInDos"), 4))
    return stack[2:] == in_dos[2:]


def expect_woken(dos, inside):
    if woken_inside_dos(dos) != inside:
        raise AssertionError("the pop-up woke %s DOS, where this case needs it %s"
                             % (("outside", "inside") if inside else ("inside", "outside")))


def protect_lines(mode):
    """Bochs cannot write-protect a disk once it runs: there RULETSR W,
    started right after ROWKEEP, fails every write to B: in the disk BIOS
    as a write-protected floppy does, from then on."""
    return ["RULETSR W"] if mode.pc is BochsMachine else []


def protect_b(dos, mode):
    """B: write-protected from now on: on QEMU the same image again as a
    read-only medium (on Bochs, see protect_lines)."""
    if mode.pc is not BochsMachine:
        dos.write_protect_b()


def dormant(mode, before, waiting, go_on, inside):
    """The swap file's floppy (B:) write-protected after the start, where
    there is free memory (the wake-up reads the image and writes nothing):
    the pop-up opens and closes, but its image cannot go back at the sleep,
    and ROWKEEP never wakes again. The machine works on: the memory chain
    as before the pop-up, the shell or the batch file takes its next key and
    runs the next command. Alt-A is then the program's; ROWKEEP /U is told
    that it cannot wake (it is resident all the same); a second start
    installs a copy that works."""
    def check():
        # Where XMS would take the program, XMSPROBE holds all of it first:
        # the start falls through to the swap file.
        start = (["XMSPROBE A"] if mode.store == "XMS" else []) + ["ROWKEEP"] + protect_lines(mode)
        autorun = start if before is None else start + before + AFTER_DORMANT
        with keys_machine(mode, autorun, files={"AFTER.BAT": batch(AFTER_DORMANT)}) as dos:
            if before is None:
                page, cursor = wait_prompt(dos)
            elif before == ["PAUSE"]:
                page, cursor = wait_pause(dos)
            else:
                dos.wait_for_text(waiting)
                page, cursor = wait_still(dos, "%r waiting" % waiting)
            chain = memory_blocks(dos)
            protect_b(dos, mode)
            Popup(dos, page, cursor).open().close()
            dos.wait_for(lambda: kernel_byte(dos, "KernelState") == RESIDENT | DORMANT,
                         what="ROWKEEP dormant after its image could not go back")
            expect_woken(dos, inside)
            after = memory_blocks(dos, first=chain[0][0])
            if merged(after) != merged(chain):
                raise AssertionError("the memory chain after the sleep that could not keep the image:\n  %s\n"
                                     "before Alt-A:\n  %s" % (chain_text(after), chain_text(chain)))
            if before is None:
                type_line(dos, "AFTER")     # the shell takes a command
            else:
                dos.send_key(go_on)         # the batch file goes on
            try:
                wait_keyrec(dos)
            except AssertionError as e:
                raise AssertionError("after the sleep that could not keep the image the machine did not go on "
                                     "to KEYREC: %s" % e) from None
            dos.send_key("alt-a")
            wait_keyrec(dos, ["alt-a"])     # the program's key now
            dos.send_key("esc")
            told = b"ROWKEEP cannot leave memory now: it cannot wake up"
            dos.wait_for_page(lambda p: told in bytes(p[0::2]),     # written from KEYREC's cursor on
                              what="%r on the screen" % told)
            dos.send_key("spc")             # the second start
            keyrec = wait_keyrec(dos)
            if rowkeep_segments(dos) < 2:
                raise AssertionError("no second ROWKEEP in the memory chain")
            Popup(dos, keyrec, KEYREC_CURSOR).open().close()
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
    return check


def refused_inside_dos(mode):
    """DOSNEST /B holds all memory and waits for a key through DOS, which
    calls its idle interrupt meanwhile. With the swap file's floppy
    write-protected after the start, the wake-up from there must first save
    the bytes of DOSNEST's that it would borrow to the swap file: DOS fails
    that write (a critical error, which ROWKEEP's handler fails) and the
    wake-up is refused, with the two tones (heard on QEMU). The machine works
    on: the memory chain as before, DOSNEST takes its key and ends, and the
    batch file runs KEYREC."""
    def check():
        autorun = ["ROWKEEP"] + protect_lines(mode) + ["DOSNEST /B", "KEYREC"]
        heard = mode.pc is not BochsMachine
        with keys_machine(mode, autorun, speaker=heard) as dos:
            dos.wait_for_text("DOSNEST WAITS")
            page, cursor = wait_still(dos, "DOSNEST waiting")
            chain = memory_blocks(dos)
            dosnest = next(owner for at, owner, size, name in chain if owner == at + 1 and name == b"DOSNEST")
            protect_b(dos, mode)
            speaker = Speaker(dos) if heard else None
            dos.send_key("alt-a")
            # Every wake-up, done or refused, first notes the interrupted PSP.
            dos.wait_for(lambda: hand_over_word(dos, args, "HandOverInterruptedPsp") == dosnest and
                         kernel_byte(dos, "KernelState") == RESIDENT and not kernel_byte(dos, "KernelPending"),
                         what="the wake-up over DOSNEST over and ROWKEEP asleep")
            if speaker:
                speaker.wait_beep(REFUSED_BEEP, "Alt-A refused, the swap file's floppy write-protected")
            expect_woken(dos, True)
            if dos.text_page() != page or dos.cursor() != cursor:
                raise AssertionError("DOSNEST's screen changed after the refused Alt-A:\n%s" % dos.screen_text())
            after = memory_blocks(dos, first=chain[0][0])
            if merged(after) != merged(chain):
                raise AssertionError("the memory chain after the refused wake-up:\n  %s\nbefore Alt-A:\n  %s"
                                     % (chain_text(after), chain_text(chain)))
            dos.send_key("x")               # DOSNEST ends, KEYREC runs
            try:
                wait_keyrec(dos)
            except AssertionError as e:
                raise AssertionError("after the refused wake-up the machine did not go on: %s" % e) from None
    return check


def rowkeep_segments(dos):
    """How many resident ROWKEEPs the memory chain holds."""
    return sum(1 for at, owner, size, name in memory_blocks(dos) if owner == at + 1 and name == b"ROWKEEP")


# -------------------------------------------------- 2. the store failing

RUNTIME_ERROR_5 = re.compile(rb"^Run-time Error 5 at [0-9A-F]{4}$")

# name, mode, batch lines before (EMS all taken: the swap file it is)
FULL_CASES = [
    ("", PLAIN, []),
    (", EMS all taken", EMS, ["EMSHOLD /A"]),
]


def full_at_installation(mode, before_start):
    def check():
        # The vectors are compared at the PAUSE right after the failed
        # start, before any program could load into memory it gave back.
        autorun = before_start + ["C:", "B:\\FILLC", free_line("PRE", "B"), "PAUSE", "B:\\ROWKEEP", "PAUSE",
                                  free_line("AFTER", "B"), "B:\\KEYREC"]
        with keys_machine(mode, autorun) as dos:
            wait_free(dos, ["PRE"], "B")
            dos.wait_for_text("Press any key")
            vectors = vector_table(dos)
            dos.send_key("spc")

            def report_then_pause(p):
                rows = [page_row_text(p, r).rstrip() for r in range(25)]
                return next((r for r in range(24) if RUNTIME_ERROR_5.match(rows[r]) and
                             any(b"Press any key" in rows[n] for n in range(r + 1, 25))), None)
            page = dos.wait_for_page(report_then_pause, what="the report and the PAUSE after the failed start")
            changed = vector_changes(vectors, vector_table(dos))
            if changed:
                raise AssertionError("vectors changed by the failed start: %s" % ", ".join(changed))
            # The report alone, on the line after the first PAUSE's: no banner.
            at = report_then_pause(page)
            if at == 0 or b"Press any key" not in page_row_text(page, at - 1) or \
                    shows(page, b"RowKeep available") or b"\xc8" in page[::2]:
                raise AssertionError("the failed start shows more than its report:\n%s" % dos.screen_text())
            expect_no_swap_file(dos, "C")
            dos.send_key("spc")
            pre, after = wait_free(dos, ["PRE", "AFTER"], "B")
            if after != pre:
                raise AssertionError("largest free block %d after the failed start, %d before" % (after, pre))
            wait_keyrec(dos)
            dos.send_key("alt-a")   # nothing resident takes it
            wait_keyrec(dos, ["alt-a"])
    return check


def full_after_installation(mode, before_start):
    def check():
        autorun = before_start + ["C:", "B:\\ROWKEEP", "B:\\FILLC", "B:\\KEYREC"]
        with keys_machine(mode, autorun) as dos:
            before = wait_keyrec(dos)
            if not swap_file_on(dos, "C"):
                raise AssertionError("no swap file on C:")
            for i in range(3):
                popup = Popup(dos, before, KEYREC_CURSOR).open()
                popup.down(i + 1)
                popup.help()
                popup.close()
                wait_asleep(dos)
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
    return check


checks = []
for m in MODES:
    checks += [("an error over a later program on %s" % m, error_over_later_program(m)),
               ("Alt-A with locks, Ctrl and Shift on %s" % m, hot_key_states(m)),
               ("text mode 7 on %s" % m, monochrome(m)),
               ("graphics mode on %s" % m, graphics(m)),
               ("Alt-A while the pop-up is open on %s" % m, alt_a_while_open(m)),
               ("Alt-A while going out on %s" % m, alt_a_going_out(m, slow=m.store == "swap file")),
               ("a lapsing Alt-A on %s" % m, lapse(m)),
               ("the signs of a refused X and Alt-A on %s" % m, refused_signs(m))]
    checks += [("INT 2Fh to %s on %s" % (name, m), multiplex(m, lines, answers))
               for name, lines, answers in MUX_CASES]
checks += [("the swap file cut %s, over PATTERN on %s: Alt-A refused" % (name, PLAIN), cut_swap_file(cut, length))
           for name, cut, length in CUT_CASES]
# Every case on QEMU and Bochs; the prompt on FreeDOS's default boot too.
DORMANT_RUNS = [(m, case) for m in (PLAIN, BOCHS_PLAIN) for case in DORMANT_CASES] + [(INSTALLED, DORMANT_CASES[0])]
checks += [("an image that cannot go back at a sleep, woken %s, on %s: ROWKEEP dormant, the machine working, /U told, "
            "a second start works" % (case[0], m), dormant(m, *case[1:])) for m, case in DORMANT_RUNS]
checks += [("a wake-up refused inside DOS's idle call, the swap file's floppy write-protected, over DOSNEST /B "
            "holding all memory, on %s: the machine working" % m, refused_inside_dos(m)) for m in (PLAIN, BOCHS_PLAIN)]
checks += [("swap drive full at installation on %s%s" % (m, name), full_at_installation(m, lines))
           for name, m, lines in FULL_CASES]
checks += [("swap drive full after installation on %s%s" % (m, name), full_after_installation(m, lines))
           for name, m, lines in FULL_CASES]

run_checks(checks, parallel=8)
