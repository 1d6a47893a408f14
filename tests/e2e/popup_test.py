#!/usr/bin/env python3
"""POPTEST.COM on FreeDOS: one scripted pop-up that tags, untags, prints with
every option, opens the help and leaves with E. The screen after every key
must equal the simulated PC's, and C:\\SAVED.TXT and the LPT1 stream must hold
exactly the tagged rows."""

import os
import shutil
import tempfile

from checks import expect_bytes, run_checks
from harness.dosbox import DosBoxMachine
from harness.pages import page_row_text
from harness.qemu import QemuMachine
from simulated import arguments, expect_page, SimulatedRun

# QEMU key name and the BIOS key code the simulated PC is given for it.
SCRIPT = [
    ("down", 0x5000), ("down", 0x5000),
    ("t", 0x1474),        # row 3, full width
    ("shift-t", 0x1454),  # row 4
    ("t", 0x1474),        # row 5, control codes
    ("up", 0x4800),
    ("u", 0x1675),        # row 5 out again
    ("p", 0x1970), ("1", 0x0231),
    ("p", 0x1970), ("2", 0x0332),
    ("p", 0x1970), ("3", 0x0433),
    ("p", 0x1970), ("4", 0x0534),
    ("f1", 0x3B00), ("x", 0x2D78),   # the help closes on any key, X included
    ("p", 0x1970), ("5", 0x0635),
    ("ret", 0x1C0D), ("alt-f1", 0x6800), ("esc", 0x011B),
    ("e", 0x1265),
]
EARLIER = b"Earlier line\r\n"

args = arguments()
simulated = SimulatedRun(args.host, [code for _, code in SCRIPT])


def popup_on_freedos():
    with QemuMachine(files={"POPTEST.COM": args.com},
                        c_files={"SAVED.TXT": EARLIER + b"\x1a"},
                        autorun=["POPTEST.COM", "echo POPTEST-DONE"]) as dos:
        first = None
        for n, (name, _) in enumerate(SCRIPT):
            expected = simulated.step(n)
            page = dos.wait_for_page(lambda p: p == expected,
                                     what="the screen before key %d (%s)" % (n, name))
            expect_page(expected, page, "the screen before key %d (%s)" % (n, name))
            if first is None:
                first = page
            dos.send_key(name)
        dos.wait_for_text("POPTEST-DONE")

        row3, row4 = page_row_text(first, 2), page_row_text(first, 3)
        assert len(row3) == 80 and len(row4) == 80
        crlf = b"\r\n"
        stream = (row3 + crlf + crlf + row4 + crlf + crlf                 # 1: width 80
                  + b"\x0f" + row3 + crlf + row4 + crlf                   # 2: condensed, 150
                  + row3 + crlf + row4 + crlf                             # 3: still 150
                  + b"\x1b&k2S" + row3 + crlf + row4 + crlf + b"\x1bE")   # 4: compressed, reset
        expect_bytes(stream, dos.lpt1(), "LPT1")
        expect_bytes(simulated.file("LPT1.BIN"), dos.lpt1(), "LPT1 against the simulated PC")
        saved = EARLIER + row3 + crlf + row4 + crlf
        expect_bytes(saved, dos.read_c("SAVED.TXT"), "C:\\SAVED.TXT")


# With nothing answering at the printer port the BIOS reports the first byte
# as not sent (out of paper, 27, with QEMU's BIOS). The report stays until a
# key over the menu saying "Printing...", then the viewer goes on: E saves
# the tagged lines. Every screen, the report's too, as on the simulated PC.
SWITCHED_OFF = [("down", 0x5000), ("t", 0x1474), ("t", 0x1474), ("p", 0x1970), ("1", 0x0231),
                ("spc", 0x3920), ("e", 0x1265)]


def printer_off_on_freedos():
    switched_off = SimulatedRun(args.host, [c for _, c in SWITCHED_OFF], printer_status=0xB7)
    with QemuMachine(files={"POPTEST.COM": args.com, "NOLPT.COM": args.nolpt},
                        c_files={"SAVED.TXT": EARLIER},
                        autorun=["NOLPT.COM", "POPTEST.COM", "echo POPTEST-DONE"]) as dos:
        first = None
        for n, (name, _) in enumerate(SWITCHED_OFF):
            expected = switched_off.step(n)
            page = dos.wait_for_page(lambda p: p == expected, what="the screen before key %d (%s)" % (n, name))
            expect_page(expected, page, "the screen before key %d (%s)" % (n, name))
            first = first or page
            if name == "spc":
                expect_bytes(b"Error # 27 Just occured", page_row_text(page, 3)[1:24],
                             "the report on the cursor's row")
                expect_bytes(b"Printing...", page_row_text(page, 6)[19:30], "the menu while printing")
            dos.send_key(name)
        dos.wait_for_text("POPTEST-DONE")
        expect_bytes(b"", dos.lpt1(), "LPT1")
        saved = EARLIER + page_row_text(first, 1) + b"\r\n" + page_row_text(first, 2) + b"\r\n"
        expect_bytes(saved, dos.read_c("SAVED.TXT"), "C:\\SAVED.TXT, saved by E after the report")


# DOSBox: no printer, no way to read its memory; the file shows the pop-up
# took the keys. The pop-up creates SAVED.TXT before it reads a key, so the
# empty file says it is ready.
def popup_on_dosbox():
    keys = [("Down", 0x5000), ("t", 0x1474), ("Return", 0x1C0D), ("T", 0x1454), ("F1", 0x3B00),
            ("space", 0x3920), ("Up", 0x4800), ("u", 0x1675), ("Up", 0x4800), ("t", 0x1474),
            ("e", 0x1265)]
    simulated_run = SimulatedRun(args.host, [c for _, c in keys])
    folder = tempfile.mkdtemp(prefix="rowkeep-dosbox-")
    try:
        shutil.copy(args.com, os.path.join(folder, "POPTEST.COM"))
        with DosBoxMachine(folder, autoexec=["POPTEST.COM"]) as box:
            box.wait_for_file("SAVED.TXT", size=0)
            for name, _ in keys:
                box.send_key(name)
            box.wait_for_exit()
            expect_bytes(simulated_run.file("C", "SAVED.TXT"), box.read_c("SAVED.TXT"),
                         "SAVED.TXT on DOSBox")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# The saved-lines file cannot be opened: the default report, at the DOS
# cursor, before the viewer has drawn anything, and the program ends.
def unopenable_file_on_freedos():
    cases = [("no drive C:", None, [], b"Run-time Error 76 at "),
             ("read-only file", {"SAVED.TXT": b"kept"}, ["attrib +r C:\\SAVED.TXT"],
              b"Run-time Error 75 at ")]
    for what, c_files, before, report in cases:
        with QemuMachine(files={"POPTEST.COM": args.com}, c_files=c_files,
                            autorun=before + ["POPTEST.COM", "echo POPTEST-DONE"]) as dos:
            page = dos.wait_for_text("POPTEST-DONE")
            rows = [page_row_text(page, r) for r in range(25)]
            done = next(r for r in range(25) if rows[r].startswith(b"POPTEST-DONE"))
            if not rows[done - 1].startswith(report):
                raise AssertionError("%s: row %d shows %r" % (what, done, rows[done - 1]))
            if c_files:
                expect_bytes(b"kept", dos.read_c("SAVED.TXT"), what)


# C: full: SAVED.TXT's last cluster keeps 100 bytes free, FILLC.COM takes
# every other cluster. The first line fits, the second is cut short: the
# default report (61), and what was written before stays in the file.
def disk_full_on_freedos():
    head = b"s" * (2048 - 100)
    with QemuMachine(files={"POPTEST.COM": args.com, "FILLC.COM": args.fillc},
                        c_files={"SAVED.TXT": head}, hd_size_mb=8,
                        autorun=["FILLC.COM", "POPTEST.COM", "echo POPTEST-DONE"]) as dos:
        first = dos.wait_for_text("ROWKEEP test screen")
        dos.send_keys(["t", "t", "e"])
        page = dos.wait_for_text("POPTEST-DONE")
        expect_bytes(b"Run-time Error 61 at ", page_row_text(page, 3)[:21], "the report on row 4")
        row1, row2 = page_row_text(first, 0), page_row_text(first, 1)
        expect_bytes(head + row1 + b"\r\n" + row2[:18], dos.read_c("SAVED.TXT"), "C:\\SAVED.TXT")


run_checks([("pop-up on FreeDOS", popup_on_freedos),
            ("printer switched off on FreeDOS", printer_off_on_freedos),
            ("saved-lines file not to be opened on FreeDOS", unopenable_file_on_freedos),
            ("disk full on FreeDOS", disk_full_on_freedos),
            ("pop-up on DOSBox", popup_on_dosbox)])
