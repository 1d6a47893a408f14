"""The pop-up driven key by key, as a user drives it, with what it must
leave: the tagged lines for C:\\SAVED.TXT, the bytes for LPT1, the
interrupted screen and cursor back. Rows and columns are 0-based here, as
in the harness."""

from figures import contract
from harness.pages import COLS, ROWS, format_page_diff, page_dump, page_row_text
from probes import wait_check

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

    def _move(self, key, row):
        self.dos.send_key(key)
        self.row = max(0, min(row, ROWS - 1))
        self._wait(self._row_cursor_on(self.row), "the row cursor on row %d" % (self.row + 1))

    def down(self, times=1):
        for _ in range(times):
            self._move("down", self.row + 1)

    def up(self):
        self._move("up", self.row - 1)

    def _colour_row(self, key, attribute, what):
        """T or U: the row in one colour, the row cursor on the next."""
        row = self.row
        self.first_cells[row] = attribute
        self.dos.send_key(key)
        self.row = min(row + 1, ROWS - 1)
        self._wait(lambda p: row_attrs(p, row) == bytes([attribute]) * COLS and self._row_cursor_on(self.row)(p),
                   "row %d %s" % (row + 1, what))

    def tag(self):
        self.tags.append((page_row_text(self.before, self.row), self.first_cells[self.row]))
        self._colour_row("t", TAGGED, "tagged")

    def untag(self):
        text = page_row_text(self.before, self.row)
        index = next(i for i, (t, _) in enumerate(self.tags) if t == text)
        self._colour_row("u", self.tags.pop(index)[1], "untagged")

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


# What the pop-ups do in turn (POPUP_WORK): cheap ones, and every kind of
# work the program does while it holds the foreground's memory.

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


POPUP_WORK = [quiet, tag_one, help_window, tag_and_untag, print_tags]


def expect_alt_a_dropped(dos, page, cursor, ticks=None, whose="the BIOS's"):
    """Alt-A where nothing is safe to take: the kernel drops it; the program
    never sees it and its screen and cursor never change. Twice the longest
    an Alt-A may wait for a safe moment (KernelPendingTicks) is watched,
    counted in ticks() (the BIOS's count, or a program's own): the key may
    reach the guest after the first look."""
    ticks = ticks or dos.guest_ticks
    pending = contract("KernelPendingTicks")
    dos.send_key("alt-a")
    start = ticks()

    def waited():
        now, at = dos.text_page(), dos.cursor()
        if now != page or at != cursor:
            raise AssertionError("the screen changed after a refused Alt-A: %s; the cursor at %s, expected %s\n%s"
                                 % (format_page_diff(page, now) or "as before", at, cursor, page_dump(now)))
        return (ticks() - start) & 0xFFFFFFFF > 2 * pending
    dos.wait_for(waited, what="%d ticks of %s after a refused Alt-A" % (2 * pending, whose))


def checked_popups(dos, page, cursor, count, head=b"CHECKS ", first=0, during=None, closed=None):
    """`count` pop-ups over a program that checks its memory at each key
    (PATTERN, CLOCK1C, EMSHOLD: "CHECKS 001 OK" on row 25, after `head`):
    pop-up i does POPUP_WORK's work in turn from `first`, after during(popup,
    i) where given; closed(i) runs once it has closed, then a space has the
    program check itself. Returns the page of the last check, and what the
    pop-ups saved and printed."""
    saved = printed = b""
    for i in range(count):
        popup = Popup(dos, page, cursor).open()
        if during:
            during(popup, i)
        POPUP_WORK[(first + i) % len(POPUP_WORK)](popup, i)
        popup.close()
        if closed:
            closed(i)
        saved += popup.saved()
        printed += popup.printed
        dos.send_key("spc")
        page = wait_check(dos, i + 1, head)
    return page, saved, printed
