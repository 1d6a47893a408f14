#!/usr/bin/env python3
"""ROWKEEP.COM swapped out while it sleeps, on FreeDOS in QEMU.

- The store's life: with EMS no swap file and its EMS pages while
  resident; with XMS but no EMS (FreeDOS 1.3 as installed, HIMEMX alone,
  on QEMU and Bochs) no swap file and its XMS block while resident, the
  free XMS as before after X; with neither the hidden MOLDEX.SWP in the root of the drive
  current at installation (from a subdirectory too, and on another drive
  than the program's); a pop-up that tags a row and gives the screen and
  cursor back; after X the pages, the file and the memory are given back.
- PATTERN, a foreground program that fills all of its memory, checks it
  after each of 50 pop-ups with tagging, help and printing in between, in
  EMS, XMS and swap-file mode; SAVED.TXT and LPT1 get every pop-up's lines.
- EMSHOLD keeps EMS pages of its own mapped: its data and its mapping are
  intact after pop-ups.
- A write-protected current floppy: with neither EMS nor XMS run-time
  error 5 under the banner and nothing resident; with either it installs
  as usual.
- LH ROWKEEP in upper memory, with JEMM386's EMS and with the swap file
  (EMS all taken), and on FreeDOS 1.3 as installed (JEMMEX, no EMS: XMS):
  conventional memory unchanged, pop-ups over the prompt and over KEYREC;
  X over KEYREC, loaded low after it, keeps it, X at the prompt removes it.

Rows and columns are 0-based here, as in the harness.
"""

import os
import re
import subprocess

from checks import run_checks
from figures import image_symbol
from guest import ABOVE_PSP, expect_file, expect_lpt1, expect_place, memory_blocks, rowkeep_kernel
from harness.disks import MTOOLS_ENV
from harness.pages import page_row_text
from machines import BOCHS_HIMEMX, BOCHS_INSTALLED, EMS, HIMEMX, INSTALLED, PLAIN, arguments, machine
from popup_driver import POPUP_WORK, checked_popups, Popup
from probes import KEYREC_CURSOR, STATUS_ROW, free_memory, wait_check, wait_free, wait_keyrec, wait_status
from prompt import prompt_again, type_line, wait_prompt


args = arguments()

OWN_PROGRAMS = ["PATTERN.COM", "EMSHOLD.COM"]
SWAP_NAME = "MOLDEX.SWP"
EMS_FILE = "EMS.TXT"


def swap_machine(mode, autorun, files=None, **options):
    """A machine of `mode` with the resident tests' programs and ours on B:."""
    b_files = {name: os.path.join(args.dos, name) for name in OWN_PROGRAMS}
    b_files.update(files or {})
    return machine(args, mode, autorun, files=b_files, **options)


def batch(lines):
    return "\r\n".join(["@ECHO OFF"] + lines).encode("ascii") + b"\r\n"


ROWKEEP_PAGES = image_symbol(args, "__ems_pages")   # the EMS it takes: its image, nothing more


# ------------------------------------------------------------ EMS pages

def ems_free(label):
    """The batch line that appends the free EMS pages as `label` to C:\\EMS.TXT."""
    return "B:\\EMSHOLD /F %s >>C:\\%s" % (label, EMS_FILE)


_EMS_LINE = re.compile(rb"^(\S+) EMSFREE=(\d+|NONE)(?: TOTAL=(\d+))?\r?$")


def wait_ems(dos, *labels):
    """Waits until C:\\EMS.TXT has every label; their free EMS pages, in order."""
    def lines():
        found = {}
        for line in (dos.read_c(EMS_FILE) or b"").split(b"\n"):
            m = _EMS_LINE.match(line.strip())
            if m:
                found[m.group(1).decode()] = None if m.group(2) == b"NONE" else int(m.group(2))
        return found if all(label in found for label in labels) else None
    found = dos.wait_for(lines, what="%s in C:\\%s" % (", ".join(labels), EMS_FILE))
    return [found[label] for label in labels]


# ------------------------------------------------------------ XMS

XMS_FILE = "XMS.TXT"
XMS_KILOBYTES = image_symbol(args, "__xms_kilobytes")   # its block: both slots


def xms_free(label):
    """The batch line that appends the free XMS (KB) as `label` to C:\\XMS.TXT."""
    return "B:\\XMSPROBE F %s >>C:\\%s" % (label, XMS_FILE)


_XMS_LINE = re.compile(rb"^(\S+) XMSFREE=([0-9A-F]{4}|NONE)\r?$")


def wait_xms(dos, *labels):
    """Waits until C:\\XMS.TXT has every label; their free XMS in KB, in order."""
    def lines():
        found = {}
        for line in (dos.read_c(XMS_FILE) or b"").split(b"\n"):
            m = _XMS_LINE.match(line.strip())
            if m:
                found[m.group(1).decode()] = None if m.group(2) == b"NONE" else int(m.group(2), 16)
        return found if all(label in found for label in labels) else None
    found = dos.wait_for(lines, what="%s in C:\\%s" % (", ".join(labels), XMS_FILE))
    return [found[label] for label in labels]


# ------------------------------------------------------------ swap file

def attributes(dos, drive, path):
    """The DOS attribute letters of a file as mtools reads the disk ('AH'),
    None when it is not there."""
    image = dos.b_image if drive == "B" else dos.c_image
    res = subprocess.run(["mattrib", "-i", image, "::/" + path.replace("\\", "/")], env=MTOOLS_ENV,
                         capture_output=True, text=True)
    if res.returncode != 0 or "::" not in res.stdout:
        return None
    return "".join(res.stdout.split("::")[0].split())


def wait_attributes(dos, drive, path, condition, what):
    """Polls until the file's attributes satisfy condition (None: missing):
    the guest's DOS may write a directory sector a moment later."""
    seen = [None]

    def matched():
        seen[0] = attributes(dos, drive, path)
        return condition(seen[0])
    try:
        dos.wait_for(matched, timeout=30, what="%s:\\%s with %s" % (drive, path, what))
    except AssertionError as e:
        raise AssertionError("%s:\\%s: expected %s, found attributes %r\n%s" % (drive, path, what, seen[0], e))
    return seen[0]


def expect_hidden_swap_file(dos, drive):
    return wait_attributes(dos, drive, SWAP_NAME, lambda a: a is not None and "H" in a,
                           "the hidden swap file")


def expect_store_file(dos, mode, drive="B"):
    """The hidden swap file on `drive` where the swap file is the store, none
    with XMS."""
    if mode.store == "XMS":
        expect_no_swap_file(dos, drive)
    else:
        expect_hidden_swap_file(dos, drive)


def expect_no_swap_file(dos, drive, path=SWAP_NAME):
    wait_attributes(dos, drive, path, lambda a: a is None, "no swap file")


# ------------------------------------------------------------- memory

def rowkeep_segment(dos):
    """ROWKEEP's PSP: where its INT 28h handler lies (nothing hooks that after it)."""
    return int.from_bytes(dos.read_memory(0x28 * 4 + 2, 2), "little")


def popup_tagging(dos, page, cursor, rows=(2,)):
    """A pop-up that tags `rows` and closes with E (the screen and cursor
    checked after). Returns the Popup."""
    popup = Popup(dos, page, cursor).open()
    for row in rows:
        popup.down(row - popup.row)
        popup.tag()
    popup.close()
    return popup


# ------------------------------------------------------ the store's life

# name, mode, the directory current at installation, and the drive that
# must get the swap file (None: EMS holds the program, no file anywhere).
STORE_CASES = [
    ("EMS", EMS, "B:\\", None),
    ("XMS, %s" % INSTALLED, INSTALLED, "B:\\", None),
    ("XMS, %s" % HIMEMX, HIMEMX, "B:\\", None),
    ("XMS, %s" % BOCHS_INSTALLED, BOCHS_INSTALLED, "B:\\", None),
    ("XMS, %s" % BOCHS_HIMEMX, BOCHS_HIMEMX, "B:\\", None),
    ("swap file, started in B:\\SUB", PLAIN, "B:\\SUB", "B"),
    ("swap file, started on C: with the program on B:", PLAIN, "C:\\", "C"),
]


def store_life(mode, directory, swap_drive):
    def check():
        drive = directory[0]
        autorun = [free_memory("PRE"), ems_free("PRE"), xms_free("PRE"), drive + ":", "CD " + directory,
                   "B:\\ROWKEEP", "B:\\" + free_memory("IN"), ems_free("IN"), xms_free("IN")]
        after_x = batch(["B:\\" + free_memory("OUT"), ems_free("OUT"), xms_free("OUT")])
        files = {"2.BAT": after_x, "SUB\\KEEP.TXT": b"a folder to start from\r\n"}
        with swap_machine(mode, autorun, files) as dos:
            (before, resident), (ems_before, ems_resident) = (wait_free(dos, mode, "PRE", "IN"),
                                                              wait_ems(dos, "PRE", "IN"))
            prompt = (directory + ">").encode("ascii")
            page, cursor = wait_prompt(dos, prompt)
            if not resident < before:
                raise AssertionError("largest free block %d resident, %d before" % (resident, before))

            xms_before, xms_resident = wait_xms(dos, "PRE", "IN")
            if mode.store == "XMS":
                if xms_before is None or xms_resident != xms_before - XMS_KILOBYTES:
                    raise AssertionError("free XMS %s KB before, %s KB resident: expected %d KB fewer"
                                         % (xms_before, xms_resident, XMS_KILOBYTES))
                if ems_before is not None or ems_resident is not None:
                    raise AssertionError("EMS answers on a machine without it")
                for d in "BC":
                    expect_no_swap_file(dos, d)
            elif swap_drive is None:
                if ems_before is None or ems_resident != ems_before - ROWKEEP_PAGES:
                    raise AssertionError("free EMS pages %s before, %s resident: expected %d fewer"
                                         % (ems_before, ems_resident, ROWKEEP_PAGES))
                for d in "BC":
                    expect_no_swap_file(dos, d)
            else:
                if ems_before is not None or ems_resident is not None:
                    raise AssertionError("EMS answers on a machine without it")
                expect_hidden_swap_file(dos, swap_drive)
                expect_no_swap_file(dos, "B", "SUB\\" + SWAP_NAME)
                expect_no_swap_file(dos, "B" if swap_drive == "C" else "C")

            popup = popup_tagging(dos, page, cursor, rows=(2, 5))
            expect_file(dos, "SAVED.TXT", popup.saved())
            page, cursor = prompt_again(dos, prompt, cursor)

            Popup(dos, page, cursor).open().close("x")
            type_line(dos, "B:\\2")
            out, = wait_free(dos, mode, "OUT")
            ems_out, = wait_ems(dos, "OUT")
            if out != before:
                raise AssertionError("largest free block %d after X, %d before the start" % (out, before))
            if ems_out != ems_before:
                raise AssertionError("free EMS pages %s after X, %s before the start" % (ems_out, ems_before))
            xms_out, = wait_xms(dos, "OUT")
            if xms_out != xms_before:
                raise AssertionError("free XMS %s KB after X, %s KB before the start" % (xms_out, xms_before))
            if mode.store == "XMS":
                print("  free XMS: %d KB before the start, %d KB resident, %d KB after X"
                      % (xms_before, xms_resident, xms_out), flush=True)
                for d in "BC":
                    expect_no_swap_file(dos, d)
            elif swap_drive is None:
                print("  free EMS pages: %d before the start, %d resident (%d of 16 KB taken), %d after X"
                      % (ems_before, ems_resident, ems_before - ems_resident, ems_out), flush=True)
            if swap_drive is not None:
                expect_no_swap_file(dos, swap_drive)
            expect_file(dos, "SAVED.TXT", popup.saved(), "C:\\SAVED.TXT after X (no lines of its own)")
    return check


# ------------------------------------------------- PATTERN's memory

PATTERN_POPUPS = 50
_FILL = re.compile(rb"PATTERN FILL=([0-9A-F]{4})-([0-9A-F]{4}) ENV=([0-9A-F]{4})\+([0-9A-F]{4}) PSP=([0-9A-F]{4})")


def pattern_layout(dos, page):
    """PATTERN's PSP, checked against the memory chain: the block right above
    ROWKEEP's kernel is PATTERN's (the memory an image right above the
    kernel would take), and PATTERN owns the rest of memory."""
    m = _FILL.search(page_row_text(page, 0))
    if not m:
        raise AssertionError("PATTERN's row 1: %r" % page_row_text(page, 0))
    psp = int(m.group(5), 16)
    blocks = memory_blocks(dos)
    kernel = rowkeep_kernel(dos)
    index = next(i for i, b in enumerate(blocks) if b[1] == kernel and b[0] == kernel - 1)
    above = blocks[index + 1]
    if above[1] != psp:
        raise AssertionError("the block above ROWKEEP's kernel (%04X) belongs to %04X, not PATTERN (%04X)"
                             % (above[0], above[1], psp))
    return psp


def pattern_popups(mode, popups=PATTERN_POPUPS):
    def check():
        autorun = ["ROWKEEP", free_memory("IN"), "PATTERN", free_memory("OUT")]
        with swap_machine(mode, autorun) as dos:
            page = wait_status(dos, b"CHECKS 000 READY", "PATTERN ready")
            psp = pattern_layout(dos, page)

            def during(popup, i):
                if i == 0:
                    # PATTERN holds all memory: no free block to take.
                    expect_place(dos, args, mode, psp + ABOVE_PSP, "over PATTERN (PSP %04X)" % psp)
            _, saved, printed = checked_popups(dos, page, dos.cursor(), popups, during=during)
            dos.send_key("esc")
            wait_check(dos, popups + 1)
            resident, out = wait_free(dos, mode, "IN", "OUT")
            if out != resident:
                raise AssertionError("largest free block %d after PATTERN, %d before it" % (out, resident))
            expect_file(dos, "SAVED.TXT", saved)
            expect_lpt1(dos, printed)
    return check


# ----------------------------------------------- EMSHOLD's own pages

EMSHOLD_POPUPS = 2 * len(POPUP_WORK)


def foreground_ems():
    autorun = ["ROWKEEP", ems_free("IN"), "EMSHOLD", ems_free("OUT")]
    with swap_machine(EMS, autorun) as dos:
        page = wait_status(dos, b"EMS CHECKS 000 READY", "EMSHOLD ready")
        checked_popups(dos, page, dos.cursor(), EMSHOLD_POPUPS, b"EMS CHECKS ")
        dos.send_key("esc")
        final = page_row_text(wait_status(dos, b"EMS FINAL ", "EMSHOLD's final check"), STATUS_ROW).rstrip()
        if final != b"EMS FINAL OK":
            raise AssertionError("EMSHOLD's own pages, each mapped in turn at its end: %r" % final)
        held, out = wait_ems(dos, "IN", "OUT")
        if out != held:
            raise AssertionError("free EMS pages %s after EMSHOLD, %s before it" % (out, held))


# ----------------------------------------- a write-protected current drive

_RUNTIME_ERROR_5 = re.compile(rb"^Run-time Error 5 at [0-9A-F]{4}$")
BANNER_END = [(0, b"\xc9" + b"\xcd" * 33 + b"\xbb"), (9, b"\xc8" + b"\xcd" * 33 + b"\xbc"),
              (10, b"RowKeep available as ALT-A"), (11, b"E exits TSR - X removes TSR from memory")]


def write_protected(mode):
    def check():
        autorun = [free_memory("PRE"), "PAUSE", "ROWKEEP", free_memory("AFTER"), "PAUSE >NUL",
                   "KEYREC"]
        with swap_machine(mode, autorun) as dos:
            wait_free(dos, mode, "PRE")
            dos.wait_for_text("Press any key")
            dos.write_protect_b()
            dos.send_key("spc")
            before, after = wait_free(dos, mode, "PRE", "AFTER")
            page = dos.text_page()
            if mode.store != "swap file":
                # EMS or XMS takes the program; the drive is never written.
                for row, text in BANNER_END:
                    if page_row_text(page, row).rstrip() != text:
                        raise AssertionError("banner row %d: %r" % (row + 1, page_row_text(page, row)))
                report = page_row_text(page, 12).rstrip()
                if report or not after < before:
                    raise AssertionError("with %s: row 13 %r, largest free block %d, %d before"
                                         % (mode.store, report, after, before))
                expect_no_swap_file(dos, "B")
            else:
                # The store is chosen before the banner: the report alone,
                # on the line after PAUSE's, the screen not cleared.
                rows = [page_row_text(page, r).rstrip() for r in range(25)]
                at = next((r for r in range(1, 25) if _RUNTIME_ERROR_5.match(rows[r])), None)
                if at is None or b"Press any key" not in rows[at - 1] or \
                        any(page_row_text(page, row).rstrip() == text for row, text in BANNER_END):
                    raise AssertionError("the failed start shows more than its report, or no report:\n%s"
                                         % dos.screen_text())
                if after != before:
                    raise AssertionError("largest free block %d after the failed start, %d before"
                                         % (after, before))
            dos.send_key("spc")
            keyrec = wait_keyrec(dos)
            if mode.store != "swap file":
                Popup(dos, keyrec, KEYREC_CURSOR).open().close()
                dos.send_key("q")
                wait_keyrec(dos, ["q"])
            else:
                dos.send_key("alt-a")   # nothing resident takes it
                wait_keyrec(dos, ["alt-a"])
    return check


# ------------------------------------------------------ loaded high

LH_CASES = [
    # name, mode, batch lines before the start, whether EMS takes the program
    ("with EMS", EMS, [], True),
    ("with the swap file (EMS all taken)", EMS, ["EMSHOLD /A"], False),
    ("on %s (no EMS: XMS)" % INSTALLED, INSTALLED, [], False),
]


def loaded_high(mode, before_start, in_ems):
    """Loaded high, then KEYREC loaded low, after it: pop-ups over both; X
    over KEYREC keeps it (KEYREC was started after it, wherever each lies),
    X at the prompt once KEYREC has ended removes it."""
    def check():
        autorun = before_start + [free_memory("PRE"), ems_free("PRE"), "LH ROWKEEP", free_memory("IN"),
                                  ems_free("IN")]
        then = batch(["KEYREC", "CLS", free_memory("OUT"), ems_free("OUT")])
        with swap_machine(mode, autorun, {"2.BAT": then}) as dos:
            (before, resident), (ems_before, ems_resident) = (wait_free(dos, mode, "PRE", "IN"),
                                                              wait_ems(dos, "PRE", "IN"))
            page, cursor = wait_prompt(dos)
            segment = rowkeep_segment(dos)
            if segment < 0xA000:
                raise AssertionError("LH left ROWKEEP at %04X, in conventional memory" % segment)
            if resident != before:
                raise AssertionError("largest free block %d with ROWKEEP loaded high, %d before"
                                     % (resident, before))
            if in_ems:
                if ems_resident != ems_before - ROWKEEP_PAGES:
                    raise AssertionError("free EMS pages %s before, %s resident" % (ems_before, ems_resident))
                expect_no_swap_file(dos, "B")
            else:
                if ems_resident != ems_before or ems_before not in (0, None):
                    raise AssertionError("free EMS pages %s before, %s resident: none expected"
                                         % (ems_before, ems_resident))
                expect_store_file(dos, mode)

            saved = popup_tagging(dos, page, cursor, rows=(1, 4)).saved()
            type_line(dos, "2")
            keyrec = wait_keyrec(dos)
            popup = Popup(dos, keyrec, KEYREC_CURSOR).open()
            popup.down(3)
            popup.tag()
            popup.help()
            popup.close()
            saved += popup.saved()
            dos.send_key("q")
            keyrec = wait_keyrec(dos, ["q"])
            Popup(dos, keyrec, KEYREC_CURSOR).open().close("x")
            dos.send_key("w")
            keyrec = wait_keyrec(dos, ["q", "w"])
            Popup(dos, keyrec, KEYREC_CURSOR).open().close("e")   # still there
            dos.send_key("esc")
            out, = wait_free(dos, mode, "OUT")
            ems_out, = wait_ems(dos, "OUT")
            if ems_out != ems_resident:
                raise AssertionError("free EMS pages %s after X over KEYREC, %s before" % (ems_out, ems_resident))
            if not in_ems:
                expect_store_file(dos, mode)
            page, cursor = wait_prompt(dos)
            Popup(dos, page, cursor).open().close("x")
            if in_ems:
                type_line(dos, ems_free("gone"))   # typed: in lower case
                ems_out, = wait_ems(dos, "gone")
            # The pop-up gives the screen back before the program unhooks
            # itself and leaves.
            dos.wait_for(lambda: rowkeep_segment(dos) != segment,
                         what="INT 28h out of ROWKEEP (at %04X) after X at the prompt" % segment)
            expect_file(dos, "SAVED.TXT", saved)
            if out != before:
                raise AssertionError("largest free block %d after X, %d before" % (out, before))
            if ems_out != ems_before:
                raise AssertionError("free EMS pages %s after X, %s before" % (ems_out, ems_before))
            if not in_ems:
                expect_no_swap_file(dos, "B")
    return check


if __name__ == "__main__":
    checks = [("store: %s" % name, store_life(mode, directory, drive))
              for name, mode, directory, drive in STORE_CASES]
    checks += [("PATTERN's memory through %d pop-ups on %s" % (PATTERN_POPUPS, mode), pattern_popups(mode))
               for mode in (EMS, PLAIN, INSTALLED, HIMEMX)]
    checks += [("EMSHOLD's mapped pages through %d pop-ups" % EMSHOLD_POPUPS, foreground_ems)]
    checks += [("write-protected current floppy on %s" % mode, write_protected(mode))
               for mode in (PLAIN, EMS, INSTALLED, HIMEMX)]
    checks += [("LH ROWKEEP in upper memory %s" % name, loaded_high(mode, lines, in_ems))
               for name, mode, lines, in_ems in LH_CASES]

    run_checks(checks, parallel=len(checks))
