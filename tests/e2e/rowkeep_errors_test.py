#!/usr/bin/env python3
"""ROWKEEP.COM resident on FreeDOS when things go wrong, with EMS and
without.

- Busy: Alt-A while COPY runs, again while it has not opened (a hot key
  lapses after 18 ticks of busy DOS). The pop-up opens only when DOS is
  free: it opens C:\\SAVED.TXT and writes a tagged line itself, which
  breaks DOS when done inside a DOS call. The copy must come out whole,
  and DOS must find the file afterwards.
- The printer switched off, out of paper, with an I/O error, timing out
  (NOLPT, PRNFAULT): the viewer's report "Error # nn Just occured" from
  column 2 of the cursor's row in that row's colours ("Printing..." in the
  menu while a slow printer waits); after a key the viewer goes on over its
  screen, P fails again the same way, E saves the rows tagged before; a
  pop-up after that works, and the free memory is as before the errors.
- C:\\SAVED.TXT read-only or a directory, C: full, no C: at all: the default
  report "Run-time Error nn at XXXX" on a line of its own; after a key the
  screen and cursor as before, ROWKEEP asleep; with the cause taken away
  the next pop-up saves its line, and the free memory is as before.
"""

import os
import re

from checks import run_checks
from guest import expect_file, expect_lpt1
from harness.pages import page_row_text
from machines import MODES, PROGRAMS, arguments, machine
from popup_driver import attr, expect_restored, Popup, shows
from probes import KEYREC_CURSOR, free_memory, in_dos_address, wait_free, wait_keyrec
from prompt import run_command, type_line, wait_prompt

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


# The printer's faults: NOLPT points printer 0 at a port where nothing
# answers (a printer switched off); PRNFAULT answers INT 17h as a printer
# out of paper, with an I/O error, or one that times out after two seconds.
PRINTER_FAULTS = [("switched off", "NOLPT", 27), ("out of paper", "PRNFAULT P", 27),
                  ("an I/O error", "PRNFAULT E", 57), ("a time-out", "PRNFAULT T", 24)]
PRINTING = b"Printing..."


def report_on(dos, row, text, colour=None):
    """Waits for `text` on `row` from column 2; with `colour`, in it."""
    page = dos.wait_for_page(lambda p: page_row_text(p, row)[1:1 + len(text)] == text,
                             what="%r on row %d" % (text, row + 1))
    if colour is not None:
        colours = set(page[(row * 80 + 1) * 2 + 1:(row * 80 + 1 + len(text)) * 2:2])
        if colours != {colour}:
            raise AssertionError("the report in attributes %s, the row's first cell has %02X"
                                 % (sorted(colours), colour))
    return page


def print_fails(dos, popup, error, slow):
    """P, 1: (for a slow printer "Printing..." in the menu meanwhile) the
    report on the row cursor's row from column 2 in that row's colours; a
    key, and the viewer's screen is as before P."""
    viewer = dos.text_page()
    dos.send_key("p")
    dos.wait_for_text("1) Print to Epson ")
    dos.send_key("1")
    report = b"Error # %d Just occured" % error
    if slow:
        dos.wait_for_page(lambda p: page_row_text(p, 6)[19:30] == PRINTING and
                          page_row_text(p, popup.row)[1:1 + len(report)] != report,
                          what="\"Printing...\" while the printer waits")
    report_on(dos, popup.row, report, attr(popup.before, popup.row, 0))
    dos.send_key("spc")
    dos.wait_for_page(lambda p: p == viewer, what="the viewer's screen back after the report")


def printer_fault(mode, program, error):
    """Over KEYREC: tag two rows, print: the report, a key, the viewer goes
    on; printing again fails again; E saves the tagged lines. Then a pop-up
    that works, and after KEYREC the free memory as before the errors."""
    def check():
        files = {"PRNFAULT.COM": os.path.join(args.dos, "PRNFAULT.COM")}
        with machine(args, mode, [program, "ROWKEEP", free_memory("PRE"), "KEYREC", free_memory("OUT")],
                     files=files, c_files={"SAVED.TXT": EARLIER}) as dos:
            keyrec = wait_keyrec(dos)
            popup = Popup(dos, keyrec, KEYREC_CURSOR).open()
            popup.down()
            popup.tag()
            popup.tag()
            print_fails(dos, popup, error, program.endswith("T"))
            print_fails(dos, popup, error, False)
            popup.close()
            expect_file(dos, "SAVED.TXT", EARLIER + popup.saved(), "the lines tagged before the errors, by E")
            again = Popup(dos, keyrec, KEYREC_CURSOR).open()
            again.tag()
            again.close()
            expect_file(dos, "SAVED.TXT", EARLIER + popup.saved() + again.saved(), "a pop-up after the errors")
            expect_lpt1(dos, b"")
            dos.send_key("esc")
            before, after = wait_free(dos, mode, "PRE", "OUT")
            if after != before:
                raise AssertionError("largest free block %d after the start, %d after the errors"
                                     % (before, after))
    return check


RUN_TIME_ERROR = re.compile(rb"Run-time Error (\d+) at [0-9A-F]{4}")


def default_report(dos, code):
    """Waits for "Run-time Error code at XXXX" at the start of a row."""
    def found(page):
        for row in range(25):
            m = RUN_TIME_ERROR.match(page_row_text(page, row))
            if m:
                return int(m.group(1)) == code
        return False
    return dos.wait_for_page(found, what="Run-time Error %d" % code)


# The saved-lines file's failures: its report, a key, the screen back,
# ROWKEEP asleep. With the cause taken away at the prompt the next pop-up
# saves its line; memory is as before. (C: full: the open works, the write
# at the close fails; it is filled once the free memory is noted.)
FILE_FAULTS = [
    ("a read-only C:\\SAVED.TXT", ["attrib +r C:\\SAVED.TXT"], 75, 0, "attrib -r C:\\SAVED.TXT"),
    ("C:\\SAVED.TXT a directory", ["MD C:\\SAVED.TXT"], 75, 0, "RD C:\\SAVED.TXT"),
    ("C: full", [], 61, 1, "DEL C:\\FILL.BIN"),
]


def file_fault(mode, setup, error, tags, remedy):
    def check():
        files = {"FILLC.COM": os.path.join(args.dos, "FILLC.COM")}
        c_files = {"SAVED.TXT": b"kept"} if setup and "attrib" in setup[0] else {}
        fill = ["FILLC"] if error == 61 else []
        with machine(args, mode, setup + ["ROWKEEP", free_memory("PRE")] + fill, files=files, c_files=c_files,
                     hd_size_mb=8) as dos:
            page, cursor = wait_prompt(dos)
            if tags:
                popup = Popup(dos, page, cursor).open()
                for _ in range(tags):
                    popup.tag()
                dos.send_key("e")
            else:
                dos.send_key("alt-a")
            default_report(dos, error)
            dos.send_key("spc")
            expect_restored(dos, page, cursor, "after the report")
            page, cursor = run_command(dos, remedy, b"B:\\>", cursor)
            popup = Popup(dos, page, cursor).open()
            popup.tag()
            popup.close()
            saved = dos.read_c("SAVED.TXT") or b""
            if not saved.endswith(popup.saved()):
                raise AssertionError("C:\\SAVED.TXT after the pop-up that works: %r" % saved[-100:])
            type_line(dos, free_memory("out"))   # typed: in lower case
            before, after = wait_free(dos, mode, "PRE", "out")
            if after != before:
                raise AssertionError("largest free block %d after the start, %d after the error"
                                     % (before, after))
    return check


def no_drive_c(mode):
    """No C: at all: the report at each Alt-A (ROWKEEP stays resident and
    wakes), the prompt's screen back each time."""
    def check():
        b_files = {name: os.path.join(args.dos, name) for name in PROGRAMS}
        with mode.pc(files=b_files, c_files=None, autorun=["ROWKEEP"], ems=mode.ems, config=mode.config,
                     boot_image=mode.boot_image) as dos:
            page, cursor = wait_prompt(dos)
            for _ in range(2):
                dos.send_key("alt-a")
                found = dos.wait_for_page(lambda p: any(RUN_TIME_ERROR.match(page_row_text(p, r))
                                                        for r in range(25)), what="the default report")
                code = next(int(RUN_TIME_ERROR.match(page_row_text(found, r)).group(1))
                            for r in range(25) if RUN_TIME_ERROR.match(page_row_text(found, r)))
                if code not in (68, 71, 76):
                    raise AssertionError("no C:: Run-time Error %d" % code)
                dos.send_key("spc")
                expect_restored(dos, page, cursor, "after the report")
    return check


checks = []
for mode in MODES:
    checks += [("Alt-A during COPY on %s" % mode, busy_copy(mode))]
    checks += [("printer %s over KEYREC on %s" % (what, mode), printer_fault(mode, program, error))
               for what, program, error in PRINTER_FAULTS]
    checks += [("%s on %s" % (what, mode), file_fault(mode, setup, error, tags, remedy))
               for what, setup, error, tags, remedy in FILE_FAULTS]
    checks += [("no drive C: on %s" % mode, no_drive_c(mode))]
run_checks(checks, parallel=len(checks))
