"""What the end-to-end tests of the resident ROWKEEP.COM share.

The machines: FreeDOS 1.3 with and without EMS (HIMEMX + JEMM386, which
runs DOS in V86 mode) and the older FreeDOS floppy, each with the product
and the test programs of tests/programs on B: and a C: disk. FreeDOS 1.3
runs on two PCs: QEMU with SeaBIOS and Bochs with its own BIOS; a Mode
names its PC, and everything below works the same on either machine (keys
by QEMU's names, the text page, the cursor, LPT1, C:'s files). The test
programs:

  KEYREC   paints a known full screen, leaves the cursor at (16, 41) and
           shows on row 25 every key the BIOS gives it (keyrec_page below
           computes the same page);
  FREEMEM  appends "label FREE=<bytes> INDOS=ssss:oooo EMS=<0|1>" to the
           file it is redirected to: the largest free block of
           conventional memory;
  HOOKVEC  a resident program that takes one vector after ROWKEEP;
  NOLPT    points printer 0 at a port where nothing answers.

A Popup drives one pop-up with the keys of the line viewer and keeps
what it must have written: the tagged lines for C:\\SAVED.TXT and the bytes
for LPT1. Rows and columns are 0-based here, as in the harness.
"""

import argparse
import os
import re
import struct
import subprocess

from common import expect_bytes
from harness.bochs import BochsMachine
from harness.freedos import (COLS, FD13_INSTALLED, REPO_ROOT, ROWS, FreeDosMachine, format_page_diff,
                             page_dump, page_row_text)

PROGRAMS = ["ROWKEEP.COM", "KEYREC.COM", "FREEMEM.COM", "HOOKVEC.COM", "NOLPT.COM"]

OLD_FLOPPY = os.path.abspath(os.environ.get("ROWKEEP_FREEDOS_OLD_IMG") or
                             os.path.join(REPO_ROOT, "..", "shared", "dos", "fdstd144.img"))


class Mode:
    """One kind of machine: the PC (a harness machine class), a boot floppy,
    whether EMS is loaded and, where it is not the harness's own, the boot's
    configuration (FDCONFIG.SYS's memory managers and shell)."""

    def __init__(self, name, ems, boot_image=None, pc=FreeDosMachine, config=None):
        self.name, self.ems, self.boot_image, self.pc, self.config = name, ems, boot_image, pc, config

    def __repr__(self):
        return self.name


PLAIN = Mode("FreeDOS 1.3", ems=False)
EMS = Mode("FreeDOS 1.3 with EMS", ems=True)
OLD = Mode("older FreeDOS", ems=False, boot_image=OLD_FLOPPY)
# FreeDOS 1.3's default boot, as most of its users have it: XMS and upper
# memory from JEMMEX, no EMS (so the swap file), DOS, its data and the
# shell high; LH loads into upper memory.
INSTALLED = Mode("FreeDOS 1.3 as installed", ems=False, config=FD13_INSTALLED)
# Not with EMS: under QEMU the older floppy's 2003 EMM386 loses and doubles
# keys even with nothing of ours loaded.
MODES = [PLAIN, EMS, INSTALLED]
# The third PC: Bochs's BIOS and VGA BIOS, keyboard, video and disks.
BOCHS_PLAIN = Mode("Bochs with FreeDOS 1.3", ems=False, pc=BochsMachine)
BOCHS_EMS = Mode("Bochs with FreeDOS 1.3 and EMS", ems=True, pc=BochsMachine)
# The older floppy's 2003 EMM386 puts the page frame at E000 there, where
# the bytes of INT 30h and 31h (DOS's far jump, no vectors) read as
# pointers into its first 32 KB.
BOCHS_OLD_EMS = Mode("Bochs with the older FreeDOS and EMS", ems=True, boot_image=OLD_FLOPPY, pc=BochsMachine)
BOCHS_INSTALLED = Mode("Bochs with FreeDOS 1.3 as installed", ems=False, config=FD13_INSTALLED, pc=BochsMachine)
BOCHS_MODES = [BOCHS_PLAIN, BOCHS_EMS, BOCHS_OLD_EMS]


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dos", required=True, help="the folder of the built .COM programs")
    parser.add_argument("--only", default="", help="run only the checks whose names hold this text as whole words")
    return parser.parse_args()


def machine(args, mode, autorun, files=None, c_files=None, **options):
    """A FreeDOS machine of that mode with every program on B: and a C: disk."""
    b_files = {name: os.path.join(args.dos, name) for name in PROGRAMS}
    b_files.update(files or {})
    return mode.pc(files=b_files, c_files=dict(c_files or {}), autorun=autorun,
                   ems=mode.ems, config=mode.config, boot_image=mode.boot_image, **options)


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


# --------------------------------------------- where ROWKEEP lies and runs

def image_symbol(args, name, program="ROWKEEP"):
    """A symbol of ROWKEEP.COM's layout (or that of another build of it, such
    as WHOLE.COM), from the ELF the build links beside it."""
    out = subprocess.run(["nm", os.path.join(args.dos, program + ".COM.elf")], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16)
    raise AssertionError("no %s in %s.COM.elf" % (name, program))


def contract(name):
    """A constant of the kernel's contract, from the header both sides read."""
    path = os.path.join(REPO_ROOT, "platform", "dos", "kernel_contract.h")
    with open(path) as f:
        m = re.search(r"^#define %s (\w+)" % re.escape(name), f.read(), re.M)
    if not m:
        raise AssertionError("no %s in kernel_contract.h" % name)
    return int(m.group(1), 0)


def memory_blocks(dos, limit=0x100000, first=None):
    """The DOS memory chain as (segment of the block's header, owner, size in
    paragraphs, name), found in guest memory up to `limit` (upper memory
    too, where it is linked in) by following it from the first header of
    conventional memory: a block header that its successors confirm. With
    `first` (the first header's segment, from a chain found before) it is
    followed from there only, and a header that is not one ('M', or 'Z' at
    the end) fails, named with the blocks before it."""
    try:
        memory = dos.read_linear(0, limit)
    except AssertionError:
        # A memory manager may leave part of upper memory unmapped (on Bochs
        # the older floppy's EMM386 its page frame at E000, while no page is
        # mapped there): conventional memory, where the chain starts.
        memory = dos.read_linear(0, 0xA0000)

    def header(at):
        head = memory[at * 16:at * 16 + 16]
        if len(head) < 16 or head[0] not in b"MZ":
            return None
        return head[0], int.from_bytes(head[1:3], "little"), int.from_bytes(head[3:5], "little"), \
            head[8:16].split(b"\0")[0]

    def upper_link(at):
        # With DOS=UMB upper memory's blocks follow the last one of
        # conventional memory behind a block of DOS's named SC, also while
        # DOS leaves them out of the chain it searches (where upper memory
        # could not be read, the chain ends at conventional memory's last
        # block).
        link = header(at)
        return at < 0xA000 and link and link[0] == ord("M") and link[1] == 8 and link[3] == b"SC"

    if first is not None:
        blocks, at = [], first
        while True:
            found = header(at)
            if found is None:
                raise AssertionError("the memory chain is broken at %04X (%s), after\n  %s" % (
                    at, memory[at * 16:at * 16 + 16].hex(" ") or "past the memory read",
                    "\n  ".join("%04X owner %04X size %04X %r" % b for b in blocks)))
            blocks.append((at,) + found[1:])
            at += found[2] + 1
            if found[0] == ord("Z") and not upper_link(at):
                return blocks

    for first in range(0x40, 0x1000):
        blocks, at, chain = [], first, None
        while True:
            found = header(at)
            if found is None:
                break
            blocks.append((at,) + found[1:])
            at += found[2] + 1
            if found[0] == ord("Z"):
                chain = list(blocks)
                if not upper_link(at):
                    break
        if chain and len(chain) >= 4:
            return chain
    raise AssertionError("no DOS memory chain found in guest memory")


def merged(blocks):
    """The memory chain with free blocks that follow each other as one: DOS
    joins them only at its next allocation."""
    out = []
    for at, owner, size, name in blocks:
        if out and owner == 0 and out[-1][1] == 0:
            out[-1] = (out[-1][0], 0, out[-1][2] + size + 1, out[-1][3])
        else:
            out.append((at, owner, size, name))
    return out


def chain_text(blocks):
    return "\n  ".join("%04X owner %04X size %04X %r" % b for b in blocks)


def rowkeep_kernel(dos, program="ROWKEEP"):
    """The segment of the resident ROWKEEP's PSP, where its kernel lies."""
    for at, owner, size, name in memory_blocks(dos):
        if owner == at + 1 and name == program.encode():
            return owner
    raise AssertionError("no resident %s in the memory chain" % program)


def hand_over_word(dos, args, field, program="ROWKEEP"):
    """A word of the resident kernel's hand-over block (field: its name in
    kernel_contract.h, e.g. "HandOverEmsFrame")."""
    block = rowkeep_kernel(dos, program) * 16 + image_symbol(args, "KernelHandOver", program)
    return int.from_bytes(dos.read_linear(block + contract(field), 2), "little")


def running_place(dos, args, program="ROWKEEP"):
    """Where the awake ROWKEEP's bytes lie now (the paragraph from the kernel's
    hand-over block), checked: its code must be there, byte for byte."""
    place = hand_over_word(dos, args, "HandOverPlace", program)
    with open(os.path.join(args.dos, program + ".COM"), "rb") as f:
        image = f.read()
    start = image_symbol(args, "__kernel_end", program)
    code = image[start - 0x100:image_symbol(args, "__variable_start", program) - 0x100]
    found = dos.read_linear(place * 16, len(code))
    # The kept part's variable (RegisterBlock) lies among the code; it holds
    # what the last call left there.
    data = slice(image_symbol(args, "__kept_data", program) - start,
                 image_symbol(args, "__kept_data_end", program) - start)
    code, found = bytearray(code), bytearray(found)
    code[data] = found[data] = bytes(data.stop - data.start)
    if found != code:
        same = next(i for i in range(len(code)) if found[i] != code[i])
        raise AssertionError("ROWKEEP's code is not at %04X:0000 (the place its kernel names): "
                             "it differs from byte %d" % (place, same))
    return place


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


def key_event(dos, key, down):
    """One press or release (QEMU's key name: "alt", "a"), straight to QEMU's
    keyboard: a key held, or one alone, which sendkey cannot give."""
    dos.qmp.command("input-send-event", events=[
        {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": key}}}])


def type_line(dos, text):
    """Types a command at the DOS prompt and Enter."""
    names = {" ": "spc", ".": "dot", "\\": "backslash", ":": "shift-semicolon", ">": "shift-dot",
             "/": "slash", "-": "minus", "?": "shift-slash", "|": "shift-backslash", "$": "shift-4"}
    for char in text:
        dos.send_key(names.get(char, char.lower()))
    dos.send_key("ret")


def wait_prompt(dos, prompt=b"B:\\>"):
    """Waits for the DOS prompt alone on the cursor's row, the cursor after
    it; returns that page and the cursor."""
    def ready():
        page, (row, col) = dos.text_page(), dos.cursor()
        if page_row_text(page, row).rstrip() == prompt and col == len(prompt):
            return page, (row, col)
        return None
    return dos.wait_for(ready, what="the prompt %r with the cursor after it" % prompt)


def wait_still(dos, what):
    """The page and cursor once two looks in a row find them the same."""
    last = [None]

    def still():
        now = (dos.text_page(), dos.cursor())
        last[0], before = now, last[0]
        return now if now == before else None
    return dos.wait_for(still, what="%s (the screen and cursor the same in two looks in a row)" % what)


def run_command(dos, text, prompt, cursor):
    """Types a command at the prompt (the cursor after it, at `cursor`) and
    waits until it has run: the prompt again on a later row, the cursor after
    it (the older shell leaves a blank line between; on the last row the
    screen scrolls, the command's line above). Its keys reach the screen
    some time after they are sent: the old prompt is no sign."""
    type_line(dos, text)
    typed = prompt + text.lower().encode("ascii")

    def ready():
        page, at = dos.text_page(), dos.cursor()
        if at[1] != len(prompt) or page_row_text(page, at[0]).rstrip() != prompt:
            return None
        if at[0] > cursor[0] or (at[0] == ROWS - 1 and
                                 any(page_row_text(page, r).rstrip() == typed for r in range(at[0]))):
            return page, at
        return None
    return dos.wait_for(ready, what="the prompt %r again after %r" % (prompt, text))


def prompt_again(dos, prompt, cursor):
    """Types REM at the prompt and waits for the prompt after it: the prompt
    has run, so ROWKEEP sleeps again (the screen comes back before its image
    goes out to the store, and an Alt-A in between would reach the prompt as
    an ordinary key)."""
    return run_command(dos, "REM", prompt, cursor)


# --------------------------------------------------------------- the pop-up

HIGHLIGHT = 0x7E
TAGGED = 0x20
HELP_LINE = b"F1           - This screen"
MENU_LINE = b"1) Print to Epson "


def attr(page, row, col):
    return page[(row * COLS + col) * 2 + 1]


def row_attrs(page, row):
    return page[row * COLS * 2 + 1:(row + 1) * COLS * 2:2]


def shows(page, text):
    return any(text in page_row_text(page, r) for r in range(ROWS))


class Popup:
    """One pop-up over the page `before`, driven key by key.

    Each step waits until the screen shows its effect. The printer model
    keeps the channel's column and width, as the product must: a line of
    80 printable bytes gets an automatic line end at width 80 and none at
    150, bytes below 32 are not counted.
    """

    def __init__(self, dos, before, cursor, ignore=()):
        self.dos, self.before, self.cursor, self.ignore = dos, before, cursor, ignore
        self.row = 0
        self.tags = []              # (text, attribute of its first cell)
        self.first_cells = [attr(before, r, 0) for r in range(ROWS)]   # as the rows show now
        self.column, self.width = 0, 80
        self.printed = b""

    def open(self, again_after=None):
        """Alt-A, and the row cursor on row 1. With again_after (seconds),
        Alt-A again each time that long has gone by without it: a hot key
        that finds DOS busy for a long time lapses."""
        clock = self.dos.clock()
        while True:
            self.dos.send_key("alt-a")
            try:
                self.page = self.dos.wait_for_page(lambda p: attr(p, 0, 0) == HIGHLIGHT,
                                                   timeout=again_after,
                                                   what="the pop-up's row cursor on row 1")
                return self
            except AssertionError:
                if again_after is None or clock.expired(self.dos.timeout):
                    raise

    def _wait(self, condition, what):
        self.page = self.dos.wait_for_page(condition, what=what)

    def _row_cursor_on(self, row):
        return lambda p: attr(p, row, 0) == HIGHLIGHT

    def down(self, times=1):
        for _ in range(times):
            self.dos.send_key("down")
            self.row = min(self.row + 1, ROWS - 1)
            self._wait(self._row_cursor_on(self.row), "the row cursor on row %d" % (self.row + 1))

    def up(self):
        self.dos.send_key("up")
        self.row = max(self.row - 1, 0)
        self._wait(self._row_cursor_on(self.row), "the row cursor on row %d" % (self.row + 1))

    def tag(self):
        row = self.row
        self.tags.append((page_row_text(self.before, row), self.first_cells[row]))
        self.first_cells[row] = TAGGED
        self.dos.send_key("t")
        self.row = min(row + 1, ROWS - 1)
        self._wait(lambda p: row_attrs(p, row) == bytes([TAGGED]) * COLS and self._row_cursor_on(self.row)(p),
                   "row %d tagged" % (row + 1))

    def untag(self):
        row, text = self.row, page_row_text(self.before, self.row)
        index = next(i for i, (t, _) in enumerate(self.tags) if t == text)
        restore = self.tags.pop(index)[1]
        self.first_cells[row] = restore
        self.dos.send_key("u")
        self.row = min(row + 1, ROWS - 1)
        self._wait(lambda p: row_attrs(p, row) == bytes([restore]) * COLS and self._row_cursor_on(self.row)(p),
                   "row %d untagged" % (row + 1))

    def help(self):
        self.dos.send_key("f1")
        self._wait(lambda p: shows(p, HELP_LINE), "the help window")
        self.dos.send_key("spc")
        self._wait(lambda p: not shows(p, HELP_LINE) and self._row_cursor_on(self.row)(p),
                   "the help window closed")

    def _send(self, data, line):
        out = bytearray()
        if self.column + len(data) > self.width and len(data) <= self.width:
            out += b"\r\n"
            self.column = 0
        for byte in data:
            out.append(byte)
            if byte >= 32:
                self.column += 1
                if self.column == self.width:
                    out += b"\r\n"
                    self.column = 0
        if line:
            out += b"\r\n"
            self.column = 0
        self.printed += bytes(out)

    def print(self, option):
        self.dos.send_key("p")
        self._wait(lambda p: shows(p, MENU_LINE), "the print menu")
        if option == "2":
            self.width = 150
            self._send(b"\x0f", False)
        elif option == "4":
            self._send(b"\x1b&k2S", False)
            self.width = 150
        if option in "1234":
            for text, _ in self.tags:
                self._send(text, True)
        if option == "4":
            self._send(b"\x1bE", False)
        self.dos.send_key(option)
        self._wait(lambda p: not shows(p, MENU_LINE) and self._row_cursor_on(self.row)(p),
                   "the print menu closed")
        self.dos.wait_for(lambda: len(self.dos.lpt1()) >= len(self.printed),
                          what="%d bytes on LPT1" % len(self.printed))

    def saved(self):
        """What this pop-up appends to C:\\SAVED.TXT when it closes."""
        return b"".join(text + b"\r\n" for text, _ in self.tags)

    def close(self, key="e"):
        """Leaves with E (or X): the interrupted screen and cursor come back."""
        self.dos.send_key(key)
        expect_restored(self.dos, self.before, self.cursor, "after the pop-up closed with %s" % key,
                        self.ignore)


def masked(page, cells):
    """The page with the characters and attributes of `cells` ((row, col)) blanked."""
    out = bytearray(page)
    for row, col in cells:
        out[(row * COLS + col) * 2:(row * COLS + col) * 2 + 2] = b"\0\0"
    return bytes(out)


def expect_restored(dos, before, cursor, what, ignore=()):
    """Waits for the page `before` and checks it and the cursor exactly;
    the cells in `ignore` (a clock the program keeps up to date) excepted."""
    want = masked(before, ignore)
    try:
        page = dos.wait_for(lambda: (lambda p: p if masked(p, ignore) == want and dos.cursor() == cursor
                                     else None)(dos.text_page()),
                            what="the interrupted screen and cursor %s" % what)
    except AssertionError:
        page = dos.text_page()
        diff = format_page_diff(want, masked(page, ignore))
        raise AssertionError("the screen %s: %s; the cursor is at %s, expected %s\n%s"
                             % (what, diff or "as before", dos.cursor(), cursor, page_dump(page)))
    return page


def standard_popup(dos, before, cursor, control_row=None, ignore=(), restored=True):
    """Tag, untag, help, print (condensed, then plain at the width it left),
    and E; with control_row, that row (control codes and all) is tagged
    last, after the printing. Unless told not to (restored=False), it waits
    for the screen and cursor from before. Returns the Popup for its saved()
    and printed."""
    popup = Popup(dos, before, cursor, ignore).open()
    popup.down(2)
    popup.tag()
    popup.tag()
    popup.up()
    popup.untag()
    popup.help()
    popup.print("2")
    popup.print("1")
    if control_row is not None:
        popup.down(control_row - popup.row)
        popup.tag()
    if restored:
        popup.close()
    else:
        dos.send_key("e")
    return popup


# ------------------------------------- a foreground that checks itself

STATUS_ROW = 24


def wait_status(dos, head, what):
    """The page once row 25 starts with `head` and two looks in a row find
    the same page: the program writes the row while it is looked at."""
    last = [None]

    def steady(page):
        last[0], before = page, last[0]
        return page_row_text(page, STATUS_ROW).startswith(head) and page == before
    return dos.wait_for_page(steady, what="%s (row 25 starting %r, the page the same in two looks in a row)"
                             % (what, head))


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


def throttle_disk(dos, rate):
    """C: at `rate` bytes a second (0: at full speed)."""
    dos.qmp.command("block_set_io_throttle", device="ide0-hd0", bps=rate, bps_rd=0, bps_wr=0,
                    iops=0, iops_rd=0, iops_wr=0)


def quiet(popup, i):
    pass


def tag_one(popup, i):
    popup.down(1 + i % 3)
    popup.tag()


def help_window(popup, i):
    popup.help()


def tag_and_untag(popup, i):
    popup.tag()
    popup.tag()
    popup.up()
    popup.untag()


def print_tags(popup, i):
    popup.down(i % 4)
    popup.tag()
    popup.print("2" if i % 2 else "1")


# What the pop-ups do in turn: cheap ones, and every kind of work the
# program does while it holds the foreground's memory.
POPUP_WORK = [quiet, tag_one, help_window, tag_and_untag, print_tags]

def expect_file(dos, name, expected, what=None):
    """Waits until C:\\name holds exactly `expected` (None: no such file):
    DOS may write a closed file's directory entry a moment later."""
    try:
        dos.wait_for(lambda: dos.read_c(name) == expected, timeout=10,
                     what="C:\\%s with %s bytes" % (name, None if expected is None else len(expected)))
    except AssertionError:
        expect_bytes(expected, dos.read_c(name), what or "C:\\" + name)
        raise


def expect_lpt1(dos, expected):
    expect_bytes(expected, dos.lpt1(), "LPT1")


__all__ = ["PLAIN", "EMS", "OLD", "MODES", "INSTALLED", "BOCHS_PLAIN", "BOCHS_EMS", "BOCHS_OLD_EMS", "BOCHS_MODES",
           "BOCHS_INSTALLED", "Mode", "arguments", "machine", "free_memory",
           "wait_free", "in_dos_address", "keyrec_page", "wait_keyrec", "key_event", "type_line", "wait_prompt", "prompt_again", "wait_still",
           "Popup", "standard_popup", "expect_restored", "masked", "expect_file", "expect_lpt1",
           "KEYREC_CURSOR", "ALT_A", "page_dump", "shows", "attr",
           "image_symbol", "contract", "memory_blocks", "merged", "chain_text", "rowkeep_kernel", "hand_over_word", "running_place",
           "prompt_again", "STATUS_ROW", "wait_status", "wait_check", "wait_pattern", "throttle_disk", "vidmode_picture", "wait_vidmode", "POPUP_WORK"]
