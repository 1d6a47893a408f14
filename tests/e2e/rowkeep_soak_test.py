#!/usr/bin/env python3
"""100 pop-ups in a row over KEYREC on FreeDOS, with EMS and without: each
tags row 1 and leaves with E, and gives back KEYREC's screen and cursor
exactly. KEYREC never gets a key meant for the pop-up, the largest free
block is the same after them as before, and C:\\SAVED.TXT holds row 1 a
hundred times."""

from checks import run_checks
from guest import expect_file
from harness.pages import page_row_text
from machines import MODES, arguments, machine
from popup_driver import Popup
from probes import KEYREC_CURSOR, free_memory, wait_free, wait_keyrec

args = arguments()
POPUPS = 100


def soak(mode):
    def check():
        with machine(args, mode, ["ROWKEEP", free_memory("IN"), "KEYREC", free_memory("OUT")]) as dos:
            keyrec = wait_keyrec(dos)
            # T goes with no look at the tagged row: SAVED.TXT shows each one.
            for _ in range(POPUPS):
                popup = Popup(dos, keyrec, KEYREC_CURSOR).open()
                dos.send_key("t")
                popup.close()
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
            dos.send_key("esc")
            before, after = wait_free(dos, mode, "IN", "OUT")
            if after != before:
                raise AssertionError("largest free block %d before the pop-ups, %d after" % (before, after))
            expect_file(dos, "SAVED.TXT", (page_row_text(keyrec, 0) + b"\r\n") * POPUPS)
    return check


run_checks([("%d pop-ups over KEYREC on %s" % (POPUPS, m), soak(m)) for m in MODES], parallel=len(MODES))
