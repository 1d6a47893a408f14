#!/usr/bin/env python3
"""ROWKEEP.COM resident on FreeDOS, with EMS and without: Alt-A wakes at the
end of a DOS call, never inside one.

- Nested calls: DOSNEST /R, loaded before ROWKEEP, handles each INT 21h
  AH=2Ah by calling INT 21h AH=47h itself into a buffer it first marks
  FFh, with interrupts off and byte 0040:00F0 set to 1 around that nested
  call (see dos_nest.asm); DOSNEST in the foreground makes AH=2Ah calls
  without end. Alt-A, pressed again and again, opens the pop-up every time
  within its 18 ticks, and never at the end of the nested call, where
  DOSNEST's handler goes on with interrupts off and the outer call is
  still in progress: a pop-up open while the byte is 1 must find the
  buffer unwritten. That moment, with interrupts off since the mark, is
  DOS's own entry, where DOS enables them before it looks at the call: a
  timer tick held since the mark comes there, with InDOS 0, DOS's data
  not yet in DS and nothing of the call noted, as safe a moment to wake
  as any outside DOS (counted, not refused).
- The end of a call wakes: over DOSNEST /C, whose DOS calls come with
  interrupts off between them and DOS's data segment in DS (so that no
  timer tick can wake a pop-up: one comes only inside DOS), each Alt-A
  opens within its 18 ticks, at a call's return. Also after a DOS call
  that never returned (DOSNEST /B ended by Ctrl-C inside its DOS key
  read, the batch told to go on): the next program's start (EXEC) ends it
  for the kernel too; and after DOSNEST /C has run a program to its end
  (INT 21h AH=4Ch, which returns into DOSNEST's EXEC): that end leaves no
  call open.
- EDIT saves a file of 48 KB to a C: slowed down to 4 KB a second: Alt-A
  pressed during the save opens within its 18 ticks (EDIT writes with many
  DOS calls, each ending while DOS is free), EDIT's screen comes back each
  time, and the file on C: is the one EDIT saved, byte for byte.

(The copy soak, rowkeep_copy_soak_test.py, presses Alt-A during COPY and
XCOPY, which EXECs and ends a program every round.)

Rows and columns are 0-based here, as in the harness.
"""

import os
import time

from checks import run_checks
from guest import expect_file, memory_blocks
from harness.pages import page_row_text
from machines import MODES, arguments, machine
from popup_driver import HIGHLIGHT, attr, expect_restored, shows
from prompt import wait_still

args = arguments()
LAPSE_TICKS = 18
INSIDE = 0x4F0              # DOSNEST's mark: in its handler, around the nested call
NESTED_ANSWER = 0x103       # DOSNEST /R's buffer, FFh until DOS has answered the nested call
UNWRITTEN = 0xFF


def dos_call_machine(mode, autorun, **options):
    files = {"DOSNEST.COM": os.path.join(args.dos, "DOSNEST.COM")}
    return machine(args, mode, autorun, files=files, **options)


def press_until_open(dos, what):
    """Alt-A; the ticks until the row cursor shows, which must be within
    the press's wait."""
    start = dos.guest_ticks()
    dos.send_key("alt-a")
    dos.wait_for_page(lambda p: attr(p, 0, 0) == HIGHLIGHT, what="the pop-up %s" % what)
    ticks = (dos.guest_ticks() - start) % 0x1800B0
    if ticks > LAPSE_TICKS + 4:
        raise AssertionError("the pop-up %s opened %d ticks after Alt-A" % (what, ticks))
    return ticks


def nested(mode):
    def check():
        with dos_call_machine(mode, ["DOSNEST /R", "ROWKEEP", "DOSNEST", "ECHO LOOP ENDED"]) as dos:
            dos.wait_for_text("DOSNEST LOOP")
            page, cursor = wait_still(dos, "DOSNEST looping")
            resident = next(owner for at, owner, size, name in memory_blocks(dos)
                            if name == b"DOSNEST" and owner == at + 1)
            waits, at_entry = [], 0
            for press in range(16):
                waits.append(press_until_open(dos, "over DOSNEST, press %d" % (press + 1)))
                # The foreground is frozen while the pop-up is open.
                inside = dos.read_memory(INSIDE, 1)[0]
                written = dos.read_memory(resident * 16 + NESTED_ANSWER, 1)[0] != UNWRITTEN
                if inside and written:
                    raise AssertionError("press %d woke ROWKEEP at the end of DOSNEST's nested DOS call "
                                         "(its answer written, DOSNEST's handler not yet on)" % (press + 1))
                at_entry += bool(inside)
                dos.send_key("e")
                expect_restored(dos, page, cursor, "after pop-up %d over DOSNEST" % (press + 1))
                time.sleep(0.05 * (press % 4))
            print("  %s: 16 pop-ups over nested DOS calls, %d of them as DOS took the nested call; ticks from "
                  "Alt-A to the row cursor: %s" % (mode, at_entry, " ".join(map(str, waits))), flush=True)
            dos.send_key("q")
            dos.wait_for_text("LOOP ENDED")
    return check


def press_opens(dos, what):
    """Alt-A; the ticks until the row cursor shows, failing as soon as the
    press's wait is over (its 18 ticks and a margin for the looks) without
    a pop-up."""
    start = dos.guest_ticks()
    dos.send_key("alt-a")

    def opened():
        page = dos.text_page()
        ticks = (dos.guest_ticks() - start) % 0x1800B0
        if attr(page, 0, 0) == HIGHLIGHT:
            return ticks + 1
        if ticks > LAPSE_TICKS + 4:
            raise AssertionError("the pop-up %s did not open in %d ticks: the press lapsed" % (what, ticks))
        return None
    return dos.wait_for(opened, what="the pop-up %s" % what) - 1


# name, whether DOSNEST /B runs first (ended by Ctrl-C), and DOSNEST /C's
# own argument: a program it runs first
END_OF_CALL_CASES = [
    ("", False, ""),
    (", after a DOS call that never returned (Ctrl-C)", True, ""),
    (", after a program it ran has ended", False, " B:\\FREEMEM.COM"),
]


def end_of_call(mode, aborted, child):
    def check():
        autorun = ["ROWKEEP"] + (["DOSNEST /B"] if aborted else []) + ["DOSNEST /C" + child]
        with dos_call_machine(mode, autorun) as dos:
            if aborted:
                dos.wait_for_text("DOSNEST WAITS")
                dos.send_key("ctrl-c")      # DOS ends DOSNEST inside its key read
                dos.wait_for_text("Terminate batch file")
                dos.send_key("n")           # the batch goes on
            dos.wait_for_text("DOSNEST CALLS")
            page, cursor = wait_still(dos, "DOSNEST calling")
            waits = []
            for press in range(6):
                waits.append(press_opens(dos, "over DOSNEST /C%s, press %d" % (child, press + 1)))
                dos.send_key("e")
                expect_restored(dos, page, cursor, "after pop-up %d over DOSNEST /C" % (press + 1))
            print("  %s: 6 pop-ups at the ends of DOS calls%s, ticks from Alt-A to the row cursor: %s"
                  % (mode, child and " after" + child, " ".join(map(str, waits))), flush=True)
            dos.send_key("q")
            dos.wait_for_text("DOSNEST DONE")
    return check


BIG = b"".join(b"%05d the line of a big file that EDIT saves, its text long enough\r\n" % i
               for i in range(1, 701))
SLOW_C = 4 * 1024


def edit_saves(mode):
    def check():
        with dos_call_machine(mode, ["ROWKEEP", "EDIT C:\\BIG.TXT", "ECHO EDIT ENDED"],
                              c_files={"BIG.TXT": BIG}) as dos:
            dos.wait_for(lambda: shows(dos.text_page(), b"00001 the line") and shows(dos.text_page(), b"Col:"),
                         what="EDIT with BIG.TXT")
            wait_still(dos, "EDIT with BIG.TXT")
            dos.send_key("z")           # changed: the save writes it all
            dos.wait_for_page(lambda p: any(b"z00001 the line" in page_row_text(p, r) for r in range(25)),
                              what="the z typed into EDIT")
            dos.throttle(SLOW_C)
            dos.send_key("alt-f")
            dos.wait_for_text("Save")
            dos.send_key("s")
            saving = dos.clock()
            opened, waits = 0, []
            # Pop-ups until C: holds the saved file whole (its directory
            # entry gets the length at the close, the save's last step).
            while dos.read_c("BIG.TXT") != b"z" + BIG:
                if saving.expired(120):
                    raise AssertionError("EDIT's save did not end in 120 s")
                waits.append(press_until_open(dos, "while EDIT saves"))
                opened += 1
                dos.send_key("e")
                # EDIT redraws its menu bar and status line as it saves: the
                # exact restore is rowkeep_test.py's over EDIT at rest.
                dos.wait_for_page(lambda p: attr(p, 0, 0) != HIGHLIGHT and page_row_text(p, 0)[0] == 0xDA,
                                  what="EDIT's screen after pop-up %d while it saves" % opened)
            dos.throttle(0)
            if opened < 3:
                raise AssertionError("EDIT saved while only %d pop-ups opened: too fast to show anything"
                                     % opened)
            print("  %s: %d pop-ups while EDIT saved, ticks from Alt-A to the row cursor: %s"
                  % (mode, opened, " ".join(map(str, waits))), flush=True)
            expect_file(dos, "BIG.TXT", b"z" + BIG, "C:\\BIG.TXT as EDIT saved it")
    return check


checks = []
for m in MODES:
    checks += [("nested DOS calls never wake on %s" % m, nested(m)),
               ("Alt-A while EDIT saves on %s" % m, edit_saves(m))]
    checks += [("the end of a DOS call wakes%s on %s" % (name, m), end_of_call(m, aborted, child))
               for name, aborted, child in END_OF_CALL_CASES]
run_checks(checks, parallel=6)
