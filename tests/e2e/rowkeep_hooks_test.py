#!/usr/bin/env python3
"""ROWKEEP.COM among programs that hook interrupts, on FreeDOS in QEMU, with
EMS and without, and on the older floppy.

- TICKTSR, a resident program loaded low right after ROWKEEP, takes INT 08h,
  09h, 28h and 2Fh and counts their calls in its own block. Alt-A opens at
  the prompt and over KEYREC; while the pop-up is open its timer and
  keyboard handlers go on counting; ROWKEEP runs in the EMS page frame,
  else in a block of free memory (at the prompt) or in KEYREC's memory
  above its first 64 KB, never in TICKTSR's block. X is refused while
  TICKTSR holds vectors ROWKEEP hooked: the pop-up closes as with E and
  ROWKEEP stays; once TICKTSR has left, X removes it. TICKTSR's own INT 2Fh
  request answers after every pop-up, its count gone on.
- CLOCK1C, a foreground program of about 1 KB, hooks INT 1Ch from
  its low memory, fills the rest of its memory with a pattern and checks
  it, its screen and its cursor after every key: Alt-A opens over it (in
  its memory above 64 KB without EMS), its handler counts while the pop-up
  is open, and after pop-ups of every kind it finds everything as it was;
  at the end it gives INT 1Ch back and the shell goes on.
- CLOCK1C /S runs on a stack 64 KB above its PSP: without EMS ROWKEEP runs
  64 KB above that stack, and CLOCK1C finds everything as it was.
- CLOCK1C /H puts its handler 64 KB above its PSP, where ROWKEEP would
  borrow: without EMS nothing is safe to borrow, so Alt-A is dropped and
  CLOCK1C runs on untouched; with EMS the pop-up opens in the page frame.
  CLOCK1C /E puts it in an EMS page of its own mapped at the frame's first
  page, where ROWKEEP maps its image: Alt-A is dropped likewise.

Counters are read straight from guest memory while the pop-up shows, and
every wait is for a value, never for a time.
"""

import os
import re
import struct

from checks import run_checks
from figures import image_symbol
from guest import (ABOVE_PSP, expect_file, expect_lpt1, expect_place, hand_over_word, memory_blocks, program_block,
                   rowkeep_kernel, vector)
from harness.pages import ROWS, page_row_text
from machines import EMS, MODES, OLD, arguments, machine
from popup_driver import HIGHLIGHT, POPUP_WORK, attr, checked_popups, expect_alt_a_dropped, Popup
from probes import KEYREC_CURSOR, STATUS_ROW, wait_check, wait_keyrec, wait_status
from prompt import prompt_again, type_line, wait_prompt


args = arguments()

OWN_PROGRAMS = ["TICKTSR.COM", "CLOCK1C.COM"]
PROMPT = b"B:\\>"
COUNTED_TICKS = 3           # how far a counter must go on while a pop-up is open
SWAP_PARAGRAPHS = image_symbol(args, "__swap_paragraphs")   # what ROWKEEP takes while awake


def hooks_machine(mode, autorun, files=None):
    b_files = {name: os.path.join(args.dos, name) for name in OWN_PROGRAMS}
    b_files.update(files or {})
    return machine(args, mode, autorun, files=b_files)


def wait_counting(dos, read, what, popup):
    """Waits until read() has gone COUNTED_TICKS beyond its value now, the
    pop-up's row cursor on screen all along; the last value."""
    start = read()

    def counted():
        now = read()
        if attr(dos.text_page(), popup.row, 0) != HIGHLIGHT:
            raise AssertionError("the pop-up closed while %s was watched (%d, from %d)" % (what, now, start))
        return now if now >= start + COUNTED_TICKS else None
    return dos.wait_for(counted, what="%s to count %d on from %d while the pop-up is open"
                        % (what, COUNTED_TICKS, start))


# ------------------------------------------------------------------ TICKTSR

TSR_VECTORS = (0x08, 0x09, 0x28, 0x2F)
TSR_COUNTERS = 0x104        # in its segment: ticks (dword), keys, idle calls, multiplex calls
_REPORT = re.compile(rb"TICKTSR AT ([0-9A-F]{4}) TICKS ([0-9A-F]{8}) KEYS ([0-9A-F]{4}) "
                     rb"IDLE ([0-9A-F]{4}) MUX ([0-9A-F]{4})")


TSR_FIXED = 0x110           # from here to its block's end: the vectors it chains to, its handlers


def tsr_fixed(dos, tsr):
    """What must never change of TICKTSR: its block's header, and its block
    from TSR_FIXED on."""
    psp, size = tsr
    return dos.read_linear((psp - 1) * 16, 16) + dos.read_linear(psp * 16 + TSR_FIXED, size * 16 - TSR_FIXED)


def expect_tsr_intact(dos, tsr, fixed, what):
    now = tsr_fixed(dos, tsr)
    if now != fixed:
        at = next(i for i in range(len(fixed)) if now[i] != fixed[i])
        raise AssertionError("TICKTSR's block changed %s, from byte %d of its fixed part" % (what, at))


def tsr_counts(dos, segment):
    """TICKTSR's counters, as its handlers keep them: (ticks, keys, idle, mux)."""
    return struct.unpack("<IHHH", dos.read_linear(segment * 16 + TSR_COUNTERS, 10))


def expect_tsr_hooks(dos, segment):
    """TICKTSR's four vectors point at it: it is the last to have hooked them."""
    for number in TSR_VECTORS:
        if vector(dos, number)[0] != segment:
            raise AssertionError("INT %02Xh points at %04X:%04X, not at TICKTSR (%04X)"
                                 % ((number,) + vector(dos, number) + (segment,)))


def tsr_report(dos, run=True):
    """TICKTSR's resident copy answers over INT 2Fh when TICKTSR runs again:
    typed at the prompt (run), or already in the batch. (segment, ticks)
    from the answer, once a new one is on the screen with nothing after it
    but the bare prompt, so that nothing is still being typed or written."""
    def reports():
        page = dos.text_page()
        rows = [(r, _REPORT.search(page_row_text(page, r))) for r in range(STATUS_ROW + 1)]
        return page, [(r, m) for r, m in rows if m]

    before = len(reports()[1]) if run else 0
    if run:
        type_line(dos, "TICKTSR")

    def answered():
        page, found = reports()
        if len(found) <= before:
            return None
        after = [page_row_text(page, r).rstrip() for r in range(found[-1][0] + 1, ROWS)]
        after = [text for text in after if text]
        return found[-1][1] if len(after) == 1 and after[0].endswith(b">") else None
    m = dos.wait_for(answered, what="TICKTSR's answer over INT 2Fh and the prompt after it")
    return int(m.group(1), 16), int(m.group(2), 16)


def expect_report(dos, tsr, since, run=True):
    """TICKTSR's answer names its block, and its count went on past `since`."""
    segment, ticks = tsr_report(dos, run)
    if segment != tsr[0] or ticks < since:
        raise AssertionError("TICKTSR answers from %04X with %d ticks; expected %04X, at least %d"
                             % (segment, ticks, tsr[0], since))
    return ticks


def tsr_at_prompt(mode):
    def check():
        with hooks_machine(mode, ["ROWKEEP", "TICKTSR"]) as dos:
            dos.wait_for_text("TICKTSR RESIDENT AT")
            page, cursor = wait_prompt(dos)
            tsr = program_block(dos, "TICKTSR")
            expect_tsr_hooks(dos, tsr[0])
            fixed = tsr_fixed(dos, tsr)

            popup = Popup(dos, page, cursor).open()
            expect_place(dos, args, mode, avoid=[tsr])
            expect_tsr_intact(dos, tsr, fixed, "while ROWKEEP is awake")
            ticks = wait_counting(dos, lambda: tsr_counts(dos, tsr[0])[0], "TICKTSR's INT 08h", popup)
            keys = tsr_counts(dos, tsr[0])[1]
            popup.down(2)
            popup.tag()
            popup.help()
            # Five keys, each a press and a release: its INT 09h saw them all.
            if tsr_counts(dos, tsr[0])[1] < keys + 10:
                raise AssertionError("TICKTSR's INT 09h counted %d calls for 5 keys in the pop-up"
                                     % (tsr_counts(dos, tsr[0])[1] - keys))
            popup.close()
            saved = popup.saved()

            # X: TICKTSR holds INT 08h, 28h and 2Fh, which ROWKEEP hooked.
            page, cursor = prompt_again(dos, PROMPT, cursor)
            Popup(dos, page, cursor).open().close("x")
            rowkeep_kernel(dos)
            expect_tsr_hooks(dos, tsr[0])
            ticks = expect_report(dos, tsr, ticks)

            page, cursor = wait_prompt(dos)
            popup = Popup(dos, page, cursor).open()
            wait_counting(dos, lambda: tsr_counts(dos, tsr[0])[0], "TICKTSR's INT 08h", popup)
            popup.down(4)
            popup.tag()
            popup.close()
            saved += popup.saved()
            expect_file(dos, "SAVED.TXT", saved)
            expect_tsr_intact(dos, tsr, fixed, "after three pop-ups")

            # With TICKTSR gone, nothing holds ROWKEEP's vectors: X removes it.
            type_line(dos, "TICKTSR /U")
            dos.wait_for_text("TICKTSR REMOVED")
            page, cursor = wait_prompt(dos)
            kernel = rowkeep_kernel(dos)
            Popup(dos, page, cursor).open().close("x")
            dos.wait_for(lambda: not any(name in (b"ROWKEEP", b"TICKTSR") and owner == at + 1
                                         for at, owner, _, name in memory_blocks(dos)),
                         what="neither ROWKEEP nor TICKTSR in the memory chain")
            for number in range(256):
                segment = vector(dos, number)[0]
                if segment in (kernel, tsr[0]):
                    raise AssertionError("INT %02Xh still points into %04X" % (number, segment))
            prompt_again(dos, PROMPT, wait_prompt(dos)[1])
    return check


def tsr_over_keyrec(mode):
    def check():
        with hooks_machine(mode, ["ROWKEEP", "TICKTSR", "KEYREC", "CLS", "TICKTSR"]) as dos:
            keyrec = wait_keyrec(dos)
            tsr = program_block(dos, "TICKTSR")
            foreground = program_block(dos, "KEYREC")
            expect_tsr_hooks(dos, tsr[0])
            fixed = tsr_fixed(dos, tsr)
            saved, printed, ticks = b"", b"", 0
            for i, work in enumerate(POPUP_WORK):
                popup = Popup(dos, keyrec, KEYREC_CURSOR).open()
                if i == 0:
                    expect_place(dos, args, mode, foreground[0] + ABOVE_PSP, "over KEYREC", avoid=[tsr])
                    expect_tsr_intact(dos, tsr, fixed, "while ROWKEEP is awake")
                    ticks = wait_counting(dos, lambda: tsr_counts(dos, tsr[0])[0], "TICKTSR's INT 08h", popup)
                work(popup, i)
                popup.close()
                saved += popup.saved()
                printed += popup.printed
            Popup(dos, keyrec, KEYREC_CURSOR).open().close("x")
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
            dos.send_key("esc")
            expect_report(dos, tsr, ticks, run=False)   # the batch runs TICKTSR after KEYREC
            page, cursor = wait_prompt(dos)
            popup = Popup(dos, page, cursor).open()
            popup.down(1)
            popup.tag()
            popup.close()
            saved += popup.saved()
            expect_file(dos, "SAVED.TXT", saved)
            expect_lpt1(dos, printed)
            expect_tsr_hooks(dos, tsr[0])
            expect_tsr_intact(dos, tsr, fixed, "after the pop-ups")
    return check


# ------------------------------------------------------------------ CLOCK1C

CLOCK_POPUPS = 2 * len(POPUP_WORK)
INT_1C = 0x1C
_CLOCK = re.compile(rb"CLOCK1C PSP=([0-9A-F]{4}) FILL=([0-9A-F]{4})-([0-9A-F]{4}) "
                    rb"TICKS=([0-9A-F]{4}):([0-9A-F]{4}) OLD=([0-9A-F]{4}):([0-9A-F]{4})")


class Clock:
    """CLOCK1C as its row 1 describes it."""

    def __init__(self, dos, page):
        m = _CLOCK.search(page_row_text(page, 0))
        if not m:
            raise AssertionError("CLOCK1C's row 1: %r" % page_row_text(page, 0))
        values = [int(g, 16) for g in m.groups()]
        self.psp, self.fill_start, self.fill_end = values[:3]
        self.handler = values[3]                       # the segment of its handler and counter
        self.ticks_at = values[3] * 16 + values[4]
        self.old = (values[5], values[6])
        self.dos = dos
        if self.fill_end <= self.psp + ABOVE_PSP + SWAP_PARAGRAPHS:
            raise AssertionError("CLOCK1C filled only %04X-%04X: not the memory above its first 64 KB"
                                 % (self.fill_start, self.fill_end))
        if vector(dos, INT_1C)[0] != self.handler:
            raise AssertionError("INT 1Ch points at %04X:%04X, not at CLOCK1C's handler in %04X"
                                 % (vector(dos, INT_1C) + (self.handler,)))

    def ticks(self):
        return struct.unpack("<I", self.dos.read_linear(self.ticks_at, 4))[0]


def clock_end(dos, clock, saved=b"", printed=b""):
    """Esc: CLOCK1C's last check, INT 1Ch back as it was, and the shell goes
    on: a pop-up at the prompt, then a command."""
    dos.send_key("esc")
    dos.wait_for_text("CLOCK1C ENDED")
    page, cursor = wait_prompt(dos)
    if vector(dos, INT_1C) != clock.old:
        raise AssertionError("after CLOCK1C INT 1Ch points at %04X:%04X, before it %04X:%04X"
                             % (vector(dos, INT_1C) + clock.old))
    popup = Popup(dos, page, cursor).open()
    popup.down(3)
    popup.tag()
    popup.close()
    expect_file(dos, "SAVED.TXT", saved + popup.saved())
    expect_lpt1(dos, printed)
    prompt_again(dos, PROMPT, cursor)


def clock_low(mode):
    def check():
        with hooks_machine(mode, ["ROWKEEP", "CLOCK1C"]) as dos:
            page = wait_status(dos, b"CHECKS 000 READY", "CLOCK1C ready")
            clock = Clock(dos, page)
            if clock.handler != clock.psp:
                raise AssertionError("CLOCK1C's handler in %04X, not in its PSP's segment %04X"
                                     % (clock.handler, clock.psp))

            def during(popup, i):
                if i in (0, CLOCK_POPUPS - 1):
                    expect_place(dos, args, mode, clock.psp + ABOVE_PSP, "over CLOCK1C")
                    wait_counting(dos, clock.ticks, "CLOCK1C's INT 1Ch", popup)
            _, saved, printed = checked_popups(dos, page, dos.cursor(), CLOCK_POPUPS, during=during)
            clock_end(dos, clock, saved, printed)
    return check


def clock_high(mode):
    def check():
        with hooks_machine(mode, ["ROWKEEP", "CLOCK1C /H"]) as dos:
            page = wait_status(dos, b"CHECKS 000 READY", "CLOCK1C ready")
            clock = Clock(dos, page)
            if clock.handler != clock.psp + ABOVE_PSP:
                raise AssertionError("CLOCK1C /H put its handler in %04X, not 64 KB above its PSP %04X"
                                     % (clock.handler, clock.psp))
            cursor = dos.cursor()
            saved = b""
            if mode.ems:
                popup = Popup(dos, page, cursor).open()
                expect_place(dos, args, mode)
                wait_counting(dos, clock.ticks, "CLOCK1C's INT 1Ch", popup)
                popup.down(2)
                popup.tag()
                popup.help()
                popup.close()
                saved = popup.saved()
            else:
                # Nothing may be borrowed: no free block, and the vector points
                # into the part of CLOCK1C's memory ROWKEEP would take.
                expect_alt_a_dropped(dos, page, cursor, clock.ticks, "CLOCK1C's")
            dos.send_key("spc")
            wait_check(dos, 1)
            clock_end(dos, clock, saved)
    return check


def clock_stack(mode):
    """CLOCK1C /S runs on a stack 64 KB above its PSP, where ROWKEEP would
    borrow from its block: without EMS it runs 64 KB above that stack."""
    def check():
        with hooks_machine(mode, ["ROWKEEP", "CLOCK1C /S"]) as dos:
            page = wait_status(dos, b"CHECKS 000 READY", "CLOCK1C ready")
            clock = Clock(dos, page)
            _, saved, _ = checked_popups(
                dos, page, dos.cursor(), 2, first=1,
                during=lambda popup, i: expect_place(dos, args, mode, clock.psp + 2 * ABOVE_PSP,
                                                     "over CLOCK1C with its stack at %04X" % (clock.psp + ABOVE_PSP)))
            clock_end(dos, clock, saved)
    return check


def clock_in_frame(options):
    """CLOCK1C /E keeps its handler in the first page of the EMS page frame,
    its own page mapped there: where ROWKEEP maps its image. With /W each
    mapping call returns only after a timer tick, as on a manager that
    copies pages: a tick while ROWKEEP's page were mapped there would run
    ROWKEEP's bytes as CLOCK1C's handler."""
    with hooks_machine(EMS, ["ROWKEEP", "CLOCK1C " + options]) as dos:
        page = wait_status(dos, b"CHECKS 000 READY", "CLOCK1C ready")
        clock = Clock(dos, page)
        if clock.handler != hand_over_word(dos, args, "HandOverEmsFrame"):
            raise AssertionError("CLOCK1C /E put its handler in %04X, not in the page frame at %04X"
                                 % (clock.handler, hand_over_word(dos, args, "HandOverEmsFrame")))
        cursor = dos.cursor()
        expect_alt_a_dropped(dos, page, cursor, clock.ticks, "CLOCK1C's")
        dos.send_key("spc")
        wait_check(dos, 1)
        clock_end(dos, clock)


# With EMS and without, and on the older floppy's DOS (its own kernel and
# shell; without EMS, see machines.py).
HOOK_MODES = MODES + [OLD]
checks = [("TICKTSR hooked after ROWKEEP: pop-ups, X and its answer at the prompt on %s" % m, tsr_at_prompt(m))
          for m in HOOK_MODES]
checks += [("TICKTSR hooked after ROWKEEP: %d pop-ups and X over KEYREC on %s" % (len(POPUP_WORK), m),
            tsr_over_keyrec(m)) for m in HOOK_MODES]
checks += [("CLOCK1C's INT 1Ch in its low memory: %d pop-ups on %s" % (CLOCK_POPUPS, m), clock_low(m))
           for m in HOOK_MODES]
checks += [("CLOCK1C's INT 1Ch 64 KB up: %s on %s" % ("opens in the page frame" if m.ems else "Alt-A dropped", m),
            clock_high(m)) for m in HOOK_MODES]
checks += [("CLOCK1C's stack 64 KB up: the pop-up above its 64 KB on %s" % m, clock_stack(m)) for m in HOOK_MODES]
checks += [("CLOCK1C's INT 1Ch in the EMS page frame%s: Alt-A dropped" % what, lambda o=options: clock_in_frame(o))
           for what, options in (("", "/E"), (", a slow manager", "/E /W"))]

run_checks(checks, parallel=8)
