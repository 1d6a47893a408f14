#!/usr/bin/env python3
"""ROWKEEP's command line and a start that cannot go resident, on FreeDOS
with EMS and without.

- Switches as FreeDOS programs take them, '/' or '-', either case: ROWKEEP
  /? shows its usage through DOS's standard output (so -? > C:\\USAGE.TXT
  writes it, exactly, /? | GREP finds its syntax line and /? | MORE pages
  it), exit code 0;
  any other word (/Z, -x, /HELP) shows "Invalid switch - " and the word,
  with the syntax line, exit code 1, and installs nothing: the largest
  free block and every vector as before. ROWKEEP -U without a resident
  copy says so, exit code 1.
- Installed, with TICKTSR loaded after it (it takes INT 08h, 28h and 2Fh):
  ROWKEEP /u says why it cannot leave, exit code 1, and the pop-up still
  works. Once TICKTSR has left, ROWKEEP -u removes it: exit code 0, the
  largest free block and every vector as before the start, Alt-A reaching
  KEYREC.
- Without EMS, with little free memory (HOLDMEM, loaded after ROWKEEP,
  leaves one block: room for the pop-up's 28 KB beside what /U keeps of
  itself, none beside all of ROWKEEP.COM): ROWKEEP /U removes it, the
  resident copy having woken in the memory the asking copy gave back.
- The current drive a write-protected floppy and no EMS: no swap store can
  be set up, so the start shows "Run-time Error 5 at XXXX" alone (no
  banner, the screen not cleared), exit code 5, nothing resident, every
  interrupt vector as before.
Each batch clears the screen first and echoes the exit code, so the rows
it shows are known."""

import os
import re

from checks import expect_bytes, run_checks
from figures import image_symbol
from guest import memory_blocks
from harness.pages import page_row_text
from machines import MODES, PLAIN, arguments, machine
from popup_driver import Popup, shows
from probes import free_memory, wait_free, wait_keyrec
from prompt import type_line, wait_pause, wait_prompt

args = arguments()

EXIT_CODE = ["IF ERRORLEVEL 2 ECHO EXIT CODE 2 OR MORE", "IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO EXIT CODE 1",
             "IF NOT ERRORLEVEL 1 ECHO EXIT CODE 0"]
CANNOT = b"ROWKEEP cannot leave memory now: "
SYNTAX = b"Syntax: ROWKEEP [/U] [/?]"
USAGE = [b"ROWKEEP 1.0 stays resident; Alt-A tags screen rows for C:\\SAVED.TXT", SYNTAX,
         b"  /U  removes it from memory", b"  /?  shows this help",
         b"Pop-up keys: E closes, X removes it, F1 help"]


def invalid(named):
    return [b"Invalid switch - " + named, SYNTAX]


def batch(*lines):
    return "\r\n".join(["@ECHO OFF", "CLS"] + list(lines) + ["ECHO BATCH DONE"]).encode()


BATCHES = {
    "Q.BAT": batch("ROWKEEP /?", *EXIT_CODE),
    "F.BAT": batch("ROWKEEP -? > C:\\USAGE.TXT", *EXIT_CODE, "ROWKEEP /? | GREP Syntax",
                   "ROWKEEP /? | MORE > C:\\PAGED.TXT", "ROWKEEP /HELP > C:\\INVALID.TXT"),
    "Z.BAT": batch("ROWKEEP /Z", *EXIT_CODE, "ROWKEEP -x", *EXIT_CODE, free_memory("BAD")),
    "N.BAT": batch("ROWKEEP -U", *EXIT_CODE),
    "I.BAT": batch("ROWKEEP", "TICKTSR"),
    "H.BAT": batch("ROWKEEP /u", *EXIT_CODE),
    "R.BAT": batch("TICKTSR /U", "ROWKEEP -u", *EXIT_CODE, free_memory("OUT")),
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


def expect_vectors(dos, before, what):
    after = dos.read_memory(0, 1024)
    changed = ["%02Xh" % v for v in range(256) if before[4 * v:4 * v + 4] != after[4 * v:4 * v + 4]]
    if changed:
        raise AssertionError("%s the vectors %s are not as before the start" % (what, " ".join(changed)))


def usage_and_removal(mode):
    def check():
        files = dict(BATCHES)
        files["TICKTSR.COM"] = os.path.join(args.dos, "TICKTSR.COM")
        with machine(args, mode, [free_memory("PRE")], files=files) as dos:
            wait_prompt(dos)
            vectors = dos.read_memory(0, 1024)
            run_batch(dos, "Q", USAGE + [b"EXIT CODE 0"])
            run_batch(dos, "F", [b"EXIT CODE 0", SYNTAX])
            expect_bytes(b"".join(line + b"\r\n" for line in USAGE), dos.read_c("USAGE.TXT"),
                         "C:\\USAGE.TXT, ROWKEEP -? redirected")
            # MORE ends each line it passes on with CR LF of its own.
            paged = dos.read_c("PAGED.TXT") or b""
            if b"".join(line + b"\n" for line in USAGE) not in paged.replace(b"\r", b""):
                raise AssertionError("ROWKEEP /? | MORE > C:\\PAGED.TXT wrote %r" % paged)
            expect_bytes(b"".join(line + b"\r\n" for line in invalid(b"HELP")), dos.read_c("INVALID.TXT"),
                         "C:\\INVALID.TXT, ROWKEEP /HELP redirected")
            run_batch(dos, "Z", invalid(b"Z") + [b"EXIT CODE 1"] + invalid(b"x") + [b"EXIT CODE 1"])
            expect_vectors(dos, vectors, "after the invalid switches")
            before, after = wait_free(dos, mode, "PRE", "BAD")
            if after != before:
                raise AssertionError("largest free block %d before, %d after the invalid switches" % (before, after))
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
            expect_vectors(dos, vectors, "after /U")
            before, after = wait_free(dos, mode, "PRE", "OUT")
            if after != before:
                raise AssertionError("largest free block %d before the start, %d after /U" % (before, after))
            type_line(dos, "KEYREC")
            wait_keyrec(dos)
            dos.send_key("alt-a")
            wait_keyrec(dos, ["alt-a"])
    return check


def removal_in_little_memory():
    """HOLDMEM leaves free, above itself, room for the pop-up's bytes beside
    what ROWKEEP /U keeps of itself (its PSP, kernel and kept part), half
    way to room beside the whole of ROWKEEP.COM in memory: /U asking while
    it held all of that would be told that the resident copy cannot wake."""
    kept = image_symbol(args, "__kept_paragraphs") * 16
    whole = image_symbol(args, "__image_end")
    borrowed = image_symbol(args, "__swap_bytes")
    # A block's header, ROWKEEP /U's environment and a margin beside each.
    kb = (kept + borrowed + (whole - kept) // 2) // 1024
    if not kept + borrowed + 1024 < kb * 1024 < whole + borrowed - 1024:
        raise AssertionError("no room between %d and %d bytes for the test" % (kept + borrowed, whole + borrowed))
    files = {"HOLDMEM.COM": os.path.join(args.dos, "HOLDMEM.COM"),
             "L.BAT": batch("ROWKEEP", "HOLDMEM %02X" % kb, "CLS", free_memory("LOW"), "ROWKEEP /U", *EXIT_CODE,
                            free_memory("AFTER"))}
    # A first command, so that the shell has set its vectors (2Eh, 22h).
    with machine(args, PLAIN, [free_memory("PRE")], files=files) as dos:
        wait_prompt(dos)
        vectors = dos.read_memory(0, 1024)
        run_batch(dos, "L", [b"ROWKEEP has left memory", b"EXIT CODE 0"])
        expect_vectors(dos, vectors, "after /U in little memory")
        low, after = wait_free(dos, PLAIN, "LOW", "AFTER")
        if after != low:
            raise AssertionError("largest free block %d before /U, %d after it" % (low, after))
        left = [b for b in memory_blocks(dos) if b[3] == b"ROWKEEP"]
        if left:
            raise AssertionError("ROWKEEP's blocks are still in the memory chain: %s" % left)
        type_line(dos, "KEYREC")
        wait_keyrec(dos)
        dos.send_key("alt-a")
        wait_keyrec(dos, ["alt-a"])


def failed_start(mode):
    def check():
        autorun = ["CLS", free_memory("PRE"), "ECHO BEFORE THE START", "PAUSE", "ROWKEEP",
                   "IF ERRORLEVEL 5 IF NOT ERRORLEVEL 6 ECHO EXIT CODE 5", free_memory("OUT"), "ECHO DONE"]
        with machine(args, mode, autorun) as dos:
            dos.wait_for_text("BEFORE THE START")
            before, _ = wait_pause(dos, lambda p, r: r == 1)
            vectors = dos.read_memory(0, 1024)
            dos.write_protect_b()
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
checks += [("a start on a write-protected floppy on %s" % PLAIN, failed_start(PLAIN)),
           ("/U with little free memory on %s" % PLAIN, removal_in_little_memory)]
run_checks(checks, parallel=len(checks))
