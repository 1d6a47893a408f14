#!/usr/bin/env python3
"""ROWKEEP.COM resident on DOSBox, with its expanded memory and without.

One DOSBox session walks the program's resident life: installed, popped up
over a program of ours (DBFORE.COM, which paints a known screen and writes
reports of the text page, the cursor, the free memory and the keys it got),
started a second time from that program (DBWATCH.COM, resident below
ROWKEEP, sees the notice box from the timer interrupt), removed with X at
the DOS prompt, then installed afresh. DOSBox's memory cannot be read from outside, so the
screen and memory are seen through DBFORE's reports and the pop-up through
C:\\SAVED.TXT: the pop-up creates the file before it reads a key, so a file
that has just appeared says the pop-up is open.

DOSBox has no printer port: a print fails, and after a key the pop-up goes
on; ROWKEEP stays resident. /U then removes it (the free memory of before
its installation, and Alt-A reaching DBFORE)."""

import os
import shutil
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import arguments, expect_bytes, run_checks  # noqa: E402
from harness.dosbox import DosBoxMachine  # noqa: E402

args = arguments(("--com", "ROWKEEP.COM"), ("--fore", "DBFORE.COM, the foreground program"),
                 ("--watch", "DBWATCH.COM, the screen watcher"),
                 ("--vectors", "VECDUMP.COM, which writes the vector table to a file"))

REPORT_BYTES = 4074 + 4000
CRLF = b"\r\n"
KEY_D, KEY_R, KEY_Z, KEY_ALT_A = 0x2064, 0x1372, 0x2C7A, 0x1E00


class Report:
    """One of DBFORE's reports (see tests/programs/dosbox_foreground.cpp)."""

    def __init__(self, name, data):
        if len(data) != REPORT_BYTES:
            raise AssertionError("%s has %d bytes" % (name, len(data)))
        self.name = name
        self.page = data[:4000]
        column, row = data[4000], data[4001]
        self.cursor = (row + 1, column + 1)
        self.free, count = struct.unpack_from("<HH", data, 4002)
        self.keys = list(struct.unpack_from("<%dH" % min(count, 32), data, 4006))
        self.box_ticks, self.child_error = struct.unpack_from("<HH", data, 4070)
        self.box_page = data[4074:]

    def row(self, n):
        """The 80 characters of row n (from 1)."""
        return self.page[(n - 1) * 160:n * 160:2]

    def attributes(self, n):
        return self.page[(n - 1) * 160 + 1:n * 160:2]


class Foreground:
    """DBFORE.COM started as `DBFORE letter`: its reports in turn."""

    def __init__(self, box, letter):
        self.box, self.letter, self.count = box, letter, 0

    def report(self, waiting_for=None):
        """The next report; `waiting_for` says what a time-out means."""
        name = "DB%s%s.BIN" % (self.letter, "0123456789ABCDEFGHIJ"[self.count])
        self.count += 1
        try:
            return Report(name, self.box.wait_for_file(name, size=REPORT_BYTES))
        except AssertionError as error:
            if waiting_for is None:
                raise
            raise AssertionError("%s never came: %s" % (waiting_for, error)) from None

    def started(self, waiting_for=None):
        """The screen as found, then the painted one."""
        return self.report(waiting_for), self.report(waiting_for)


def expect_same_screen(before, after, what, rows=None):
    """The same text page and cursor in two reports; with `rows`, only
    those rows and not the cursor."""
    if rows is None:
        rows = range(1, 26)
        if before.cursor != after.cursor:
            raise AssertionError("%s: cursor at %s, was %s" % (what, after.cursor, before.cursor))
    for n in rows:
        if before.row(n) != after.row(n) or before.attributes(n) != after.attributes(n):
            raise AssertionError("%s: row %d differs\n  was %r / %s\n  now %r / %s"
                                 % (what, n, before.row(n), before.attributes(n).hex(),
                                    after.row(n), after.attributes(n).hex()))


def banner_rows():
    """Rows 1-12 as installing draws them; None where the notice text is free."""
    blank = " " * 33
    rows = ["\u2554" + "\u2550" * 33 + "\u2557"]
    rows += [None, None, "\u2551" + blank + "\u2551", None, None, None,
             "\u2551" + blank + "\u2551",
             "\u2551" + "   Thank you for using ROWKEEP".ljust(33) + "\u2551"]
    rows += ["\u255a" + "\u2550" * 33 + "\u255d",
             "RowKeep available as ALT-A",
             "E exits TSR - X removes TSR from memory"]
    return [r if r is None else r.ljust(80).encode("cp437") for r in rows]


def expect_banner(found, command):
    """The banner on rows 1-12 in attribute 07h, the cursor left on row 13:
    DOSBox's shell puts a new line before echoing the next command, which
    therefore stands on row 14."""
    for n, expected in enumerate(banner_rows(), start=1):
        row = found.row(n)
        if expected is None:
            ok = row[0] == 0xBA and row[34] == 0xBA and row[35:] == b" " * 45
        else:
            ok = row == expected
        if not ok or found.attributes(n) != b"\x07" * 80:
            raise AssertionError("banner row %d: %r / %s" % (n, row, found.attributes(n).hex()))
    if found.row(13) != b" " * 80 or not found.row(14).startswith(b"C:\\>" + command):
        raise AssertionError("below the banner: %r, %r" % (found.row(13), found.row(14)))


def expect_box(before, seen, rows=range(1, 26)):
    """DBWATCH's copy of the screen in `seen` (a report): the notice box
    at rows 12-14, column 20, in one colour, over `before` (a page) on the
    rows given. Returns the ticks the box stood."""
    if seen.box_ticks == 0xFFFF:
        raise AssertionError("DBWATCH.COM is not resident")
    if not seen.box_ticks:
        raise AssertionError("the notice box was never seen")
    page = seen.box_page
    colour = page[11 * 160 + 19 * 2 + 1]
    expected = bytearray(before)
    box = ["\u250c" + "\u2500" * 37 + "\u2510",
           "\u2502    ROWKEEP is already installed     \u2502",
           "\u2514" + "\u2500" * 37 + "\u2518"]
    for i, text in enumerate(box):
        cell = (11 + i) * 160 + 19 * 2
        expected[cell:cell + 78] = bytes(b for ch in text.encode("cp437") for b in (ch, colour))
    for n in sorted(set(rows) | {12, 13, 14}):
        row = slice((n - 1) * 160, n * 160)
        if page[row] != bytes(expected[row]):
            raise AssertionError("row %d with the box: %r / %s\n  expected %r / %s"
                                 % (n, page[row][0::2], page[row][1::2].hex(),
                                    bytes(expected[row][0::2]), bytes(expected[row][1::2]).hex()))
    return seen.box_ticks


def expect_second_start(before, after):
    """The report taken after a second start from DBFORE: the screen, the
    cursor and the free memory as before it, the box seen meanwhile."""
    if after.child_error:
        raise AssertionError("the second start did not run: DOS error %d" % after.child_error)
    expect_same_screen(before, after, "the screen after the second start")
    if after.free != before.free:
        raise AssertionError("the second start left %d paragraphs less free"
                             % (before.free - after.free))
    return expect_box(before.page, after)


SYNTAX_LINE = b"Syntax: ROWKEEP [/U] [/?]\r\n"
USAGE = (b"ROWKEEP 1.0 stays resident; Alt-A tags screen rows for C:\\SAVED.TXT\r\n" + SYNTAX_LINE +
         b"  /U  removes it from memory\r\n  /?  shows this help\r\nPop-up keys: E closes, X removes it, F1 help\r\n")


def expect_vectors(box, before, after, what):
    """Two of VECDUMP's files: the same vector table."""
    before, after = box.wait_for_file(before, size=1024), box.wait_for_file(after, size=1024)
    changed = ["%02Xh" % v for v in range(256) if before[4 * v:4 * v + 4] != after[4 * v:4 * v + 4]]
    if changed:
        raise AssertionError("%s the vectors %s are not what they were before" % (what, " ".join(changed)))


def expect_gone(box, alone, what, waiting_for=None):
    """Once ROWKEEP has left: DBFORE C starts with the free memory as before
    installation (`alone`'s) and gets Alt-A and D both."""
    fore = Foreground(box, "C")
    _, after = fore.started(waiting_for)
    if after.free != alone.free:
        raise AssertionError("%s %d paragraphs free, %d before installation" % (what, after.free, alone.free))
    box.send_keys(["alt+a", "d"])
    keys = fore.report().keys
    if keys != [KEY_ALT_A, KEY_D]:
        raise AssertionError("%s DBFORE got the keys %s" % (what, ["%04x" % k for k in keys]))
    box.send_key("q")


def pop_up(box, keys):
    """Alt-A, then the keys once the pop-up has created C:\\SAVED.TXT."""
    box.send_key("alt+a")
    box.wait_for_file("SAVED.TXT", size=0)
    box.send_keys(keys)


def resident_life(ems):
    folder = tempfile.mkdtemp(prefix="rowkeep-dosbox-")
    try:
        shutil.copy(args.com, os.path.join(folder, "ROWKEEP.COM"))
        shutil.copy(args.fore, os.path.join(folder, "DBFORE.COM"))
        shutil.copy(args.watch, os.path.join(folder, "DBWATCH.COM"))
        autoexec = [
            "DBWATCH",                   # below ROWKEEP, for the whole session
            "DBFORE A",                  # ROWKEEP not resident yet
            "ROWKEEP",
            "DBFORE B",                  # pop-up, second start from a program
            "ROWKEEP",                   # second start at the prompt
            "DBFORE E",
            "DEL SAVED.TXT",
            "ECHO ready>DBPROMPT.TXT",
            "CHOICE /C:Y",               # the shell's prompt: removal is possible here
            "DBFORE C",                  # after removal
            "DEL SAVED.TXT",
            "ROWKEEP",
            "DBFORE D",                  # installed afresh
        ]
        with DosBoxMachine(folder, autoexec=autoexec, ems=ems) as box:
            started = time.monotonic()
            _, alone = Foreground(box, "A").started()
            box.send_key("q")

            # Installed: the banner, then a pop-up over DBFORE that tags rows 2
            # and 5 (control codes), tags 6 and untags it again, and tags the
            # last row, whose last cell ends the page to restore.
            fore = Foreground(box, "B")
            found, painted = fore.started()
            expect_banner(found, b"DBFORE B")
            resident = alone.free - painted.free
            if resident <= 0:
                raise AssertionError("nothing stayed resident (%d paragraphs free before, %d after)"
                                     % (alone.free, painted.free))
            # DOSBox's XMS holds the program where its EMS is off: no file.
            swap_files = [name for name in os.listdir(folder) if name.upper() == "MOLDEX.SWP"]
            if swap_files:
                raise AssertionError("a swap file in C:\\ with DOSBox's %s: %s" % ("EMS" if ems else "XMS", swap_files))
            pop_up(box, ["Down", "t", "Down", "Down", "T", "t", "Up", "u"] + ["Down"] * 20
                   + ["t", "e"])
            saved = painted.row(2) + CRLF + painted.row(5) + CRLF + painted.row(25) + CRLF
            expect_bytes(saved, box.wait_for_file("SAVED.TXT", size=len(saved)), "C:\\SAVED.TXT")
            box.send_keys(["z", "d"])
            restored = fore.report()
            expect_same_screen(painted, restored, "the screen after the pop-up")
            if restored.keys != [KEY_Z, KEY_D]:
                raise AssertionError("DBFORE got the keys %s" % ["%04x" % k for k in restored.keys])

            # A second start from DBFORE: the box, the screen back, no new copy.
            box.send_key("r")
            box_ticks = expect_second_start(
                painted, fore.report("the end of a second start from DBFORE"))
            box.send_key("q")

            # A second start at the prompt, over DBFORE's screen: the shell
            # echoes it on row 18 and the next command on row 20, writing no
            # more than their text; the second start, on row 19, writes nothing.
            found, again = Foreground(box, "E").started("the end of a second start at the prompt")
            if again.free != painted.free:
                raise AssertionError("after a second start at the prompt %d paragraphs less free"
                                     % (painted.free - again.free))
            expect_box(painted.page, found, rows=[n for n in range(1, 26) if n != 18])
            expect_same_screen(painted, found, "the screen after a second start at the prompt",
                               rows=[n for n in range(1, 26) if n not in (18, 20)])
            if not (found.row(18).startswith(b"C:\\>ROWKEEP" + painted.row(18)[11:14])
                    and found.row(20).startswith(b"C:\\>DBFORE E" + painted.row(20)[12:14])):
                raise AssertionError("rows 18-20 after a second start at the prompt: %r"
                                     % [found.row(n) for n in (18, 19, 20)])
            box.send_key("q")

            # X at the prompt: out of memory, Alt-A reaches the program again.
            box.wait_for_file("DBPROMPT.TXT")
            pop_up(box, ["t", "x"])
            line = box.wait_for_file("SAVED.TXT", size=82)
            if not line.endswith(CRLF):
                raise AssertionError("the prompt's row 1 saved as %r" % line)
            box.send_key("y")
            expect_gone(box, alone, "after X")

            # Installed again: the banner, the same size, a working pop-up.
            fore = Foreground(box, "D")
            found, painted = fore.started()
            expect_banner(found, b"DBFORE D")
            if alone.free - painted.free != resident:
                raise AssertionError("installed again it keeps %d paragraphs, %d the first time"
                                     % (alone.free - painted.free, resident))
            pop_up(box, ["t", "e"])
            saved = painted.row(1) + CRLF
            expect_bytes(saved, box.wait_for_file("SAVED.TXT", size=len(saved)), "C:\\SAVED.TXT")
            box.send_key("d")
            expect_same_screen(painted, fore.report(), "the screen after the fresh copy's pop-up")
            box.send_key("q")
            box.wait_for_exit()
            print("  %s: %d bytes resident, box seen for %d ticks (%.1f s), %.1f s in all"
                  % ("EMS" if ems else "no EMS", resident * 16, box_ticks, box_ticks / 18.2,
                     time.monotonic() - started), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def print_without_port(ems):
    """DOSBox has no printer port: P then 1 over DBFORE fails (Error # 24
    on the row cursor's row); after a key the viewer goes on, P fails
    again, and E saves the row tagged before. DBFORE then finds its screen
    and keys as before and the memory as before the errors; a pop-up over
    the next program works. Then /?, -u and /u again at the prompt, by
    their exit codes and what they write to the standard output, redirected
    to files: the usage (0), the resident copy gone (0: every vector and the
    memory of before its installation, Alt-A reaching DBFORE), nobody left
    to remove (1). Before the installation, /Z and -x: "Invalid switch" and
    the syntax line (1), nothing installed (every vector and the free memory
    as before them). (DOSBox's ECHO into a file sets the exit code to 0
    again: each code is tested once, right after its command.)"""
    folder = tempfile.mkdtemp(prefix="rowkeep-dosbox-")
    try:
        shutil.copy(args.com, os.path.join(folder, "ROWKEEP.COM"))
        shutil.copy(args.fore, os.path.join(folder, "DBFORE.COM"))
        shutil.copy(args.vectors, os.path.join(folder, "VECDUMP.COM"))
        autoexec = ["VECDUMP DBVEC0.BIN", "DBFORE A",
                    "ROWKEEP /Z>DBINVAL.TXT", "IF ERRORLEVEL 1 ECHO 1>DBINVAL1.TXT",
                    "ROWKEEP -x>DBINVAL2.TXT", "IF ERRORLEVEL 1 ECHO 1>DBINVAL3.TXT",
                    "VECDUMP DBVECZ.BIN", "DBFORE Z",
                    "ROWKEEP", "DBFORE B", "DEL SAVED.TXT", "DBFORE F",
                    "ROWKEEP -?>DBUSAGE.TXT", "IF NOT ERRORLEVEL 1 ECHO 0>DBUSAGE0.TXT",
                    "ROWKEEP -u>DBLEFT.TXT", "IF NOT ERRORLEVEL 1 ECHO 0>DBLEFT0.TXT",
                    "VECDUMP DBVEC1.BIN", "ROWKEEP /u>DBNONE.TXT", "IF ERRORLEVEL 1 ECHO 1>DBNONE1.TXT",
                    "DBFORE C"]
        with DosBoxMachine(folder, autoexec=autoexec, ems=ems) as box:
            _, alone = Foreground(box, "A").started()
            box.send_key("q")
            # The invalid switches: their words, nothing installed.
            _, untouched = Foreground(box, "Z").started("DBFORE after the invalid switches")
            box.send_key("q")
            for name, text in (("DBINVAL.TXT", b"Invalid switch - Z\r\n"), ("DBINVAL2.TXT", b"Invalid switch - x\r\n")):
                expect_bytes(text + SYNTAX_LINE, box.wait_for_file(name, size=len(text + SYNTAX_LINE)), name)
            for name in ("DBINVAL1.TXT", "DBINVAL3.TXT"):
                try:
                    box.wait_for_file(name)
                except AssertionError as error:
                    raise AssertionError("an invalid switch did not end with exit code 1: %s" % error) from None
            if untouched.free != alone.free:
                raise AssertionError("after the invalid switches %d paragraphs free, %d before"
                                     % (untouched.free, alone.free))
            expect_vectors(box, "DBVEC0.BIN", "DBVECZ.BIN", "after the invalid switches")
            fore = Foreground(box, "B")
            _, painted = fore.started()
            pop_up(box, ["t", "p", "1", "space", "p", "1", "space", "e"])
            line = painted.row(1) + CRLF
            expect_bytes(line, box.wait_for_file("SAVED.TXT", size=82), "C:\\SAVED.TXT after the failed prints")
            box.send_keys(["z", "d"])
            restored = fore.report("DBFORE after the failed prints")
            expect_same_screen(painted, restored, "the screen after the failed prints")
            if restored.keys != [KEY_Z, KEY_D] or restored.free != painted.free:
                raise AssertionError("after the failed prints DBFORE got the keys %s and %d paragraphs "
                                     "free, %d before" % (["%04x" % k for k in restored.keys],
                                                          restored.free, painted.free))
            box.send_key("q")
            # Over the next program, a pop-up that works.
            fore = Foreground(box, "F")
            _, painted = fore.started()
            pop_up(box, ["Down", "t", "e"])
            expect_bytes(painted.row(2) + CRLF, box.wait_for_file("SAVED.TXT", size=82),
                         "C:\\SAVED.TXT after a pop-up that works")
            box.send_key("d")
            expect_same_screen(painted, fore.report(), "the screen after the pop-up that works")
            box.send_key("q")
            for name, what in (("DBUSAGE0.TXT", "ROWKEEP -? ends with exit code 0"),
                               ("DBLEFT0.TXT", "ROWKEEP -u ends with exit code 0"),
                               ("DBNONE1.TXT", "ROWKEEP /u without a resident copy ends with exit code 1")):
                try:
                    box.wait_for_file(name)
                except AssertionError as error:
                    raise AssertionError("%s: %s" % (what, error)) from None
            for name, text in (("DBUSAGE.TXT", USAGE), ("DBLEFT.TXT", b"ROWKEEP has left memory\r\n"),
                               ("DBNONE.TXT", b"ROWKEEP is not resident\r\n")):
                expect_bytes(text, box.wait_for_file(name, size=len(text)), name)
            expect_vectors(box, "DBVEC0.BIN", "DBVEC1.BIN", "after /U")
            expect_gone(box, alone, "after /U", "DBFORE after /U")
            box.wait_for_exit()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


run_checks([("resident life on DOSBox with EMS", lambda: resident_life(True)),
            ("resident life on DOSBox without EMS", lambda: resident_life(False)),
            ("printer errors, /? and /U on DOSBox, with EMS", lambda: print_without_port(True)),
            ("printer errors, /? and /U on DOSBox, without EMS", lambda: print_without_port(False))])
