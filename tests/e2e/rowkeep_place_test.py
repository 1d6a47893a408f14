#!/usr/bin/env python3
"""Where ROWKEEP.COM runs while it is awake, on FreeDOS in QEMU, with EMS and
without (and the older floppy without): over programs that keep their data
in memory they took from DOS, over a program started from another's
shell-out, and where the vector table holds bytes that are no vectors.

- PATTERN /A keeps its data in blocks it took with INT 21h AH=48h: a large
  one and above it a small one (8 KB) with 24 KB free after it, its own
  block shrunk to its image; below them a free hole of 40 KB, into which
  INT 61h still points (a vector an ended program left). Without EMS
  ROWKEEP first takes a block from DOS (the hole), finds the vector there
  and gives the block back; then it runs at the start of the large block,
  the highest block of the frozen program that holds it (the small one is
  too small). After pop-ups of every kind every filled word is intact and
  the memory chain is as it was; with EMS it runs in the page frame. While
  each pop-up is open the chain, followed from its first header, is whole
  and as before Alt-A, and ROWKEEP's paragraphs all lie inside one block:
  a header it covered would come back at the close, unseen by the checks
  after it.
- PATTERN /A /T: the small block exactly as big as ROWKEEP (ROWKEEP runs
  in it and ends right under the next block's header) or one paragraph
  less (it runs in the large block), over PATTERN and over KEYREC run from
  PATTERN's shell-out; the chain looked at while open as above.
- PATTERN /A /D: the small block is 40 KB but marked as DOS's own: never
  taken, though it is the highest.
- PATTERN /A /V: a handler in the large block (a far jump on to the previous
  handler), for INT 60h in the last paragraph ROWKEEP would take, for INT
  60h right after it, for the timer's INT 08h, and for INT 22h (the
  program's way back at its end, no handler): Alt-A is dropped where a
  handler lies in the memory it would take (PATTERN and its screen
  untouched through twice the longest wait) and opens where none does.
- A shell-out: PATTERN /A /X leaves 80 KB and runs KEYREC as its child:
  over KEYREC (too small to lend memory) ROWKEEP runs at the start of the
  parent's large block (the chain looked at while open); PATTERN's data
  is intact when KEYREC has ended.
  The same through COMMAND.COM (FreeCOM, which makes itself its own parent:
  ROWKEEP goes past it by its previous PSP), with 128 KB left for the two,
  on QEMU and on Bochs.
- A failed image read without EMS, over PATTERN (all memory its own, so
  the wake-up borrows its bytes): READFAIL fails the read of the image
  halfway, as a bad sector would. Alt-A is dropped, PATTERN's memory is as
  it was (the half that came in went back from the swap file's second
  slot), and the next Alt-A opens.
- PATTERN /J with EMS: the bytes of INT 30h and 31h (DOS's far jump and the
  bytes after it) read as far pointers into the page frame's first 32 KB;
  they are no vectors and Alt-A opens in the frame as always.
- Pop-ups while FreeDOS's XCOPY copies a folder: every copy intact.

Rows and columns are 0-based here, as in the harness.
"""

import os
import random
import re
import struct

from checks import run_checks
from figures import image_symbol
from guest import chain_text, expect_place, hand_over_word, memory_blocks, merged, running_place
from harness.pages import COLS, ROWS, page_row_text
from machines import BOCHS_PLAIN, EMS, INSTALLED, MODES, OLD, PLAIN, arguments, machine
from popup_driver import POPUP_WORK, checked_popups, expect_alt_a_dropped, Popup
from probes import KEYREC_CURSOR, free_memory, wait_check, wait_free, wait_keyrec, wait_status


args = arguments()

SWAP_PARAGRAPHS = image_symbol(args, "__swap_paragraphs")
SWAP_BYTES = image_symbol(args, "__swap_bytes")
POPUPS = 2 * len(POPUP_WORK)
_FILL = re.compile(rb"PATTERN FILL=([0-9A-F]{4})-([0-9A-F]{4}) ENV=[0-9A-F]{4}\+[0-9A-F]{4} PSP=([0-9A-F]{4})"
                   rb"(?: TOP=([0-9A-F]{4})-([0-9A-F]{4}))?(?: HOLE=([0-9A-F]{4}))?")


def place_machine(mode, autorun):
    return machine(args, mode, autorun, files={"PATTERN.COM": os.path.join(args.dos, "PATTERN.COM")})


class Pattern:
    """PATTERN's blocks as its row 1 names them (segments, ends exclusive)."""

    def __init__(self, page):
        m = _FILL.search(page_row_text(page, 0))
        if not m:
            raise AssertionError("PATTERN's row 1: %r" % page_row_text(page, 0))
        value = [None if g is None else int(g, 16) for g in m.groups()]
        self.start, self.end, self.psp = value[:3]
        self.top = None if value[3] is None else (value[3], value[4])
        self.hole = value[5]


def pattern_ready(dos):
    page = wait_status(dos, b"CHECKS 000 READY", "PATTERN ready")
    return page, dos.cursor(), Pattern(page)


def expect_chain(dos, before, what):
    """The memory chain as it was (every block of ROWKEEP's given back)."""
    after = memory_blocks(dos)
    if merged(after) != merged(before):
        raise AssertionError("the memory chain %s:\n  %s\nbefore:\n  %s" % (what, chain_text(after),
                                                                         chain_text(before)))




def expect_chain_open(dos, mode, before, what):
    """While the pop-up is open: the memory chain, followed from its first
    header, is whole and as it was before Alt-A (without EMS ROWKEEP runs
    inside a frozen program's block and takes no header; with EMS it
    touches nothing of the chain), and without EMS all of ROWKEEP's
    paragraphs lie inside one block: none is the next block's header,
    which DOS reads again only after the close."""
    try:
        now = memory_blocks(dos, first=before[0][0])
    except AssertionError as e:
        raise AssertionError("%s, with the pop-up open: %s\nbefore Alt-A:\n  %s"
                             % (what, e, chain_text(before))) from None
    if merged(now) != merged(before):
        raise AssertionError("the memory chain %s, with the pop-up open:\n  %s\nbefore Alt-A:\n  %s"
                             % (what, chain_text(now), chain_text(before)))
    if mode.ems:
        return
    place = running_place(dos, args)
    if not any(at + 1 <= place and place + SWAP_PARAGRAPHS <= at + 1 + size for at, owner, size, name in now):
        raise AssertionError("%s ROWKEEP runs at %04X-%04X, beyond the block it starts in:\n  %s"
                             % (what, place, place + SWAP_PARAGRAPHS, chain_text(now)))


def pattern_end(dos, checks, mode):
    dos.send_key("esc")
    wait_check(dos, checks + 1)
    before, after = wait_free(dos, mode, "IN", "OUT")
    if after != before:
        raise AssertionError("largest free block %d after PATTERN, %d before it" % (after, before))


# ------------------------------------------------------- data from DOS

def data_blocks(mode, option="/A"):
    def check():
        with place_machine(mode, ["ROWKEEP", free_memory("IN"), "PATTERN " + option,
                                  free_memory("OUT")]) as dos:
            page, cursor, pattern = pattern_ready(dos)
            if pattern.top is None or pattern.hole is None:
                raise AssertionError("PATTERN %s named no small block or hole: %r" % (option, page_row_text(page, 0)))
            if pattern.start - pattern.psp > 0x1000 or pattern.end - pattern.start < 0x1000 + SWAP_PARAGRAPHS:
                raise AssertionError("PATTERN's large block %04X-%04X is not what the check needs"
                                     % (pattern.start, pattern.end))
            chain = memory_blocks(dos)

            def during(popup, i):
                if i in (0, POPUPS - 1):
                    expect_place(dos, args, mode, pattern.start, "over PATTERN %s (large block %04X)" % (option, pattern.start))
                expect_chain_open(dos, mode, chain, "over PATTERN %s, pop-up %d" % (option, i + 1))
            checked_popups(dos, page, cursor, POPUPS, during=during,
                           closed=lambda i: expect_chain(dos, chain, "after pop-up %d" % (i + 1)))
            pattern_end(dos, POPUPS, mode)
    return check


# -------------------------------------------------- handlers in the data

# name, vector, its handler's paragraph in the large block, whether Alt-A opens
HANDLER_CASES = [
    ("INT 60h in the last paragraph ROWKEEP would take", 0x60, SWAP_PARAGRAPHS - 1, False),
    ("INT 60h right after what ROWKEEP would take", 0x60, SWAP_PARAGRAPHS, True),
    ("the timer's INT 08h", 0x08, 0x100, False),
    # INT 22h is no handler that can run while the pop-up is open: only the
    # program's end jumps there.
    ("INT 22h, the program's way back, inside what ROWKEEP would take", 0x22, 0x10, True),
]


def handler_in_data(vector, paragraph, opens):
    def check():
        autorun = ["ROWKEEP", free_memory("IN"), "PATTERN /A /V %02X %04X" % (vector, paragraph),
                   free_memory("OUT")]
        with place_machine(PLAIN, autorun) as dos:
            page, cursor, pattern = pattern_ready(dos)
            handler = struct.unpack("<HH", dos.read_linear(vector * 4, 4))
            if handler != (0, pattern.start + paragraph):
                raise AssertionError("INT %02Xh points at %04X:%04X, not at PATTERN's handler in %04X"
                                     % (vector, handler[1], handler[0], pattern.start + paragraph))
            chain = memory_blocks(dos)
            if opens:
                popup = Popup(dos, page, cursor).open()
                expect_place(dos, args, PLAIN, pattern.start, "with INT %02Xh's handler at %04X"
                             % (vector, pattern.start + paragraph))
                popup.down(2)
                popup.tag()
                popup.close()
            else:
                expect_alt_a_dropped(dos, page, cursor)
            expect_chain(dos, chain, "after Alt-A")
            dos.send_key("spc")
            wait_check(dos, 1)
            pattern_end(dos, 1, PLAIN)
    return check


# ------------------------------------------------------------ shell-out

def parent_words(dos, psp):
    """A PSP's parent (word 16h) and, for a shell that is its own parent, the
    previous PSP (word 3Ah) that leads past it."""
    parent, = struct.unpack("<H", dos.read_linear(psp * 16 + 0x16, 2))
    text = " parent %04X" % parent
    if parent == psp:
        text += " previous %04X" % struct.unpack("<H", dos.read_linear(psp * 16 + 0x3A, 2))
    return text


def shell_out(mode, space, child):
    def check():
        autorun = ["ROWKEEP", free_memory("IN"), "PATTERN /A /X%s %s" % (space, child), free_memory("OUT")]
        with place_machine(mode, autorun) as dos:
            keyrec = wait_keyrec(dos)
            blocks = memory_blocks(dos)
            owners = {owner: size for at, owner, size, name in blocks if name == b"KEYREC" and owner == at + 1}
            if len(owners) != 1:
                raise AssertionError("no KEYREC block in the memory chain")
            (psp, size), = owners.items()
            if size >= 0x1000 + SWAP_PARAGRAPHS and not mode.ems:
                raise AssertionError("KEYREC's block (%04X paragraphs) could lend memory itself" % size)
            parent = next(owner for at, owner, size, name in blocks if name == b"PATTERN" and owner == at + 1)
            pattern = next((at + 1, size) for at, owner, size, name in blocks
                           if owner == parent and owner != at + 1 and size > 0x1000)
            for i in range(len(POPUP_WORK)):
                try:
                    popup = Popup(dos, keyrec, KEYREC_CURSOR).open()
                except AssertionError as e:
                    raise AssertionError("%s\nthe memory chain, with each program's parent:\n  %s" % (e, "\n  ".join(
                        "%04X owner %04X size %04X %r%s" % (at, owner, size, name,
                                                          parent_words(dos, owner) if owner == at + 1 else "")
                        for at, owner, size, name in blocks)))
                if i == 0:
                    expect_place(dos, args, mode, pattern[0], "over KEYREC, PATTERN's child,")
                expect_chain_open(dos, mode, blocks, "over KEYREC, PATTERN's child, pop-up %d" % (i + 1))
                POPUP_WORK[i](popup, i)
                popup.close()
                expect_chain(dos, blocks, "after pop-up %d over KEYREC" % (i + 1))
            dos.send_key("esc")
            page = wait_check(dos, 1)
            dos.send_key("spc")
            wait_check(dos, 2)
            pattern_end(dos, 2, mode)
    return check


# ------------------------------------------- a block that just fits

# name, the small block's paragraphs, whether ROWKEEP runs in it (else at
# the start of the large block below it)
EDGE_CASES = [
    ("just big enough", SWAP_PARAGRAPHS, True),
    ("one paragraph short", SWAP_PARAGRAPHS - 1, False),
]
# The foreground: PATTERN itself, or KEYREC run from its shell-out (the
# small block between PATTERN's large one and the child's room).
EDGE_CHILD = "KEYREC.COM"


def block_edge(size, fits, child):
    """Without EMS, over PATTERN /A /T, whose highest block from DOS is exactly
    as big as ROWKEEP, or one paragraph less: ROWKEEP runs in it and ends
    right under the next block's header, or not at all there. The chain is
    looked at while each pop-up is open, when a paragraph taken past the
    block's end would have replaced that header (it comes back at the
    close)."""
    def check():
        option = "/A /T%04X" % size + (" /X %s" % child if child else "")
        autorun = ["ROWKEEP", free_memory("IN"), "PATTERN " + option, free_memory("OUT")]
        with place_machine(PLAIN, autorun) as dos:
            if child:
                page, cursor = wait_keyrec(dos), KEYREC_CURSOR
            else:
                page, cursor, pattern = pattern_ready(dos)
            chain = memory_blocks(dos)
            psp = next(owner for at, owner, size_, name in chain if name == b"PATTERN" and owner == at + 1)
            data = [(at + 1, size_) for at, owner, size_, name in chain if owner == psp and at + 1 != psp]
            tops = [start for start, paragraphs in data if paragraphs == size]
            large = [start for start, paragraphs in data if paragraphs >= 0x1000 + SWAP_PARAGRAPHS]
            if len(tops) != 1 or len(large) != 1 or not large[0] < tops[0]:
                raise AssertionError("PATTERN %s's blocks are not what the check needs:\n  %s" % (option, chain_text(chain)))
            want = tops[0] if fits else large[0]
            for i in range(2):
                popup = Popup(dos, page, cursor).open()
                expect_chain_open(dos, PLAIN, chain, "over PATTERN %s, pop-up %d" % (option, i + 1))
                expect_place(dos, args, PLAIN, want, "over PATTERN %s (its small block at %04X, %04X paragraphs)"
                             % (option, tops[0], size))
                POPUP_WORK[1 + i](popup, i)
                popup.close()
                expect_chain(dos, chain, "after pop-up %d" % (i + 1))
                if not child:
                    dos.send_key("spc")
                    page = wait_check(dos, i + 1)
            checks = 2
            if child:
                dos.send_key("esc")         # KEYREC ends: PATTERN checks its memory
                wait_check(dos, 1)
                checks = 1
            pattern_end(dos, checks, PLAIN)
    return check


# ------------------------------------------------------------ XCOPY

_rng = random.Random(1616)
XCOPY_SOURCES = {"F%03d.DAT" % i: bytes(_rng.randrange(256) for _ in range(_rng.randrange(1, 3000)))
                 for i in range(1, 201)}
XCOPY_DONE = b"XCOPY DONE"


def xcopy_running(dos):
    """XCOPY's block in the memory chain (no chain yet while DOS boots)."""
    try:
        blocks = memory_blocks(dos)
    except AssertionError:
        return False
    return any(name == b"XCOPY" and owner == at + 1 for at, owner, size, name in blocks)


def xcopy_popups(mode):
    """Pop-ups while FreeDOS's XCOPY copies a folder of 200 files (its
    output to NUL and the batch silent until a key after it, so that the
    screen stays blank): each gives back the screen and cursor, and the
    copy is byte for byte the source."""
    def check():
        autorun = ["ROWKEEP", "CLS", "MD C:\\DST", "XCOPY C:\\SRC\\*.* C:\\DST /S /Y >NUL", "PAUSE >NUL",
                   "ECHO %s" % XCOPY_DONE.decode()]
        c_files = {"SRC\\" + name: data for name, data in XCOPY_SOURCES.items()}
        with machine(args, mode, autorun, c_files=c_files) as dos:
            blank = bytes([32, 7]) * (ROWS * COLS)
            dos.wait_for(lambda: xcopy_running(dos) and dos.text_page() == blank and dos.cursor() == (0, 0),
                         what="XCOPY running, the screen cleared")
            opened = 0
            while xcopy_running(dos):
                popup = Popup(dos, blank, (0, 0)).open(again_after=5)
                popup.down(1 + opened % 3)
                popup.tag()
                popup.close()
                opened += 1
            if not opened:
                raise AssertionError("XCOPY ended before a pop-up could open over it")
            print("  %d pop-ups during XCOPY on %s" % (opened, mode), flush=True)
            dos.send_key("spc")
            dos.wait_for_text(XCOPY_DONE.decode())
            for name, data in XCOPY_SOURCES.items():
                got = dos.read_c("DST\\" + name)
                if got != data:
                    raise AssertionError("C:\\DST\\%s after XCOPY: %s bytes, not the %d of the source"
                                         % (name, None if got is None else len(got), len(data)))
    return check


# ------------------------------------------------------ a failed read

READFAIL_ARMED = 0x105      # READFAIL's byte: 1 until the read it fails came


def failed_image_read():
    autorun = ["ROWKEEP", "READFAIL %X" % SWAP_BYTES, free_memory("IN"), "PATTERN", free_memory("OUT")]
    files = {name: os.path.join(args.dos, name) for name in ("PATTERN.COM", "READFAIL.COM")}
    with machine(args, PLAIN, autorun, files=files) as dos:
        page, cursor, pattern = pattern_ready(dos)
        readfail = next(owner for at, owner, size, name in memory_blocks(dos)
                        if name == b"READFAIL" and owner == at + 1)
        expect_alt_a_dropped(dos, page, cursor)
        if dos.read_linear(readfail * 16 + READFAIL_ARMED, 1) != b"\0":
            raise AssertionError("the image's read never came to READFAIL")
        dos.send_key("spc")
        page = wait_check(dos, 1)           # every word as it was
        Popup(dos, page, cursor).open().close()
        dos.send_key("spc")
        wait_check(dos, 2)
        pattern_end(dos, 2, PLAIN)


# ------------------------------------------------------- the far jump

def far_jump():
    with place_machine(EMS, ["ROWKEEP", free_memory("IN"), "PATTERN /J", free_memory("OUT")]) as dos:
        page, cursor, pattern = pattern_ready(dos)
        frame = hand_over_word(dos, args, "HandOverEmsFrame")
        table = dos.read_linear(0x30 * 4, 8)
        for number, (offset, segment) in ((0x30, struct.unpack("<HH", table[:4])),
                                          (0x31, struct.unpack("<HH", table[4:]))):
            paragraph = segment + (offset >> 4)
            if not frame <= paragraph < frame + 0x800:
                raise AssertionError("INT %02Xh's bytes read %04X:%04X, not into the first 32 KB of the frame at %04X"
                                     % (number, segment, offset, frame))
        for i in range(len(POPUP_WORK)):
            popup = Popup(dos, page, cursor).open()
            if i == 0:
                expect_place(dos, args, EMS, None, "with INT 30h/31h's bytes into the frame")
            POPUP_WORK[i](popup, i)
            popup.close()
            dos.send_key("spc")
            page = wait_check(dos, i + 1)
        pattern_end(dos, len(POPUP_WORK), EMS)


PLACE_MODES = MODES + [OLD]
# The child, and the paragraphs left for it (hex; "": PATTERN's 80 KB):
# KEYREC directly, and through FreeCOM, which makes itself its own parent
# and needs more room to load.
SHELL_OUT_CHILDREN = [("", "KEYREC.COM"), ("2000", "A:\\COMMAND.COM /C KEYREC.COM")]


def child_space(mode, space):
    """The room PATTERN leaves its child on `mode`. As installed (XMS, no
    EMS) FreeCOM keeps little of itself in conventional memory: in 128 KB
    KEYREC would get a block that could lend the pop-up memory itself,
    while the 80 KB PATTERN leaves by default hold both."""
    return "" if mode is INSTALLED else space


if __name__ == "__main__":
    checks = [("PATTERN's data in blocks from DOS: %d pop-ups on %s" % (POPUPS, m), data_blocks(m)) for m in PLACE_MODES]
    checks += [("PATTERN's data in blocks from DOS, the highest DOS's own: on %s" % m, data_blocks(m, "/A /D"))
               for m in MODES]
    checks += [("a handler in PATTERN's data, %s: %s" % (name, "opens" if opens else "Alt-A dropped"),
                handler_in_data(vector, paragraph, opens)) for name, vector, paragraph, opens in HANDLER_CASES]
    checks += [("a shell-out: pop-ups over KEYREC run by PATTERN /A /X%s %s on %s" % (child_space(m, space), child, m),
                shell_out(m, child_space(m, space), child)) for m in PLACE_MODES for space, child in SHELL_OUT_CHILDREN]
    checks += [("PATTERN's highest block from DOS %s for ROWKEEP, pop-ups over %s on %s"
                % (name, child or "PATTERN", PLAIN), block_edge(size, fits, child))
               for name, size, fits in EDGE_CASES for child in ("", EDGE_CHILD)]
    space, child = SHELL_OUT_CHILDREN[-1]   # through COMMAND.COM, on another BIOS too
    checks += [("a shell-out: pop-ups over KEYREC run by PATTERN /A /X%s %s on %s" % (space, child, BOCHS_PLAIN),
                shell_out(BOCHS_PLAIN, space, child))]
    checks += [("the image's read failing halfway over PATTERN on %s: dropped, PATTERN intact" % PLAIN,
                failed_image_read)]
    checks += [("INT 30h/31h's bytes pointing into the EMS page frame: Alt-A opens", far_jump)]
    checks += [("pop-ups during XCOPY of a folder on %s" % m, xcopy_popups(m)) for m in MODES]

    run_checks(checks, parallel=8)
