#!/usr/bin/env python3
"""ROWKEEP.COM resident on FreeDOS, the main path, on FreeDOS 1.3 with and
without EMS and on the older floppy: the banner's bytes and the cursor it
leaves; resident (the largest free block shrinks) with a working prompt;
a pop-up at the prompt and one over KEYREC (tag, untag, help, print, E)
that give back the screen and cursor exactly, write C:\\SAVED.TXT and LPT1
and never pass Alt-A on; a second start that shows its box, puts the
screen back and installs nothing. And a pop-up over FreeDOS EDIT with a
file open.
"""

import re

from checks import expect_bytes, run_checks
from guest import expect_file, expect_lpt1
from harness.pages import page_row_text
from machines import EMS, INSTALLED, OLD, PLAIN, arguments, machine
from popup_driver import expect_restored, shows, standard_popup
from probes import KEYREC_CURSOR, free_memory, keyrec_page, wait_free, wait_keyrec
from prompt import type_line, wait_edit, wait_prompt
from simulated import expect_page

args = arguments()

NOTICE = {1: "ROWKEEP 1.0 - keeps screen rows",
          2: "Tags rows, prints them on LPT1",
          4: "Alt-A pops it up over any",
          5: "program; F1 there lists the keys",
          6: "Tagged rows go to C:\\SAVED.TXT",
          8: "  Thank you for using ROWKEEP"}


def banner_rows():
    """Rows 1-12 of the installation banner, 0-based, as 80 characters each."""
    rows = ["\xc9" + "\xcd" * 33 + "\xbb"]
    for r in range(1, 9):
        rows.append("\xba" + (" " + NOTICE.get(r, "")).ljust(33) + "\xba")   # text from column 3
    rows.append("\xc8" + "\xcd" * 33 + "\xbc")
    rows += ["RowKeep available as ALT-A", "E exits TSR - X removes TSR from memory"]
    return [r.ljust(80).encode("latin-1") for r in rows]


BOX = [b"\xda" + b"\xc4" * 37 + b"\xbf",
       b"\xb3    ROWKEEP is already installed     \xb3",
       b"\xc0" + b"\xc4" * 37 + b"\xd9"]


def expect_banner(page):
    for row, text in enumerate(banner_rows()):
        got = page[row * 160:(row + 1) * 160]
        want = bytes(b for ch in text for b in (ch, 0x07))
        if got != want:
            raise AssertionError("banner row %d: expected %r\n  got %r (attributes %s)"
                                 % (row + 1, text, page_row_text(page, row),
                                    sorted(set(got[1::2]))))


def box_over(under):
    """The already-installed box on rows 12-14 at column 20, in 7 on 0, over `under`."""
    want = bytearray(under)
    for i, text in enumerate(BOX):
        for j, ch in enumerate(text):
            at = ((11 + i) * 80 + 19 + j) * 2
            want[at:at + 2] = bytes([ch, 0x07])
    return bytes(want)


def main_path(mode):
    def check():
        autorun = [free_memory("PRE"), "ROWKEEP", "FREEMEM IN"]
        with machine(args, mode, autorun, files={"2.BAT": b"@ECHO OFF\r\nKEYREC\r\n"}) as dos:
            # The banner, and the cursor on row 13, column 1: FREEMEM writes there.
            dos.wait_for_text("IN FREE=")
            prompt, cursor = wait_prompt(dos)
            expect_banner(prompt)
            line = page_row_text(prompt, 12).rstrip()
            found = re.match(rb"IN FREE=(\d+) ", line)
            if not found:
                raise AssertionError("row 13 shows %r, not FREEMEM's line at column 1" % line)
            resident = int(found.group(1))
            before, = wait_free(dos, mode, "PRE")
            if not resident < before:
                raise AssertionError("free memory %d after the start, %d before" % (resident, before))

            # At the prompt: the pop-up, then the prompt takes the next keys
            # and runs 2.BAT, whose KEYREC shows up.
            at_prompt = standard_popup(dos, prompt, cursor)
            type_line(dos, "2")

            # Over KEYREC: it gets the keys after the pop-up, never Alt-A.
            page = wait_keyrec(dos)
            # KEYREC sets its cursor after it has drawn its page.
            try:
                dos.wait_for(lambda: dos.cursor() == KEYREC_CURSOR, what="KEYREC's cursor")
            except AssertionError:
                raise AssertionError("KEYREC's cursor is at %s" % (dos.cursor(),)) from None
            over_program = standard_popup(dos, page, KEYREC_CURSOR, control_row=13)
            dos.send_key("q")
            wait_keyrec(dos, ["q"])

            expect_file(dos, "SAVED.TXT", at_prompt.saved() + over_program.saved())
            expect_lpt1(dos, at_prompt.printed + over_program.printed)
    return check


def second_start(mode):
    """Over KEYREC's page: the box, then that page and cursor exactly, no
    output, no second copy. PAUSE holds the screen once FREEMEM is done."""
    def check():
        autorun = ["ROWKEEP", "KEYREC /P", free_memory("ONCE"), "ROWKEEP", free_memory("TWICE"),
                   "PAUSE >NUL"]
        with machine(args, mode, autorun) as dos:
            painted = keyrec_page()
            # The box is drawn a row at a time: the whole of it, then the
            # page as it was once it has gone.
            page = dos.wait_for_text("ROWKEEP is already installed")
            try:
                dos.wait_for_page(lambda p: p == box_over(painted), what="the already-installed box drawn whole")
            except AssertionError:
                expect_page(box_over(painted), page, "the already-installed box")
                raise
            # The box stays about two seconds of the guest's clock: half a
            # minute of it bounds a hang.
            once, twice = wait_free(dos, mode, "ONCE", "TWICE", timeout=30)
            expect_restored(dos, painted, KEYREC_CURSOR, "after the second start")
            if once != twice:
                raise AssertionError("free memory %d after the second start, %d before" % (twice, once))
            expect_file(dos, "SAVED.TXT", None, "no C:\\SAVED.TXT from a second start")
    return check


NOTE = b"".join(b"Line %d of the note, with some text to tag\r\n" % i for i in range(1, 31))


def over_edit(mode):
    """EDIT opens its menu bar when Alt goes down and up with no key reaching
    it in between, and ROWKEEP takes the A of Alt-A away: after the pop-up
    EDIT may be in its menu bar, so the test leaves that with Esc before it
    compares the screen. The clock on EDIT's status line is not compared."""
    def check():
        with machine(args, mode, ["ROWKEEP", "EDIT C:\\NOTE.TXT"], c_files={"NOTE.TXT": NOTE}) as dos:
            page, cursor, ignore = wait_edit(dos, b"NOTE.TXT", b"Line 20 of the note")
            popup = standard_popup(dos, page, cursor, ignore=ignore, restored=False)
            dos.send_key("esc")
            expect_restored(dos, page, cursor, "after the pop-up and Esc", ignore)
            # EDIT goes on and takes the next key: a z at its cursor.
            dos.send_key("z")
            row, col = cursor
            edited = dos.wait_for_page(lambda p: page_row_text(p, row)[col:col + 10] == b"zLine 1 of",
                                       what="the z typed into EDIT")
            for r in range(24):
                if r != row:
                    expect_bytes(page[r * 160:(r + 1) * 160], edited[r * 160:(r + 1) * 160],
                                 "EDIT's row %d after the z" % (r + 1))
            expect_file(dos, "SAVED.TXT", popup.saved())
            expect_lpt1(dos, popup.printed)
            expect_file(dos, "NOTE.TXT", NOTE, "C:\\NOTE.TXT unchanged")
    return check


MAIN_MODES = (PLAIN, EMS, OLD, INSTALLED)

if __name__ == "__main__":
    checks = [("main path on %s" % mode, main_path(mode)) for mode in MAIN_MODES]
    checks += [("second start on %s" % mode, second_start(mode)) for mode in MAIN_MODES]
    checks += [("pop-up over EDIT on %s" % mode, over_edit(mode)) for mode in (PLAIN, EMS)]
    run_checks(checks, parallel=len(checks))
