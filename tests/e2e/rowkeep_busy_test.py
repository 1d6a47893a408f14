#!/usr/bin/env python3
"""ROWKEEP.COM resident on FreeDOS, with EMS and without: the busy rules of
its kernel and the DOS state it switches, one behaviour per check.

ROWKEEP is started from C: (its swap file is then C:\\MOLDEX.SWP, so that
B: can be write-protected), but where its swap file must be on B:; the
test programs (tests/programs/*.asm) run from B:.

- Alt-A waits while the machine is busy and opens once it is free. BUSYHOLD
  holds one condition, sees Alt-A come in itself (its own INT 09h, ahead
  of ROWKEEP's) and clears the condition a number of guest ticks later; it
  writes CLEARED on row 25 from its INT 08h while the condition still
  holds. The pop-up's first screen is the interrupted one, so it must show
  CLEARED: a pop-up that shows HOLDING woke too soon. The conditions: INT
  10h calls, INT 13h calls, print-screen (0050:0000 = 1), a hardware
  interrupt in service (IRQ 8, see busy_hold.asm), DOS between its entry
  or exit and InDOS (InDOS 0, DOS's data segment in DS; leaving, also on
  its own disk stack, where a wake-up's DOS calls would overwrite the
  interrupted frames), and DOS's critical-error prompt (creating a file on
  a write-protected B:, answered by BUSYHOLD), InDOS 1 (DOS waits for a
  key and BUSYHOLD works in its INT 28h: no idle call comes meanwhile) and
  InDOS 2 (from that INT 28h BUSYHOLD writes through DOS and, in the video
  call DOS makes for it, calls INT 28h itself: that idle call is not DOS's),
  and DOS calls ending while InDOS is 1 (BUSYHOLD raises it, as a call in
  progress that ROWKEEP's hook passed straight on would, EXEC's, and asks
  DOS for the PSP again and again: an end of call wakes only with InDOS 0).
  A prompt answered only after the key's 18 ticks: the key lapses with a
  beep (BUSYHOLD sees the speaker turned on at the 19th tick after the key,
  exactly), nothing opens, and the next Alt-A opens as usual.
- A write to a write-protected floppy still fails for the program: INT 13h
  hands back its carry flag and error code through ROWKEEP's hook, and a
  DOS write reaches the program's critical-error handler and fails.
- DOSSTATE's PSP, DTA and extended error are the same after a pop-up that
  writes C:\\SAVED.TXT as before it.
- A critical error while ROWKEEP wakes (its swap file on a floppy write-
  protected after the start) fails the DOS call with no prompt: nothing
  opens, the program goes on as it was, and Alt-A opens once the floppy
  can be written again.
- Ctrl-Break and Ctrl-C in the pop-up are ignored: the pop-up goes on, the
  program under it is not broken off (DOSSTATE asks DOS for a Ctrl-C check
  on every pass) and its own INT 1Bh never sees them, the batch and the
  prompt go on.
- A Ctrl-Break in the pop-up leaves no mark for DOS: the BIOS sets its
  break flag (0040:0071 bit 7) before it calls INT 1Bh, and the flag is
  clear again once the pop-up has closed, at the prompt and over EDIT
  (which DOS would break off at its next call, "^C"). EDIT goes on and
  takes keys, and once it has ended the prompt runs the next command.
"""

import os
import re

from checks import run_checks
from guest import expect_file
from harness.pages import page_row_text
from machines import MODES, arguments, machine
from popup_driver import HIGHLIGHT, attr, expect_restored, Popup, shows
from probes import STATUS_ROW, status_text as status
from prompt import run_command, wait_edit, wait_prompt


args = arguments()
PROGRAMS = ["BUSYHOLD.COM", "DOSSTATE.COM", "DISKERR.COM"]
START = ["C:", "B:ROWKEEP"]


def busy_machine(mode, autorun, start=START):
    files = {name: os.path.join(args.dos, name) for name in PROGRAMS}
    return machine(args, mode, start + autorun, files=files, c_files={})


def popup_open(page):
    return attr(page, 0, 0) == HIGHLIGHT


_STATUS = re.compile(r"BUSYHOLD (\w) (HOLDING|CLEARED)(?: KEY ([0-9A-F]{4}))?(?: AFTER ([0-9A-F]{4}))?"
                     r"(?: BEEP ([0-9A-F]{4}))?$")


def parse_status(page):
    """(state, tick of the key, ticks from key to clearing, tick of a beep)
    from row 25."""
    text = status(page)
    m = _STATUS.match(re.sub(r" +", " ", text[:56]).strip())
    if not m:
        return None
    return (m.group(2),) + tuple(g and int(g, 16) for g in m.groups()[2:])


def counter(dos):
    """BUSYHOLD's tick counter as its main loop shows it (None until it does)."""
    text = status(dos.text_page())[72:76]
    return int(text, 16) if re.fullmatch(r"[0-9A-F]{4}", text) else None


def close_popup(dos):
    dos.send_key("e")
    dos.wait_for_page(lambda p: not popup_open(p), what="the pop-up closed")


def end_busyhold(dos):
    dos.send_key("esc")
    dos.wait_for_text("BUSYHOLD DONE")
    wait_prompt(dos, b"C:\\>")


# ------------------------------------------------- Alt-A waits, then opens

def wait_then_open(dos, mode, what):
    """Alt-A while BUSYHOLD holds its condition: the pop-up must open, and
    only once BUSYHOLD has cleared it."""
    dos.send_key("alt-a")
    page = dos.wait_for_page(popup_open, what="the pop-up after %s cleared" % what)
    found = parse_status(page)
    if found is None or found[0] != "CLEARED" or found[1] is None:
        raise AssertionError("the pop-up opened while %s still held: row 25 under it reads %r"
                             % (what, status(page)))
    if found[3] is not None:
        raise AssertionError("the speaker beeped before the pop-up opened: row 25 %r" % status(page))
    print("  %s, %s: Alt-A waited %d ticks, then opened" % (mode, what, found[2]), flush=True)
    close_popup(dos)
    # BUSYHOLD may write CLEARED over the pop-up a moment after a wake-up
    # that came too soon; the screen put back at the close is the one the
    # wake-up found.
    last = [None]

    def steady(page):
        last[0], before = page, last[0]
        return not popup_open(page) and page == before
    page = dos.wait_for_page(steady, what="the pop-up closed (the page the same in two looks in a row)")
    found = parse_status(page)
    if found is None or found[0] != "CLEARED":
        raise AssertionError("the pop-up woke while %s still held: the screen put back after it reads %r"
                             % (what, status(page)))


BUSY_CASES = [
    # letter, what it holds
    ("V", "INT 10h calls"),
    ("D", "INT 13h calls"),
    ("P", "print-screen"),
    ("I", "IRQ 8 in service"),
    ("S", "DOS leaving a call on its own stack"),
    ("N", "DOS entering a call"),
    ("K", "InDOS 1 while a program works in DOS's idle call"),
    ("T", "InDOS 2 with INT 28h called from two DOS calls deep"),
    ("R", "DOS calls ending while InDOS is 1"),
]


def busy_condition(mode, letter, what):
    def check():
        with busy_machine(mode, ["B:BUSYHOLD %s 8" % letter]) as dos:
            dos.wait_for_page(lambda p: (parse_status(p) or ("",))[0] == "HOLDING",
                              what="BUSYHOLD holding %s" % what)
            wait_then_open(dos, mode, what)
            end_busyhold(dos)
    return check


def critical_error_prompt(dos):
    dos.wait_for_text("Press any key")
    dos.write_protect_b()
    dos.send_key("spc")
    return dos.wait_for_page(lambda p: shows(p, b"(F)ail?") and "HOLDING" in status(p),
                             what="DOS's critical-error prompt")


def critical_error(mode):
    def check():
        with busy_machine(mode, ["PAUSE", "B:BUSYHOLD E 8"]) as dos:
            critical_error_prompt(dos)
            wait_then_open(dos, mode, "the critical-error prompt")
            page = dos.wait_for_page(lambda p: "RESULT" in page_row_text(p, STATUS_ROW - 1).decode("cp437"),
                                     what="the failed create's result")
            result = page_row_text(page, STATUS_ROW - 1).decode("cp437").strip()
            if result == "RESULT 0000":
                raise AssertionError("creating a file on the write-protected B: succeeded")
            end_busyhold(dos)
    return check


def critical_error_lapse(mode):
    """The prompt answered 30 ticks after Alt-A: the key has lapsed by then
    (18 ticks), nothing opens afterwards, and a new Alt-A opens."""
    def check():
        with busy_machine(mode, ["PAUSE", "B:BUSYHOLD E 30"]) as dos:
            critical_error_prompt(dos)
            dos.send_key("alt-a")
            page = dos.wait_for_page(lambda p: popup_open(p) or (lambda s: s and s[0] == "CLEARED")(parse_status(p)),
                                     what="the prompt answered")
            if popup_open(page):
                raise AssertionError("the pop-up opened over the prompt: row 25 %r" % status(page))
            start = dos.wait_for(lambda: counter(dos), what="BUSYHOLD's tick counter")
            # Nothing may open in the next 40 guest ticks (the key's 18 are long gone).
            def forty_ticks_closed():
                if popup_open(dos.text_page()):
                    raise AssertionError("a lapsed Alt-A opened the pop-up later")
                now = counter(dos)
                return now if now is not None and now >= start + 40 else None
            now = dos.wait_for(forty_ticks_closed, what="BUSYHOLD's tick counter 40 on from %d" % start)
            _, key, after, beep = parse_status(dos.text_page())
            # ROWKEEP's INT 08h lapses the key on its 18th tick and sets the
            # beep going; the speaker comes on at its next tick (a sign plays
            # tick by tick from the one after it starts), and BUSYHOLD's INT
            # 08h, which runs first, sees it on at the tick after that: the 20th.
            if beep is None:
                raise AssertionError("no low beep when the key lapsed: row 25 %r" % status(dos.text_page()))
            if beep - key != 20:
                raise AssertionError("the key lapsed with a beep seen %d ticks after it, expected 20 (a wait of "
                                     "18 ticks): row 25 %r" % (beep - key, status(dos.text_page())))
            print("  %s: the key lapsed over a prompt of %d ticks with a beep at its tick %d; "
                  "nothing opened in the %d ticks after" % (mode, after, beep - key, now - start), flush=True)
            dos.send_key("alt-a")
            dos.wait_for_page(popup_open, what="the pop-up on the next Alt-A")
            close_popup(dos)
            end_busyhold(dos)
    return check


# --------------------------------------------- a disk error reaches the program

_DISK_REPORT = re.compile(rb"INT13 CF=(\d) AH=([0-9A-F]{2})")
_DOS_REPORT = re.compile(rb"DOS CF=(\d) AX=([0-9A-F]{4}) INT24=(\d)")


def disk_error(mode):
    def check():
        with busy_machine(mode, ["PAUSE", "B:DISKERR"]) as dos:
            dos.wait_for_text("Press any key")
            dos.write_protect_b()
            dos.send_key("spc")
            screen = lambda p: b"\n".join(page_row_text(p, r) for r in range(25))
            page = dos.wait_for_page(lambda p: _DOS_REPORT.search(screen(p)), what="DISKERR's two results")
            disk, via_dos = _DISK_REPORT.search(screen(page)), _DOS_REPORT.search(screen(page))
            if not disk or disk.group(1) != b"1" or disk.group(2) != b"03":
                raise AssertionError("INT 13h write to the write-protected B:: %r (expected CF=1 AH=03)"
                                     % (disk and disk.group(0)))
            if not via_dos or via_dos.group(1) != b"1" or via_dos.group(3) == b"0":
                raise AssertionError("DOS write to the write-protected B:: %r (expected CF=1 and "
                                     "the critical-error handler called)" % (via_dos and via_dos.group(0)))
            wait_prompt(dos, b"C:\\>")
    return check


# ------------------------------------------------------- the DOS state

_STATE = re.compile(r"CS=([0-9A-F]{4}) PSP=([0-9A-F]{4})/([0-9A-F]{4}) DTA=([0-9A-F]{4}):([0-9A-F]{4}) "
                    r"ERR=([0-9A-F]{4}) ([0-9A-F]{4}) ([0-9A-F]{2}) PASS ([0-9A-F]{4}) BRK=([0-9A-F]{2})")


def dos_state(page):
    """(CS, PSP by 51h and 62h, DTA, extended error, Ctrl-Breaks DOSSTATE's
    own INT 1Bh saw) and its pass count."""
    m = _STATE.match(status(page))
    return m and (m.groups()[:8] + m.groups()[9:], int(m.group(9), 16))


def wait_passes(dos, after, more=2):
    """The state once DOSSTATE has shown `more` passes past `after`."""
    return dos.wait_for(lambda: (lambda s: s if s and s[1] >= after + more else None)(dos_state(dos.text_page())),
                        what="DOSSTATE's passes past %d" % after)


def state_kept(mode):
    def check():
        with busy_machine(mode, ["B:DOSSTATE"]) as dos:
            before, passes = wait_passes(dos, 0)
            cs, psp, psp2, dta_seg, dta_off, error, class_action, locus, breaks = before
            expected = (cs, cs, cs, cs, "0400", "0003", "00")
            if (cs, psp, psp2, dta_seg, dta_off, error, breaks) != expected:
                raise AssertionError("DOSSTATE before the pop-up: %r" % status(dos.text_page()))
            dos.send_key("alt-a")
            page = dos.wait_for_page(popup_open, what="the pop-up")
            dos.send_key("t")       # row 1 tagged: C:\SAVED.TXT is written at the close
            dos.wait_for_page(lambda p: attr(p, 1, 0) == HIGHLIGHT, what="row 1 tagged")
            close_popup(dos)
            expect_file(dos, "SAVED.TXT", page_row_text(page, 0) + b"\r\n")
            after, _ = wait_passes(dos, dos_state(dos.text_page())[1])
            if after != before:
                raise AssertionError("DOSSTATE's state before the pop-up %r, after it %r" % (before, after))
            dos.send_key("esc")
            dos.wait_for_text("DOSSTATE DONE")
            wait_prompt(dos, b"C:\\>")
    return check


BREAK_KEYS = [
    # QEMU key, what it is
    ("ctrl-pause", "Ctrl-Break"),
    ("ctrl-c", "Ctrl-C"),
]


def break_ignored(mode, key, name):
    def check():
        with busy_machine(mode, ["B:DOSSTATE", "echo BATCH GOES ON"]) as dos:
            before, passes = wait_passes(dos, 0)
            dos.send_key("alt-a")
            page = dos.wait_for_page(popup_open, what="the pop-up")
            dos.send_key(key)
            dos.send_key(key)
            dos.send_key("down")    # the pop-up goes on
            dos.wait_for_page(lambda p: attr(p, 1, 0) == HIGHLIGHT and not attr(p, 0, 0) == HIGHLIGHT,
                              what="the row cursor on row 2 after %s" % name)
            dos.send_key("t")
            dos.wait_for_page(lambda p: attr(p, 2, 0) == HIGHLIGHT, what="row 2 tagged")
            close_popup(dos)
            expect_file(dos, "SAVED.TXT", page_row_text(page, 1) + b"\r\n")
            after, _ = wait_passes(dos, dos_state(dos.text_page())[1], more=4)
            if after[-1] != "00":
                raise AssertionError("%s in the pop-up reached DOSSTATE's own INT 1Bh (%s calls)"
                                     % (name, after[-1]))
            if after != before:
                raise AssertionError("DOSSTATE's state before the pop-up %r, after it %r" % (before, after))
            if shows(dos.text_page(), b"^C"):
                raise AssertionError("%s in the pop-up reached DOS:\n%s" % (name, dos.screen_text()))
            dos.send_key("esc")
            dos.wait_for_text("DOSSTATE DONE")
            page, _ = wait_prompt(dos, b"C:\\>")
            if not shows(page, b"BATCH GOES ON") or shows(page, b"^C") or shows(page, b"Terminate"):
                raise AssertionError("after %s in the pop-up the batch did not go on:\n%s"
                                     % (name, dos.screen_text()))
    return check


BREAK_FLAG = 0x471


def break_marked(dos):
    return dos.read_memory(BREAK_FLAG, 1)[0] & 0x80 != 0


def break_in_popup(popup, what):
    """Ctrl-Break in the open pop-up: the BIOS marks it, the pop-up goes on."""
    popup.dos.send_key("ctrl-pause")
    popup.dos.wait_for(lambda: break_marked(popup.dos), what="the BIOS's break flag set by Ctrl-Break %s" % what)
    popup.down()


def echoed(page, text):
    """A row that is exactly `text`: what ECHO wrote (the shell types
    commands in lower case)."""
    return any(page_row_text(page, r).rstrip() == text for r in range(25))


def expect_no_mark(dos, what):
    if break_marked(dos):
        raise AssertionError("the BIOS's break flag is still set after the pop-up closed %s" % what)


NOTE = b"".join(b"Line %d of the note\r\n" % i for i in range(1, 11))


def break_leaves_no_mark(mode):
    """Over EDIT first, then at the prompt: once EDIT has run, a mark left
    for DOS makes FreeDOS's shell hang at the prompt."""
    def check():
        with machine(args, mode, ["ROWKEEP", "EDIT C:\\NOTE.TXT"], c_files={"NOTE.TXT": NOTE}) as dos:
            page, cursor, ignore = wait_edit(dos, b"NOTE.TXT", b"Line 10 of the note")
            popup = Popup(dos, page, cursor, ignore=ignore).open()
            break_in_popup(popup, "over EDIT")
            dos.send_key("e")
            dos.wait_for_page(lambda p: not popup_open(p), what="the pop-up over EDIT closed")
            dos.send_key("esc")         # EDIT's menu bar, opened by the lone Alt
            expect_restored(dos, page, cursor, "over EDIT", ignore)
            expect_no_mark(dos, "over EDIT")
            dos.send_key("down")        # EDIT goes on: its cursor a line down
            dos.wait_for(lambda: dos.cursor() == (cursor[0] + 1, cursor[1]), what="EDIT's cursor a line down")
            dos.send_key("alt-x")
            page, cursor = wait_prompt(dos)
            if shows(page, b"^C"):
                raise AssertionError("EDIT was broken off:\n%s" % dos.screen_text())
            expect_file(dos, "NOTE.TXT", NOTE, "C:\\NOTE.TXT unchanged")

            popup = Popup(dos, page, cursor).open()
            break_in_popup(popup, "at the prompt")
            popup.close()
            expect_no_mark(dos, "at the prompt")
            page, cursor = run_command(dos, "ECHO AT THE PROMPT", b"B:\\>", cursor)
            if not echoed(page, b"at the prompt") or shows(page, b"^C"):
                raise AssertionError("the prompt after the pop-up:\n%s" % dos.screen_text())
    return check


def critical_error_while_waking(mode):
    """The swap file on B:, write-protected after the start: waking, the
    kernel writes the frozen program's bytes there, and DOS reports a
    critical error. Ours fails the call (no prompt), the pop-up does not
    open, the program goes on with its DOS state as it was; once B: can be
    written again, Alt-A opens."""
    def check():
        with busy_machine(mode, ["PAUSE", "DOSSTATE"], start=["ROWKEEP"]) as dos:
            dos.wait_for_text("Press any key")
            dos.write_protect_b()
            dos.send_key("spc")
            before, passes = wait_passes(dos, 0)
            dos.send_key("alt-a")
            # Each pass is a tick: well past the key's 18.
            after, _ = wait_passes(dos, passes, more=40)
            page = dos.text_page()
            if shows(page, b"(F)ail?") or popup_open(page):
                raise AssertionError("Alt-A with the swap file's drive write-protected:\n%s" % dos.screen_text())
            if after != before:
                raise AssertionError("DOSSTATE's state before the failed wake-up %r, after it %r" % (before, after))
            dos.write_protect_b(False)
            dos.send_key("alt-a")
            dos.wait_for_page(popup_open, what="the pop-up once B: can be written")
            close_popup(dos)
            after, _ = wait_passes(dos, dos_state(dos.text_page())[1])
            if after != before:
                raise AssertionError("DOSSTATE's state before the pop-up %r, after it %r" % (before, after))
    return check


checks = []
for mode in MODES:
    checks += [("Alt-A waits for %s on %s" % (what, mode), busy_condition(mode, letter, what))
               for letter, what in BUSY_CASES]
    checks += [("Alt-A waits for the critical-error prompt on %s" % mode, critical_error(mode)),
               ("Alt-A lapses over a long critical-error prompt on %s" % mode, critical_error_lapse(mode)),
               ("a write-protected floppy fails the program's writes on %s" % mode, disk_error(mode)),
               ("PSP, DTA and extended error kept over a pop-up on %s" % mode, state_kept(mode))]
    checks += [("%s ignored in the pop-up on %s" % (name, mode), break_ignored(mode, key, name))
               for key, name in BREAK_KEYS]
    checks += [("a Ctrl-Break the pop-up ignored leaves no mark, at the prompt and over EDIT, on %s" % mode,
                break_leaves_no_mark(mode))]
# With EMS or XMS the store is not on a disk.
checks += [("a critical error while waking is failed, not asked, on %s" % mode, critical_error_while_waking(mode))
           for mode in MODES if mode.store == "swap file"]
run_checks(checks, parallel=10)
