#!/usr/bin/env python3
"""ROWKEEP's command line and a start that cannot go resident, on FreeDOS
with EMS and without.

- ROWKEEP /? shows its usage and ends with exit code 0, installing
  nothing; ROWKEEP /u without a resident copy says so, exit code 1.
- Installed, with TICKTSR loaded after it (it takes INT 08h, 28h and 2Fh):
  ROWKEEP /U says why it cannot leave, exit code 1, and the pop-up still
  works. Once TICKTSR has left, ROWKEEP /U removes it: exit code 0, the
  largest free block and every vector as before the start, Alt-A reaching
  KEYREC.
- The current drive a write-protected floppy and no EMS: no swap store can
  be set up, so the start shows "Run-time Error 5 at XXXX" alone (no
  banner, the screen not cleared), exit code 5, nothing resident, every
  interrupt vector as before.
Each batch clears the screen first and echoes the exit code, so the rows
it shows are known."""

import os
import re

from common import chosen, run_checks
from harness.freedos import page_row_text
from resident import (MODES, PLAIN, Popup, arguments, free_memory, machine, shows, type_line, wait_free,
                      wait_keyrec, wait_prompt)

args = arguments()

EXIT_CODE = ["IF ERRORLEVEL 2 ECHO EXIT CODE 2 OR MORE", "IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO EXIT CODE 1",
             "IF NOT ERRORLEVEL 1 ECHO EXIT CODE 0"]
CANNOT = b"ROWKEEP cannot leave memory now: "


def batch(*lines):
    return "\r\n".join(["@ECHO OFF", "CLS"] + list(lines) + ["ECHO BATCH DONE"]).encode()


BATCHES = {
    "Q.BAT": batch("ROWKEEP /?", *EXIT_CODE),
    "N.BAT": batch("ROWKEEP /u", *EXIT_CODE),
    "I.BAT": batch("ROWKEEP", "TICKTSR"),
    "H.BAT": batch("ROWKEEP /U", *EXIT_CODE),
    "R.BAT": batch("TICKTSR /U", "ROWKEEP /U", *EXIT_CODE, free_memory("OUT")),
}


def run_batch(dos, name, rows):
    """Types the batch's name; once it is done, its first rows must start
    with `rows` (None: any text)."""
    type_line(dos, name)
    page = dos.wait_for_page(lambda p: shows(p, b"BATCH DONE") and
                             page_row_text(p, len(rows)).startswith(b"BATCH DONE"),
                             what="%s done" % name)
    for row, text in enumerate(rows):
        if text is not None and not page_row_text(page, row).startswith(text):
            raise AssertionError("%s: row %d is %r, expected %r\n%s"
                                 % (name, row + 1, page_row_text(page, row).rstrip(), text, dos.screen_text()))
    wait_prompt(dos)
    return page


def usage_and_removal(mode):
    def check():
        files = dict(BATCHES)
        files["TICKTSR.COM"] = os.path.join(args.dos, "TICKTSR.COM")
        with machine(args, mode, [free_memory("PRE")], files=files) as dos:
            wait_prompt(dos)
            vectors = dos.read_memory(0, 1024)
            page = run_batch(dos, "Q", [b"ROWKEEP 1.0 keeps screen rows", None, None,
                                        b"  ROWKEEP /U   removes it from memory", b"EXIT CODE 0"])
            usage = b" ".join(page_row_text(page, r).rstrip() for r in range(4))
            for needed in (b"resident", b"Alt-A", b"C:\\SAVED.TXT", b"LPT1"):
                if needed not in usage:
                    raise AssertionError("the usage does not say %r: %r" % (needed, usage))
            run_batch(dos, "N", [b"ROWKEEP is not resident", b"EXIT CODE 1"])
            type_line(dos, "I")
            dos.wait_for_text("TICKTSR RESIDENT")
            wait_prompt(dos)
            run_batch(dos, "H", [CANNOT + b"a program loaded after it holds its interrupts", b"EXIT CODE 1"])
            page, cursor = wait_prompt(dos)
            popup = Popup(dos, page, cursor).open()
            popup.tag()
            popup.close()
            run_batch(dos, "R", [b"TICKTSR REMOVED", b"ROWKEEP has left memory", b"EXIT CODE 0"])
            after = dos.read_memory(0, 1024)
            changed = ["%02Xh" % v for v in range(256) if vectors[4 * v:4 * v + 4] != after[4 * v:4 * v + 4]]
            if changed:
                raise AssertionError("after /U the vectors %s are not as before the start" % " ".join(changed))
            before, after = wait_free(dos, mode, "PRE", "OUT")
            if after != before:
                raise AssertionError("largest free block %d before the start, %d after /U" % (before, after))
            type_line(dos, "KEYREC")
            wait_keyrec(dos)
            dos.send_key("alt-a")
            wait_keyrec(dos, ["alt-a"])
    return check


def write_protect_b(dos):
    """B: becomes a write-protected floppy: the same disk put back read-only."""
    dos.qmp.command("blockdev-change-medium", device="floppy1", filename=dos.b_image, format="raw",
                    **{"read-only-mode": "read-only"})


def failed_start(mode):
    def check():
        autorun = ["CLS", free_memory("PRE"), "ECHO BEFORE THE START", "PAUSE", "ROWKEEP",
                   "IF ERRORLEVEL 5 IF NOT ERRORLEVEL 6 ECHO EXIT CODE 5", free_memory("OUT"), "ECHO DONE"]
        with machine(args, mode, autorun) as dos:
            dos.wait_for_text("BEFORE THE START")
            before = dos.wait_for_page(lambda p: page_row_text(p, 1).startswith(b"Press any key"),
                                       what="PAUSE")
            vectors = dos.read_memory(0, 1024)
            write_protect_b(dos)
            dos.send_key("spc")
            page = dos.wait_for_page(lambda p: shows(p, b"DONE") and page_row_text(p, 4).startswith(b"DONE"),
                                     what="the batch after the start")
            for row in (0, 1):
                if page_row_text(page, row) != page_row_text(before, row):
                    raise AssertionError("row %d changed: the screen was cleared or written\n%s"
                                         % (row + 1, dos.screen_text()))
            if not re.match(rb"Run-time Error 5 at [0-9A-F]{4} *$", page_row_text(page, 2)):
                raise AssertionError("row 3 is %r, expected the report alone\n%s"
                                     % (page_row_text(page, 2), dos.screen_text()))
            if not page_row_text(page, 3).startswith(b"EXIT CODE 5"):
                raise AssertionError("the exit code is not 5\n%s" % dos.screen_text())
            if shows(page, b"RowKeep") or b"\xc9" in page[::2]:
                raise AssertionError("the banner was drawn\n%s" % dos.screen_text())
            after = dos.read_memory(0, 1024)
            changed = [v for v in range(256) if vectors[4 * v:4 * v + 4] != after[4 * v:4 * v + 4]]
            if changed:
                raise AssertionError("vectors %s changed" % " ".join("%02Xh" % v for v in changed))
            before_free, after_free = wait_free(dos, mode, "PRE", "OUT")
            if after_free != before_free:
                raise AssertionError("largest free block %d before the start, %d after" % (before_free, after_free))
    return check


checks = [("/? and /U on %s" % m, usage_and_removal(m)) for m in MODES]
checks += [("a start on a write-protected floppy on %s" % PLAIN, failed_start(PLAIN))]
checks = chosen(checks, args.only)
run_checks(checks, parallel=len(checks))
