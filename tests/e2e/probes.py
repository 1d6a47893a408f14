"""The test programs of tests/programs as the tests read them: what each
shows or writes, and the waits for it.

  KEYREC   paints a known full screen, leaves the cursor at (16, 41) and
           shows on row 25 every key the BIOS gives it (keyrec_page
           computes the same page);
  FREEMEM  appends "label FREE=<bytes> INDOS=ssss:oooo EMS=<0|1>" to the
           file it is redirected to: the largest free block of
           conventional memory;
  HOOKVEC  a resident program that takes one vector after ROWKEEP;
  NOLPT    points printer 0 at a port where nothing answers;
  PATTERN, the programs that check themselves: a report on row 25
           ("CHECKS 001 OK"), written while the test looks;
  VIDMODE  a known picture in a graphics mode, with the keys it got.

Rows and columns are 0-based here, as in the harness."""

import re
import struct

from harness.pages import COLS, ROWS, page_row_text

# ------------------------------------------------------------- free memory

FREE_FILE = "FREE.TXT"


def free_memory(label):
    """The batch line that appends the free memory as `label` to C:\\FREE.TXT."""
    return "FREEMEM %s >>C:\\%s" % (label, FREE_FILE)


_FREE_LINE = re.compile(rb"^(\S+) FREE=(\d+) INDOS=([0-9A-F]{4}):([0-9A-F]{4}) EMS=([01])\r?$")


def free_lines(dos):
    """{label: (bytes free, InDOS address, EMS present)} from C:\\FREE.TXT."""
    found = {}
    for line in (dos.read_c(FREE_FILE) or b"").split(b"\n"):
        m = _FREE_LINE.match(line.strip(b"\n"))
        if m:
            found[m.group(1).decode()] = (int(m.group(2)), int(m.group(3), 16) * 16 + int(m.group(4), 16),
                                          m.group(5) == b"1")
    return found


def wait_free(dos, mode, *labels, timeout=None):
    """Waits until C:\\FREE.TXT has every label; their free bytes, in order.
    Each line must also show the EMS the mode promises."""
    lines = dos.wait_for(lambda: (lambda f: f if all(k in f for k in labels) else None)(free_lines(dos)),
                         timeout=timeout, what="%s in C:\\%s" % (", ".join(labels), FREE_FILE))
    for label in labels:
        if lines[label][2] != mode.ems:
            raise AssertionError("%s: EMS %s, expected %s" % (label, lines[label][2], mode.ems))
    return [lines[label][0] for label in labels]


def in_dos_address(dos, label):
    return free_lines(dos)[label][1]


# ------------------------------------------------------------------ KEYREC

KEYREC_CURSOR = (16, 41)
ESC = 0x011B
ALT_A = 0x1E00
# QEMU key names and the BIOS codes KEYREC shows for them.
KEY_CODES = {"q": 0x1071, "w": 0x1177, "z": 0x2C7A, "esc": ESC, "alt-a": ALT_A}


def keyrec_page(keys=()):
    """The page KEYREC shows after it has got `keys` (BIOS codes)."""
    page = bytearray(ROWS * COLS * 2)
    for cell in range(24 * COLS):
        row = cell // COLS
        page[2 * cell] = 32 + (cell * 7 + row) % 224 if row < 12 else (cell * 11 + 3) & 0xFF
        page[2 * cell + 1] = (cell * 5 + row * 17 + 1) & 0xFF
    status = "KEYS %03d:" % (len(keys) % 1000) + "".join(" %04X" % k for k in keys[-12:])
    for col, char in enumerate(status.ljust(COLS).encode("ascii")):
        page[2 * (24 * COLS + col)] = char
        page[2 * (24 * COLS + col) + 1] = 0x70
    return bytes(page)


def wait_keyrec(dos, keys=()):
    """Waits until KEYREC shows exactly `keys` (QEMU names or BIOS codes)."""
    codes = [KEY_CODES.get(k, k) for k in keys]
    expected = keyrec_page(codes)
    return dos.wait_for_page(lambda p: p == expected, what="KEYREC with keys %s" %
                             " ".join("%04X" % c for c in codes))


# --------------------------------------- the programs that check themselves

STATUS_ROW = 24


def status_text(page):
    """Row 25, where the test programs report, as text."""
    return page_row_text(page, STATUS_ROW).decode("cp437")


def wait_status(dos, head, what):
    """The page once row 25 starts with `head` and two looks in a row find
    the same page: the program writes the row while it is looked at."""
    last = [None]

    def steady(page):
        last[0], before = page, last[0]
        return page_row_text(page, STATUS_ROW).startswith(head) and page == before
    return dos.wait_for_page(steady, what="%s (row 25 starting %r, the page the same in two looks in a row)"
                             % (what, head))


def wait_check(dos, count, head=b"CHECKS ", ok=b"OK"):
    """Waits until row 25 reports check `count` with its verdict written
    (the program writes the row piece by piece, and on a loaded host two
    looks in a row can fall between two pieces); it must say `ok`."""
    want = head + b"%03d " % count

    def verdict(page):
        row = page_row_text(page, STATUS_ROW)
        return row.startswith(want + ok) or row.startswith(want + b"BAD")

    page = dos.wait_for_page(verdict, what="check %d on row 25" % count)
    if not page_row_text(page, STATUS_ROW).startswith(want + ok):
        page = wait_status(dos, want, "check %d on row 25" % count)   # the whole report
    status = page_row_text(page, STATUS_ROW).rstrip()
    if status != want + ok:
        raise AssertionError("check %d: %r" % (count, status.decode("cp437")))
    return page


def wait_pattern(dos, count):
    """PATTERN's row 25 once it reports check `count` (a key each): READY
    before the first, then OK."""
    return wait_check(dos, count, ok=b"READY" if count == 0 else b"OK")


# ----------------------------------------------------------------- VIDMODE

def vidmode_picture(size, width, keys=()):
    """What VIDMODE shows in a graphics mode once it has got `keys` (BIOS
    codes): its pattern over `size` bytes of `width` bytes a row, with the
    count of keys and the last 12 in its first 26 bytes."""
    picture = bytearray((i * 7 + i // width) & 0xFF for i in range(size))
    last = ([0] * 12 + list(keys))[-12:]
    picture[0:26] = struct.pack("<13H", len(keys), *last)
    return bytes(picture)


def wait_vidmode(dos, mode, address, size, width, keys=()):
    """Waits for VIDMODE `mode`'s picture at `address` with `keys`."""
    want = vidmode_picture(size, width, keys)
    return dos.wait_for(lambda: dos.read_memory(address, size) == want,
                        what="VIDMODE %d's picture with keys %s" % (mode, keys))
