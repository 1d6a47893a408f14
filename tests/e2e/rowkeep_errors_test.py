#!/usr/bin/env python3
"""ROWKEEP.COM resident on FreeDOS when things go wrong, with EMS and
without.

- Busy: Alt-A while COPY runs, again while it has not opened (a hot key
  lapses after 18 ticks of busy DOS). The pop-up opens only when DOS is
  free: it opens C:\\SAVED.TXT and writes a tagged line itself, which
  breaks DOS when done inside a DOS call. The copy must come out whole,
  and DOS must find the file afterwards.
- Printer switched off (NOLPT): the viewer's report "Error # 27 Just
  occured" from column 2 of the cursor's row in that row's colours; after a
  key the interrupted screen and cursor exactly as before, the rows tagged
  before the print in C:\\SAVED.TXT, nothing on LPT1. Over KEYREC, which
  lies above it, ROWKEEP cannot leave and stays dormant: Alt-A then reaches
  KEYREC. At the prompt it leaves memory.
- A read-only C:\\SAVED.TXT: the default report "Run-time Error 75 at XXXX"
  on a line of its own, then after a key the screen and cursor as before,
  the file unchanged, KEYREC going on and getting Alt-A.
"""

import os
import re

from common import run_checks
from harness.freedos import page_row_text
from resident import (KEYREC_CURSOR, MODES, Popup, arguments, attr, expect_file, expect_lpt1,
                      shows,
                      expect_restored, free_memory, in_dos_address, machine, type_line,
                      wait_free, wait_keyrec, wait_prompt)

args = arguments()
EARLIER = b"Earlier line\r\n"
BIG = os.urandom(3 * 1024 * 1024)


def busy_copy(mode):
    def check():
        autorun = ["ROWKEEP", free_memory("A"), "echo COPYING",
                   "COPY C:\\BIG.BIN C:\\BIG2.BIN >NUL", "echo COPIED", "PAUSE >NUL",
                   "IF EXIST C:\\SAVED.TXT echo DOS FINDS SAVED.TXT",
                   "IF NOT EXIST C:\\SAVED.TXT echo DOS LOST SAVED.TXT"]
        with machine(args, mode, autorun, c_files={"BIG.BIN": BIG}, hd_size_mb=16) as dos:
            wait_free(dos, mode, "A")
            in_dos = in_dos_address(dos, "A")
            dos.wait_for_text("COPYING")
            page = dos.text_page()
            popup = Popup(dos, page, dos.cursor()).open(again_after=0.3)
            flag = dos.read_memory(in_dos, 1)[0]
            # 0 between DOS calls, 1 in DOS's idle call: never deeper.
            if flag > 1:
                raise AssertionError("the pop-up opened with InDOS at %d" % flag)
            when = "after" if shows(dos.text_page(), b"COPIED") else "during"
            print("  %s: the pop-up opened %s the copy, InDOS %d" % (mode, when, flag), flush=True)
            popup.tag()
            dos.send_key("e")
            dos.wait_for_text("COPIED")
            dos.send_key("spc")     # past PAUSE: DOS looks for the file after the pop-up
            page = dos.wait_for_page(lambda p: shows(p, b"DOS FINDS SAVED.TXT") or shows(p, b"DOS LOST SAVED.TXT"),
                                     what="the batch after the copy")
            expect_file(dos, "SAVED.TXT", popup.saved())
            dos.halt()
            copy = dos.read_c("BIG2.BIN")
            if copy != BIG:
                raise AssertionError("C:\\BIG2.BIN is not the copy of C:\\BIG.BIN (%s bytes of %d)"
                                     % (None if copy is None else len(copy), len(BIG)))
            if shows(page, b"DOS LOST SAVED.TXT"):
                raise AssertionError("after a pop-up %s the copy (InDOS %d), C:\\SAVED.TXT is on the disk "
                                     "but DOS does not find it" % (when, flag))
    return check


def print_to_switched_off(dos, before, cursor):
    """Tags rows 2 and 3, prints with option 1; the report on row 4 from
    column 2 in the colours of that row's first cell. Returns the Popup."""
    popup = Popup(dos, before, cursor).open()
    popup.down()
    popup.tag()
    popup.tag()
    dos.send_key("p")
    dos.wait_for_text("1) Print to Epson ")
    dos.send_key("1")
    report = b"Error # 27 Just occured"
    row = popup.row
    page = dos.wait_for_page(lambda p: page_row_text(p, row)[1:1 + len(report)] == report,
                             what="the printer error report on row %d" % (row + 1))
    colours = set(page[(row * 80 + 1) * 2 + 1:(row * 80 + 1 + len(report)) * 2:2])
    if colours != {attr(before, row, 0)}:
        raise AssertionError("the report in attributes %s, the row's first cell has %02X"
                             % (sorted(colours), attr(before, row, 0)))
    dos.send_key("spc")
    expect_restored(dos, before, cursor, "after the printer error report")
    expect_file(dos, "SAVED.TXT", EARLIER + popup.saved(), "C:\\SAVED.TXT keeps the tagged lines")
    expect_lpt1(dos, b"")
    return popup


def printer_off_over_program(mode):
    def check():
        with machine(args, mode, ["NOLPT", "ROWKEEP", "KEYREC"], c_files={"SAVED.TXT": EARLIER}) as dos:
            print_to_switched_off(dos, wait_keyrec(dos), KEYREC_CURSOR)
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
            dos.send_key("alt-a")           # dormant: the key is KEYREC's
            wait_keyrec(dos, ["q", "alt-a"])
    return check


def printer_off_at_prompt(mode):
    then = "\r\n".join(["@ECHO OFF", free_memory("OUT"), "KEYREC"]).encode()
    def check():
        with machine(args, mode, [free_memory("PRE"), "NOLPT", "ROWKEEP"],
                     c_files={"SAVED.TXT": EARLIER}, files={"2.BAT": then}) as dos:
            page, cursor = wait_prompt(dos)
            print_to_switched_off(dos, page, cursor)
            type_line(dos, "2")
            wait_keyrec(dos)
            dos.send_key("alt-a")           # removed: the key is KEYREC's
            wait_keyrec(dos, ["alt-a"])
            before, after = wait_free(dos, mode, "PRE", "OUT")
            if after != before:
                raise AssertionError("largest free block %d before the start, %d after the report"
                                     % (before, after))
    return check


def read_only_saved_lines(mode):
    def check():
        with machine(args, mode, ["attrib +r C:\\SAVED.TXT", "ROWKEEP", "KEYREC"],
                     c_files={"SAVED.TXT": b"kept"}) as dos:
            before = wait_keyrec(dos)
            dos.send_key("alt-a")
            # The cursor is not in column 1: the report starts a new line.
            row = KEYREC_CURSOR[0] + 1
            dos.wait_for_page(lambda p: re.match(rb"Run-time Error 75 at [0-9A-F]{4}",
                                                 page_row_text(p, row)),
                              what="the default report on row %d" % (row + 1))
            dos.send_key("spc")
            expect_restored(dos, before, KEYREC_CURSOR, "after the default report")
            expect_file(dos, "SAVED.TXT", b"kept")
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
            dos.send_key("alt-a")
            wait_keyrec(dos, ["q", "alt-a"])
    return check


checks = []
for mode in MODES:
    checks += [("Alt-A during COPY on %s" % mode, busy_copy(mode)),
               ("printer switched off over KEYREC on %s" % mode, printer_off_over_program(mode)),
               ("printer switched off at the prompt on %s" % mode, printer_off_at_prompt(mode)),
               ("read-only C:\\SAVED.TXT on %s" % mode, read_only_saved_lines(mode))]
run_checks(checks, parallel=len(checks))
