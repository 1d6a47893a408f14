"""Typing at the DOS prompt and waiting for what a command does. Rows and
columns are 0-based here, as in the harness."""

import re

from harness.pages import ROWS, page_row_text

# The characters a command line holds that are no key's own name in QEMU's
# sendkey (Bochs takes the same names).
_KEY_NAMES = {" ": "spc", ".": "dot", "\\": "backslash", ":": "shift-semicolon", ">": "shift-dot",
              "/": "slash", "-": "minus", "?": "shift-slash", "|": "shift-backslash", "$": "shift-4"}


def type_line(dos, text):
    """Types a command at the DOS prompt and Enter."""
    for char in text:
        dos.send_key(_KEY_NAMES.get(char, char.lower()))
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


PAUSE_TEXT = b"Press any key to continue . . ."


def wait_pause(dos, condition=lambda page, row: True, what="PAUSE's prompt"):
    """Waits for PAUSE's prompt whole on the cursor's row, the cursor after
    it, and condition(page, row); returns that page and the cursor. DOS
    writes the prompt a character at a time: a page read before its last
    dot is not the page PAUSE waits over."""
    def ready():
        page, (row, col) = dos.text_page(), dos.cursor()
        if page_row_text(page, row).rstrip() == PAUSE_TEXT and col == len(PAUSE_TEXT) and condition(page, row):
            return page, (row, col)
        return None
    return dos.wait_for(ready, what="%s, the cursor after it" % what)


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


def wait_edit(dos, name, last_line):
    """FreeDOS's EDIT with the file `name` drawn whole (its window with the
    text down to `last_line`, the frame's last row, which EDIT draws after
    the text, and the status line), the cursor on the text's first
    character. Returns the page, the cursor and the cells of the clock on
    the status line, which EDIT keeps up to date, for a comparison to leave
    out."""
    def drawn(page):
        bottom = page_row_text(page, 23)
        return (all(any(t in page_row_text(page, r) for r in range(ROWS))
                    for t in (name, b"Line 1 of the note", last_line, b"Col:"))
                and bottom[1] == 0xC0 and bottom[78] == 0xD9)
    dos.wait_for(lambda: drawn(dos.text_page()) and dos.cursor() == (3, 2), what="EDIT with %s" % name.decode())
    page, cursor = wait_still(dos, "EDIT with %s" % name.decode())
    # The time of day: one hour digit before 10:00.
    clock = re.search(rb"\d{1,2}:\d\d:\d\d", page_row_text(page, 24))
    if not clock:
        raise AssertionError("no clock on EDIT's status line: %r" % page_row_text(page, 24))
    return page, cursor, [(24, c) for c in range(clock.start(), clock.end())]
