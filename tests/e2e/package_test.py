#!/usr/bin/env python3
"""The FreeDOS package as a user gets it. build/rowkeep.zip holds what FDINST
expects, in FreeDOS's layout, the licence beside the manual and the LSM
saying which it is; FDINST from the boot floppy installs it on FreeDOS,
the licence where FreeDOS keeps a package's documents; ROWKEEP then starts
by name from the PATH, pops up, leaves memory with X, and the installed
manual reads right with TYPE."""

import io
import os
import re
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import arguments, expect_bytes, run_checks  # noqa: E402
from harness.pages import COLS, format_page_diff, page_row_text  # noqa: E402
from harness.qemu import QemuMachine  # noqa: E402
from prompt import wait_pause  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

args = arguments(("--zip", "the package, build/rowkeep.zip"), ("--com", "the ROWKEEP.COM it was made from"))

with open(os.path.join(ROOT, "shell", "version.h")) as f:
    VERSION = re.search(r'#define\s+ROWKEEP_VERSION\s+"([^"]*)"', f.read()).group(1)
with open(os.path.join(ROOT, "doc", "ROWKEEP.TXT"), "rb") as f:
    MANUAL = f.read().replace(b"\r\n", b"\n")
with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
    LICENCE = f.read()
# The licence's own text as Debian ships it, where this machine has it.
GPL2 = "/usr/share/common-licenses/GPL-2"
OR_LATER = b"either version 2 of the License, or (at your option)\nany later version."
COPYING_POLICY = "GNU General Public License, Version 2 or later"

ENTRIES = ["APPINFO/ROWKEEP.LSM", "BIN/ROWKEEP.COM", "DOC/ROWKEEP/ROWKEEP.TXT", "DOC/ROWKEEP/LICENSE.TXT",
           "SOURCE/ROWKEEP/SOURCES.ZIP"]
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Keywords", "Author",
              "Maintained-by", "Primary-site", "Platforms", "Copying-policy"]
DOS_NAME = re.compile(r"[A-Z0-9_\-]{1,8}(\.[A-Z0-9_\-]{1,3})?")
# Sources a rebuild from the package cannot do without.
NEEDED_SOURCES = ["CMakeLists.txt", "shell/version.h", "shell/rowkeep.cpp", "tools/build",
                  "tools/package", "doc/ROWKEEP.TXT", "platform/dos/com.ld", "LICENSE"]


def dos_lines(data, what):
    """The lines of a CR LF text; no bare CR or LF anywhere."""
    if not data.endswith(b"\r\n"):
        raise AssertionError("%s does not end with CR LF" % what)
    lines = data[:-2].split(b"\r\n")
    bare = [n for n, line in enumerate(lines, 1) if b"\r" in line or b"\n" in line]
    if bare:
        raise AssertionError("%s: bare CR or LF in line %d" % (what, bare[0]))
    return lines


def package_contents():
    with zipfile.ZipFile(args.zip) as package:
        infos = package.infolist()
        expect_bytes("\n".join(ENTRIES).encode(), "\n".join(i.filename for i in infos).encode(),
                     "the package's entries")
        for info in infos:
            bad = [part for part in info.filename.split("/") if not DOS_NAME.fullmatch(part)]
            if bad:
                raise AssertionError("%s: %r is no 8.3 name" % (info.filename, bad[0]))
            if info.compress_type != zipfile.ZIP_DEFLATED:
                raise AssertionError("%s is not deflated (method %d)"
                                     % (info.filename, info.compress_type))
        if ("ROWKEEP %s" % VERSION).encode() not in package.comment:
            raise AssertionError("the zip's comment %r lacks the version" % package.comment)

        lsm = dos_lines(package.read("APPINFO/ROWKEEP.LSM"), "the LSM")
        if lsm[0] != b"Begin3" or lsm[-1] != b"End":
            raise AssertionError("the LSM runs from %r to %r, not Begin3 to End" % (lsm[0], lsm[-1]))
        fields = [line.decode("ascii").split(":", 1) for line in lsm[1:-1]]
        expect_bytes("\n".join(LSM_FIELDS).encode(), "\n".join(f[0] for f in fields).encode(),
                     "the LSM's fields")
        values = {name: value.strip() for name, value in fields}
        expect_bytes(VERSION.encode(), values["Version"].encode(), "the LSM's version")
        expect_bytes(b"ROWKEEP", values["Title"].encode(), "the LSM's title")
        if not re.fullmatch(r"\d{4}-\d\d-\d\d", values["Entered-date"]):
            raise AssertionError("Entered-date %r is not YYYY-MM-DD" % values["Entered-date"])
        expect_bytes(COPYING_POLICY.encode(), values["Copying-policy"].encode(), "the LSM's Copying-policy")
        if not values["Primary-site"]:
            raise AssertionError("the LSM's Primary-site is empty")

        with open(args.com, "rb") as f:
            expect_bytes(f.read(), package.read("BIN/ROWKEEP.COM"), "BIN/ROWKEEP.COM")

        manual = package.read("DOC/ROWKEEP/ROWKEEP.TXT")
        expect_bytes(MANUAL.replace(b"\n", b"\r\n"), manual, "the manual, with CR LF")
        long_lines = [n for n, line in enumerate(dos_lines(manual, "the manual"), 1)
                      if len(line) > 78]
        if long_lines:
            raise AssertionError("manual lines longer than 78 columns: %s" % long_lines)

        # The licence: what LICENSE holds, with CR LF; it says which licence
        # and the licence's text follows, word for word.
        expect_bytes(LICENCE.replace(b"\n", b"\r\n"), package.read("DOC/ROWKEEP/LICENSE.TXT"),
                     "DOC/ROWKEEP/LICENSE.TXT: LICENSE, with CR LF")
        dos_lines(package.read("DOC/ROWKEEP/LICENSE.TXT"), "the licence")
        if OR_LATER not in LICENCE or b"GNU GENERAL PUBLIC LICENSE\n                       Version 2, June 1991" \
                not in LICENCE:
            raise AssertionError("LICENSE does not give the GNU GPL, version 2 or later")
        if os.path.exists(GPL2):
            with open(GPL2, "rb") as f:
                gpl = f.read()
            if not LICENCE.endswith(gpl):
                raise AssertionError("LICENSE does not end with the GPL's text as %s has it" % GPL2)

        with zipfile.ZipFile(io.BytesIO(package.read("SOURCE/ROWKEEP/SOURCES.ZIP"))) as sources:
            names = sources.namelist()
            tracked = subprocess.run(["git", "-C", ROOT, "ls-files"], check=True,
                                     stdout=subprocess.PIPE, text=True).stdout.split("\n")
            strays = sorted(set(names) - set(tracked))
            missing = sorted(set(NEEDED_SOURCES) - set(names))
            if strays or missing:
                raise AssertionError("SOURCES.ZIP: not tracked by git %s, missing %s"
                                     % (strays, missing))
            if ('"%s"' % VERSION).encode() not in sources.read("shell/version.h"):
                raise AssertionError("SOURCES.ZIP's shell/version.h is not version %s" % VERSION)


# ------------------------------------------------------------------ FreeDOS

BANNER_TOP = b"\xc9" + b"\xcd" * 33 + b"\xbb"
HIGHLIGHT, TAGGED = 0x7E, 0x20

# PAUSE holds the batch where the test works the keys; MORE shows the
# manual's first page, TYPE alone leaves its last lines on the screen.
AUTORUN = ["MD C:\\TEMP",
           "SET TEMP=C:\\TEMP",
           "FDINST INSTALL B:\\ROWKEEP.ZIP > C:\\FDINST.LOG",
           "TYPE %DOSDIR%\\DOC\\ROWKEEP\\LICENSE.TXT > C:\\LICENSE.OUT",
           "C:",
           "CD \\",
           "ROWKEEP",
           "ECHO ROWKEEP-STARTED",
           "PAUSE",
           "ECHO ALT-A-PASSED",
           "ROWKEEP",
           "ECHO STARTED-AGAIN",
           "PAUSE",
           "TYPE %DOSDIR%\\DOC\\ROWKEEP\\ROWKEEP.TXT | MORE",
           "TYPE %DOSDIR%\\DOC\\ROWKEEP\\ROWKEEP.TXT",
           "ECHO TYPE-DONE"]


def rows(page):
    return [page_row_text(page, r) for r in range(25)]


def banner_then(page, marker):
    """The banner on rows 1-12 of a cleared screen, marker on row 13, PAUSE's prompt below."""
    r = rows(page)
    return (r[0].startswith(BANNER_TOP) and ("ROWKEEP %s " % VERSION).encode() in r[1]
            and r[10].startswith(b"RowKeep available as ALT-A")
            and r[11].startswith(b"E exits TSR - X removes TSR from memory")
            and r[12].rstrip() == marker and r[13].startswith(b"Press any key"))


def with_attributes(page, cells):
    """page with the attribute of each (row, col), 0-based, set."""
    changed = bytearray(page)
    for (row, col), attr in cells.items():
        changed[(row * COLS + col) * 2 + 1] = attr
    return bytes(changed)


def row_cursor_on(page, row):
    return with_attributes(page, {(row, 0): HIGHLIGHT})


def expect_lines(expected, shown, what):
    shown = [row.rstrip() for row in shown]
    if shown != expected:
        raise AssertionError("%s differ:\n%s" % (what, "\n".join(
            "  expected %r\n  shown    %r" % (e, s) for e, s in zip(expected, shown) if e != s)))


def wait_exactly(dos, expected, what, cursor=None):
    """Waits for the page `expected` (and the cursor, when given): the
    screen comes back before the cursor does."""
    try:
        return dos.wait_for(lambda: (lambda p: p if p == expected and (cursor is None or dos.cursor() == cursor)
                                     else None)(dos.text_page()), what=what)
    except AssertionError as e:
        raise AssertionError("%s\n%s\ncursor %s, expected %s" % (e, format_page_diff(expected, dos.text_page()),
                                                              dos.cursor(), cursor))


def install_and_run_on_freedos():
    with QemuMachine(files={"ROWKEEP.ZIP": args.zip}, hard_disk=True, autorun=AUTORUN) as dos:
        try:
            prompt, cursor = wait_pause(dos, lambda p, r: r == 13 and banner_then(p, b"ROWKEEP-STARTED"),
                                        what="ROWKEEP's banner, started by name from the PATH, and PAUSE")
        except AssertionError as e:
            dos.halt()
            raise AssertionError("%s\nC:\\FDINST.LOG:\n%s"
                                 % (e, (dos.read_c("FDINST.LOG") or b"(none)").decode("cp437")))

        # Alt-A over PAUSE: the row cursor on row 1; T tags that row.
        dos.send_key("alt-a")
        wait_exactly(dos, row_cursor_on(prompt, 0), "the row cursor on row 1")
        dos.send_key("t")
        tagged = with_attributes(prompt, {(0, c): TAGGED for c in range(COLS)})
        wait_exactly(dos, row_cursor_on(tagged, 1), "row 1 tagged, the cursor on row 2")
        dos.send_key("e")
        wait_exactly(dos, prompt, "the screen and cursor back after E", cursor)

        # X over the shell that started ROWKEEP: it leaves memory, so the
        # next Alt-A is an ordinary key that ends PAUSE, and the next start
        # installs afresh (a resident copy would only show its box).
        dos.send_key("alt-a")
        wait_exactly(dos, row_cursor_on(prompt, 0), "the row cursor on row 1 again")
        dos.send_key("x")
        wait_exactly(dos, prompt, "the screen back after X")
        dos.send_key("alt-a")
        dos.wait_for_page(lambda p: banner_then(p, b"STARTED-AGAIN"),
                          what="Alt-A reaching PAUSE, then a fresh banner")

        # The installed manual through TYPE and MORE: its first page.
        dos.send_key("spc")
        more = dos.wait_for_page(lambda p: rows(p)[24].startswith(b"-- More --"),
                                 what="MORE's first page of the manual")
        manual_lines = MANUAL.split(b"\n")[:-1]
        expect_lines(manual_lines[:24], rows(more)[:24], "the manual's first lines under MORE")
        dos.send_key("q")
        typed = dos.wait_for_page(lambda p: rows(p)[23].rstrip() == b"TYPE-DONE",
                                  what="the manual's end after TYPE")
        expect_lines(manual_lines[-23:], rows(typed)[:23], "the manual's last lines after TYPE")

        dos.halt()
        log = (dos.read_c("FDINST.LOG") or b"").decode("cp437")
        if not re.search(r"Package rowkeep installed: \d+ files extracted, 0 errors", log) \
                or "bin\\rowkeep.com" not in log or "doc\\rowkeep\\license.txt" not in log:
            raise AssertionError("FDINST's report:\n%s" % log)
        expect_bytes(LICENCE.replace(b"\n", b"\r\n"), dos.read_c("LICENSE.OUT"),
                     "%DOSDIR%\\DOC\\ROWKEEP\\LICENSE.TXT as FDINST installed it")
        expect_bytes(page_row_text(prompt, 0) + b"\r\n", dos.read_c("SAVED.TXT"),
                     "C:\\SAVED.TXT: the row tagged in the first pop-up")


run_checks([("package contents", package_contents),
            ("installed with FDINST on FreeDOS, run from the PATH, removed", install_and_run_on_freedos)])
