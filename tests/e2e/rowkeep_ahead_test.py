#!/usr/bin/env python3
"""What the user sees and types with ROWKEEP.COM resident: keys typed ahead
stay the program's, and the pop-up works on the text page that is shown.

- Keys typed ahead: AHEAD reads no key until the BIOS keyboard buffer holds
  four. Three typed while it is busy (pop-up commands among them: "t e x"
  would tag row 1 and close the pop-up, "q w z" are ignored keys), then
  Alt-A: the pop-up opens and reads none of them (its row cursor on row 1,
  nothing tagged); E puts the screen and cursor back; one key more, and
  AHEAD gets all four in their order. C:\\SAVED.TXT, which holds a line of
  before, is as it was. On QEMU and Bochs, with EMS and without, and on
  DOSBox (through AHEAD's output in a file and the pop-up's C:\\SAVED.TXT,
  its memory out of reach).
- Page 1 shown (FLIP 3 in colour, FLIP 7 in monochrome): the pop-up's row
  cursor, a tag, the help window and the print menu on page 1, where the
  user sees them; page 0 and its cursor untouched all along; after E page
  1 and its cursor exactly as before; the row saved is page 1's; FLIP goes
  on with its keys. At the prompt after it, on page 0, a pop-up as ever.

Rows and columns are 0-based here, as in the harness. --only text runs
only the checks whose names hold it."""

import os
import re
import shutil
import tempfile

from checks import expect_bytes, run_checks
from guest import expect_file
from harness.dosbox import DosBoxMachine
from harness.pages import PAGE_SIZE, ROWS, page_row_text
from machines import BOCHS_EMS, BOCHS_PLAIN, MODES, arguments, machine
from popup_driver import TAGGED, attr, Popup
from probes import KEYREC_CURSOR, wait_keyrec
from prompt import wait_prompt, wait_still

args = arguments()

# The BIOS codes of the keys typed, by QEMU's names.
CODES = {"t": 0x1474, "e": 0x1265, "x": 0x2D78, "q": 0x1071, "w": 0x1177, "z": 0x2C7A,
         "y": 0x1579}
TYPED = [["t", "e", "x"], ["q", "w", "z"]]
WANTED = 4              # AHEAD reads no key until the buffer holds this many
ONE_MORE = "y"
EARLIER = b"A line saved before".ljust(80) + b"\r\n"


def waiting(count):
    return b"AHEAD WAITING %02X" % count


def keys_line(keys):
    """AHEAD's line for the keys it got."""
    return b"KEYS" + b"".join(b" %04X" % CODES[k] for k in keys)


_KEYS_LINE = re.compile(rb"KEYS( [0-9A-F]{4}){%d}" % WANTED)


def wait_got(dos, keys):
    """Waits for AHEAD's line of the keys it got; they must be `keys`."""
    def line():
        rows = [page_row_text(dos.text_page(), r) for r in range(ROWS)]
        return next((m.group(0) for m in map(_KEYS_LINE.search, rows) if m), None)
    found = dos.wait_for(line, what="AHEAD's line of the keys it got")
    want = keys_line(keys)
    if found != want:
        raise AssertionError("AHEAD got %r, expected %r" % (found.decode(), want.decode()))


# ------------------------------------------------ keys typed ahead, FreeDOS

SLOW_DISK = 256         # bytes per second: saving a line takes seconds


def buffered_keys(dos):
    """The BIOS keyboard buffer's keys, head to tail."""
    bda = dos.read_memory(0x400, 0x100)
    word = lambda at: int.from_bytes(bda[at:at + 2], "little")
    head, tail, start, end = word(0x1A), word(0x1C), word(0x80), word(0x82)
    keys = []
    while head != tail and len(keys) < 64:
        keys.append(word(head))
        head = start if head + 2 == end else head + 2
    return keys


def typed_ahead(mode, typed, while_saving=False):
    """With while_saving, a row is tagged and the key after E comes while
    the pop-up still saves it to a C: slowed down: that key waits in the
    buffer before the typed keys go back, which go ahead of it."""
    def check():
        with machine(args, mode, ["ROWKEEP", "AHEAD", "echo AHEAD DONE"],
                     files={"AHEAD.COM": os.path.join(args.dos, "AHEAD.COM")},
                     c_files={"SAVED.TXT": EARLIER}) as dos:
            dos.wait_for_text(waiting(0))
            for key in typed:
                dos.send_key(key)
            dos.wait_for_text(waiting(len(typed)))
            before, cursor = wait_still(dos, "AHEAD with %d keys waiting" % len(typed))
            # The viewer reads none of AHEAD's keys, only its own.
            popup = Popup(dos, before, cursor).open()
            if not while_saving:
                popup.down()
                popup.up()
                popup.close()
                dos.send_key(ONE_MORE)
            else:
                popup.tag()
                dos.throttle(SLOW_DISK)
                dos.send_key("e")
                dos.send_key(ONE_MORE)
                # In the buffer, then the pop-up still there: the key came
                # before the typed ones went back, which follows the screen.
                alone = [CODES[ONE_MORE]]
                dos.wait_for(lambda: buffered_keys(dos) == alone or attr(dos.text_page(), 0, 1) != TAGGED,
                             what="the key after E in the BIOS keyboard buffer")
                if attr(dos.text_page(), 0, 1) != TAGGED:
                    raise AssertionError("the pop-up had closed before the key after E was in the buffer: "
                                         "saving was too fast to show where that key goes")
                dos.throttle(0)
            wait_got(dos, typed + [ONE_MORE])
            dos.wait_for_text("AHEAD DONE")
            expect_file(dos, "SAVED.TXT", EARLIER + popup.saved())
    return check


# ------------------------------------------------- keys typed ahead, DOSBox

def typed_ahead_dosbox(ems, typed):
    """DOSBox's memory is out of reach: AHEAD's keys come through its output
    in C:\\AHEAD.TXT, and the pop-up is seen through C:\\SAVED.TXT, which it
    creates (empty) before it reads a key, and writes only for a tag."""
    def check():
        folder = tempfile.mkdtemp(prefix="rowkeep-dosbox-")
        try:
            for name in ("ROWKEEP.COM", "AHEAD.COM"):
                shutil.copy(os.path.join(args.dos, name), os.path.join(folder, name))
            autoexec = ["ROWKEEP", "ECHO ready>AHEADGO.TXT", "AHEAD >AHEAD.TXT"]
            with DosBoxMachine(folder, autoexec=autoexec, ems=ems) as box:
                box.wait_for_file("AHEADGO.TXT")
                box.send_keys(typed)
                box.send_key("alt+a")
                box.wait_for_file("SAVED.TXT", size=0)
                box.send_keys(["Down", "Up", "e", ONE_MORE])
                line = keys_line(typed + [ONE_MORE]) + b"\r\n"
                expect_bytes(line, box.wait_for_file("AHEAD.TXT", size=len(line)), "C:\\AHEAD.TXT")
                box.wait_for_exit()
                expect_bytes(b"", box.read_c("SAVED.TXT"), "C:\\SAVED.TXT")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    return check


# ------------------------------------------------------------ page 1 shown

# The adapter's memory by text mode, and the BIOS data it keeps of pages.
ADAPTER = {3: 0xB8000, 7: 0xB0000}
PAGE_BYTES = 4096
ACTIVE_PAGE, PAGE_START, CURSORS = 0x462, 0x44E, 0x450
FLIP_PAGE0_CURSOR = (5, 10)


def own_page():
    """FLIP's page 0: cell i is character i * 3 + 1, attribute i * 7 + 2."""
    return bytes(b for i in range(2000) for b in ((i * 3 + 1) & 0xFF, (i * 7 + 2) & 0xFF))


def page_one(pc, mode):
    def check():
        with machine(args, pc, ["ROWKEEP", "FLIP %d" % mode, "echo FLIP DONE"],
                     files={"FLIP.COM": os.path.join(args.dos, "FLIP.COM")}) as dos:
            page0, page1 = ADAPTER[mode], ADAPTER[mode] + PAGE_BYTES

            def cursor(page):
                column, row = dos.read_memory(CURSORS + 2 * page, 2)
                return row, column

            def hidden_untouched(what):
                if dos.read_memory(page0, PAGE_SIZE) != own_page() or cursor(0) != FLIP_PAGE0_CURSOR:
                    raise AssertionError("page 0 or its cursor changed %s: cursor %s" % (what, cursor(0)))

            # The harness's looks at the screen look at page 1 from here on.
            dos.text_page = lambda: dos.read_memory(page1, PAGE_SIZE)
            dos.cursor = lambda: cursor(1)
            before = wait_keyrec(dos)

            def shown():
                return dos.read_memory(ACTIVE_PAGE, 1)[0], int.from_bytes(dos.read_memory(PAGE_START, 2), "little")
            # FLIP paints page 1 before it shows it.
            try:
                dos.wait_for(lambda: shown() == (1, PAGE_BYTES), what="FLIP showing page 1")
            except AssertionError:
                raise AssertionError("FLIP shows page %d from offset %04Xh" % shown()) from None
            hidden_untouched("before the pop-up")
            popup = Popup(dos, before, KEYREC_CURSOR).open()
            hidden_untouched("with the pop-up open")
            popup.down(3)
            popup.tag()
            popup.help()
            popup.print("5")
            hidden_untouched("after the tag, the help window and the print menu")
            popup.close()
            hidden_untouched("after the pop-up")
            expect_file(dos, "SAVED.TXT", popup.saved())
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
            dos.send_key("esc")
            del dos.text_page, dos.cursor
            dos.wait_for_text("FLIP DONE")
            page, at = wait_prompt(dos)
            Popup(dos, page, at).open().close()
    return check


checks = []
for m in MODES + [BOCHS_PLAIN, BOCHS_EMS]:
    checks += [("typed ahead %s, on %s" % (" ".join(keys), m), typed_ahead(m, keys)) for keys in TYPED]
checks += [("typed ahead %s, one more key while the pop-up saves, on %s" % (" ".join(TYPED[0]), m),
            typed_ahead(m, TYPED[0], while_saving=True)) for m in MODES]
checks += [("typed ahead %s, on DOSBox %s EMS" % (" ".join(keys), "with" if ems else "without"),
            typed_ahead_dosbox(ems, keys)) for ems in (True, False) for keys in TYPED]
for m in MODES + [BOCHS_PLAIN]:
    checks += [("page 1 shown in text mode %d on %s" % (mode, m), page_one(m, mode)) for mode in (3, 7)]

run_checks(checks, parallel=8)
