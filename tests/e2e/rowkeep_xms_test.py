#!/usr/bin/env python3
"""ROWKEEP.COM with XMS as its store (no EMS), on FreeDOS in QEMU and Bochs.

- XMSPROBE L moves 64 KB to a block of its own and back, round after round,
  checking them, while pop-ups open and close over it: each opens at a
  moment XMSPROBE is outside the driver (the kernel counts the calls in
  progress through its hook on the driver's entry), and the bytes come back
  intact through them all. JEMMEX and HIMEMX copy with interrupts off, so
  XMSPROBE S, loaded before ROWKEEP, makes each call wait a tick with
  interrupts on inside the part of the chain ROWKEEP counts.
- A move that fails at a wake-up (ROWKEEP's block freed behind its back by
  XMSPROBE K): at the prompt Alt-A is refused and the block DOS gave for
  the pop-up goes back (the memory chain as before); over PATTERN, which
  holds all memory, Alt-A is refused and PATTERN's memory is as it was;
  the machine goes on.
- XMSPROBE H hooks the driver's entry after ROWKEEP, chaining through
  ROWKEEP's hook: X is refused (its hook cannot come out) and ROWKEEP keeps
  its block and works on.
- XMS all taken before the start (XMSPROBE A): the start falls through to
  the swap file.

(The store's life with XMS, PATTERN's memory through pop-ups, a
write-protected start floppy and LH on FreeDOS as installed are in
rowkeep_swap_test.py; the resident figures in the size report.)

Rows and columns are 0-based here, as in the harness.
"""

import os
import re

from checks import run_checks
from figures import image_symbol
from guest import chain_text, hand_over_word, memory_blocks, merged
from harness.pages import page_row_text
from machines import BOCHS_INSTALLED, HIMEMX, INSTALLED, arguments, machine
from popup_driver import expect_alt_a_dropped, Popup
from probes import free_memory, wait_check, wait_free, wait_status
from prompt import type_line, wait_prompt
from rowkeep_swap_test import expect_hidden_swap_file


args = arguments()

XMS_KILOBYTES = image_symbol(args, "__xms_kilobytes")
SWAP_NAME = "MOLDEX.SWP"


def xms_machine(mode, autorun):
    return machine(args, mode, autorun, files={"PATTERN.COM": os.path.join(args.dos, "PATTERN.COM")})


_FREE = re.compile(rb"(\S+) XMSFREE=([0-9A-F]{4}|NONE)")


def xms_free(dos, label):
    """XMSPROBE F at the prompt: the free XMS in KB (None: no driver). The
    label comes back as typed, in lower case."""
    label = label.lower()
    type_line(dos, "XMSPROBE F %s" % label)
    dos.wait_for_text("%s XMSFREE=" % label)
    page = dos.text_page()
    for row in range(25):
        m = _FREE.search(page_row_text(page, row))
        if m and m.group(1) == label.encode():
            value = m.group(2)
            return None if value == b"NONE" else int(value, 16)
    raise AssertionError("no XMSPROBE line for %s:\n%s" % (label, dos.screen_text()))


# ------------------------------------------- the driver busy, XMSPROBE L

XMS_LOOP_POPUPS = 20
LAST_CELL = (24 * 80 + 79) * 2
# XMSPROBE's round counter (row 1) and its in-the-driver cell (the last).
XMS_LOOP_CELLS = [(0, c) for c in range(8, 12)] + [(24, 79)]


def xms_loop(mode):
    def check():
        with xms_machine(mode, ["XMSPROBE S", "ROWKEEP", "CLS", "XMSPROBE L"]) as dos:
            dos.wait_for_text("XMSLOOP 0")
            for i in range(XMS_LOOP_POPUPS):
                page = dos.wait_for_page(lambda p: page_row_text(p, 0).startswith(b"XMSLOOP "),
                                         what="XMSPROBE's rounds")
                popup = Popup(dos, page, dos.cursor(), ignore=XMS_LOOP_CELLS).open()
                cell = popup.page[LAST_CELL:LAST_CELL + 1]
                if cell != b".":
                    raise AssertionError("pop-up %d opened with XMSPROBE in the driver (its last cell %r)"
                                         % (i + 1, cell))
                popup.close()
            dos.send_key("q")
            dos.wait_for_text("XMSLOOP OK")
    return check


# ----------------------------------------------------- a failed move

def failed_move(mode):
    def check():
        with xms_machine(mode, ["ROWKEEP", free_memory("IN")]) as dos:
            wait_free(dos, mode, "IN")
            wait_prompt(dos)
            handle = hand_over_word(dos, args, "HandOverStoreHandle")
            type_line(dos, "XMSPROBE K %04X" % handle)
            dos.wait_for_text("XMSPROBE FREED %04X" % handle)
            # At the prompt, in a block from DOS: the image's move fails,
            # the block goes back.
            page, cursor = wait_prompt(dos)
            chain = memory_blocks(dos)
            expect_alt_a_dropped(dos, page, cursor)
            after = memory_blocks(dos)
            if merged(after) != merged(chain):
                raise AssertionError("the memory chain after the refused wake-up:\n  %s\nbefore:\n  %s"
                                     % (chain_text(after), chain_text(chain)))
            # Over PATTERN, which holds all memory: its bytes stay.
            type_line(dos, "PATTERN")
            page = wait_status(dos, b"CHECKS 000 READY", "PATTERN ready")
            cursor = dos.cursor()
            expect_alt_a_dropped(dos, page, cursor)
            dos.send_key("spc")
            wait_check(dos, 1)              # every word as it was
            dos.send_key("esc")
            wait_check(dos, 2)
            type_line(dos, "CLS")           # the machine goes on
            wait_prompt(dos)
    return check


# ------------------------------------------- a later hooker of the driver

def hooked_after(mode):
    def check():
        with xms_machine(mode, ["ROWKEEP", "XMSPROBE H"]) as dos:
            dos.wait_for_text("XMSPROBE HOOKED AT")
            page, cursor = wait_prompt(dos)
            held = xms_free(dos, "HELD")
            page, cursor = wait_prompt(dos)
            Popup(dos, page, cursor).open().close("x")      # refused: it stays
            page, cursor = wait_prompt(dos)
            Popup(dos, page, cursor).open().close()          # and works on
            after = xms_free(dos, "AFTER")
            if after != held:
                raise AssertionError("free XMS %s KB after the refused X, %s KB before it" % (after, held))
    return check


# ------------------------------------------------ XMS all taken first

def all_taken(mode):
    def check():
        # XMSPROBE's line goes to a file: ROWKEEP's banner, right after it,
        # clears the screen.
        with xms_machine(mode, ["XMSPROBE A >C:\\HOLD.TXT", "ROWKEEP"]) as dos:
            dos.wait_for(lambda: b"XMSPROBE HOLDS" in (dos.read_c("HOLD.TXT") or b""),
                         what="XMSPROBE's line in C:\\HOLD.TXT")
            page, cursor = wait_prompt(dos)
            expect_hidden_swap_file(dos, "B")
            Popup(dos, page, cursor).open().close()
    return check


if __name__ == "__main__":
    checks = [("XMSPROBE's moves through %d pop-ups on %s" % (XMS_LOOP_POPUPS, m), xms_loop(m))
              for m in (INSTALLED, HIMEMX, BOCHS_INSTALLED)]
    checks += [("a failed XMS move at a wake-up, over PATTERN on %s: Alt-A refused" % m, failed_move(m))
               for m in (INSTALLED, HIMEMX)]
    checks += [("X refused while XMSPROBE H hooks the driver after ROWKEEP, on %s" % m, hooked_after(m))
               for m in (INSTALLED,)]
    checks += [("XMS all taken before the start on %s: the swap file" % m, all_taken(m)) for m in (INSTALLED,)]
    run_checks(checks, parallel=len(checks))
