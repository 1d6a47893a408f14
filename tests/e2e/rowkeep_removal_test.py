#!/usr/bin/env python3
"""X on FreeDOS, with EMS and without. At the prompt ROWKEEP leaves memory:
the largest free block is back to what it was before the start, and Alt-A
then reaches KEYREC as an ordinary key (BIOS code 1E00h). When it cannot
leave, because a TSR loaded after it took one of its vectors (HOOKVEC) or
because the program it interrupted lies above it in memory (KEYREC), X
closes the pop-up like E and the next Alt-A opens it again. HOOKVEC goes
resident before ROWKEEP, so that its own multiplex hook, through which it
is asked to take a vector, lies below ROWKEEP's; it takes that one vector
after ROWKEEP, as a driver loaded later in AUTOEXEC.BAT would, and only
that vector keeps ROWKEEP in."""

from common import chosen, run_checks
from resident import (EMS, KEYREC_CURSOR, MODES, PLAIN, Popup, arguments, machine, free_memory,
                      type_line, wait_free, wait_keyrec, wait_prompt)

args = arguments()

THEN_KEYREC = ("2.BAT", "\r\n".join(["@ECHO OFF", free_memory("OUT"), "KEYREC"]).encode())


def removed_at_prompt(mode):
    def check():
        with machine(args, mode, [free_memory("PRE"), "ROWKEEP", free_memory("IN")],
                     files=dict([THEN_KEYREC])) as dos:
            page, cursor = wait_prompt(dos)
            Popup(dos, page, cursor).open().close("x")
            type_line(dos, "2")
            wait_keyrec(dos)
            dos.send_key("alt-a")
            wait_keyrec(dos, ["alt-a"])
            before, resident, after = wait_free(dos, mode, "PRE", "IN", "OUT")
            if not resident < before or after != before:
                raise AssertionError("largest free block %d before the start, %d resident, %d after X"
                                     % (before, resident, after))
    return check


def kept_after_hook(mode, vector):
    def check():
        with machine(args, mode, ["HOOKVEC", "ROWKEEP", "HOOKVEC %02X" % vector, free_memory("IN")],
                     files=dict([THEN_KEYREC])) as dos:
            dos.wait_for_text("HOOKVEC %02X hooked" % vector)
            page, cursor = wait_prompt(dos)
            Popup(dos, page, cursor).open().close("x")
            type_line(dos, "2")
            keyrec = wait_keyrec(dos)
            Popup(dos, keyrec, KEYREC_CURSOR).open().close("e")
            dos.send_key("q")
            wait_keyrec(dos, ["q"])
            resident, after = wait_free(dos, mode, "IN", "OUT")
            if after != resident:
                raise AssertionError("largest free block %d before X, %d after" % (resident, after))
    return check


def kept_over_later_program(mode):
    def check():
        with machine(args, mode, ["ROWKEEP", free_memory("IN"), "KEYREC", free_memory("OUT")]) as dos:
            keyrec = wait_keyrec(dos)
            Popup(dos, keyrec, KEYREC_CURSOR).open().close("x")
            # KEYREC takes a key only once ROWKEEP's image has gone out to
            # its store: an Alt-A before that (a slow swap file) may lapse.
            dos.send_key("q")
            keyrec = wait_keyrec(dos, ["q"])
            Popup(dos, keyrec, KEYREC_CURSOR).open().close("e")
            dos.send_key("w")
            wait_keyrec(dos, ["q", "w"])
            dos.send_key("esc")
            resident, after = wait_free(dos, mode, "IN", "OUT")
            if after != resident:
                raise AssertionError("largest free block %d before X, %d after" % (resident, after))
    return check


# The vectors ROWKEEP takes on QEMU's BIOS (INT 15h, not INT 09h, for the
# keyboard); every one of them without EMS, three with it.
HOOKED = [(PLAIN, v) for v in (0x08, 0x10, 0x13, 0x15, 0x21, 0x28, 0x2F)] + [(EMS, 0x08), (EMS, 0x21), (EMS, 0x2F)]

if __name__ == "__main__":
    checks = [("X at the prompt removes it on %s" % m, removed_at_prompt(m)) for m in MODES]
    checks += [("X kept out by a later hook of INT %02Xh on %s" % (v, m), kept_after_hook(m, v))
               for m, v in HOOKED]
    checks += [("X over a later program keeps it on %s" % m, kept_over_later_program(m)) for m in MODES]
    run_checks(chosen(checks, args.only), parallel=6)
