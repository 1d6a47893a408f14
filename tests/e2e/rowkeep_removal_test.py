#!/usr/bin/env python3
"""X and ROWKEEP /U on FreeDOS, with EMS and without, and on FreeDOS 1.3 as
it installs itself (the shell in upper memory). ROWKEEP leaves memory only
when the program that runs is the one that started it or one of that
one's parents, up to the first command shell, wherever each lies in
memory: at the prompt, in a batch file the shell runs, and at the prompt
once a program that started it has ended. Then the largest free block is
back to what it was before the start, and Alt-A reaches KEYREC as an
ordinary key (BIOS code 1E00h). It stays, X closing the pop-up like E and
the next Alt-A opening it again, where a TSR loaded after it took one of
its vectors, over a program started after it (KEYREC, loaded low, or high
with LH), in a second shell started after it (COMMAND, as an editor's
shell-out starts one; /U says why there), and once the second shell that
started it (COMMAND /C) has ended. HOOKVEC goes resident before ROWKEEP,
so that its own multiplex hook, through which it is asked to take a
vector, lies below ROWKEEP's; it takes that one vector after ROWKEEP, as a
driver loaded later in AUTOEXEC.BAT would, and only that vector keeps
ROWKEEP in."""

import os

from checks import run_checks
from guest import memory_blocks
from harness.pages import page_dump, page_row_text
from machines import EMS, INSTALLED, MODES, PLAIN, arguments, machine
from popup_driver import Popup
from probes import KEYREC_CURSOR, free_memory, wait_free, wait_keyrec, wait_pattern
from prompt import run_command, type_line, wait_pause, wait_prompt

args = arguments()

THEN_KEYREC = ("2.BAT", "\r\n".join(["@ECHO OFF", free_memory("OUT"), "KEYREC"]).encode())
PATTERN = ("PATTERN.COM", os.path.join(args.dos, "PATTERN.COM"))
PROMPT = b"B:\\>"
LEFT = b"ROWKEEP has left memory"
NOT_FROM_HERE = b"ROWKEEP cannot leave memory now: it was not started from here"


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


def expect_left(dos, mode):
    """ROWKEEP has left: at the prompt 2.BAT's KEYREC gets Alt-A as an
    ordinary key, and the largest free block is as before the start."""
    type_line(dos, "2")
    wait_keyrec(dos)
    dos.send_key("alt-a")
    wait_keyrec(dos, ["alt-a"])
    before, after = wait_free(dos, mode, "PRE", "OUT")
    if after != before:
        raise AssertionError("largest free block %d before the start, %d after it left" % (before, after))


def expect_kept_at_prompt(dos, page, cursor, prompt, what):
    """X at the prompt closes the pop-up as E does, and ROWKEEP stays: once
    the prompt has run a command, Alt-A opens the pop-up again."""
    Popup(dos, page, cursor).open().close("x")
    page, cursor = run_command(dos, "REM", prompt, cursor)
    try:
        Popup(dos, page, cursor).open().close("e")
    except AssertionError as e:
        raise AssertionError("ROWKEEP is gone after X %s:\n%s" % (what, e))
    return run_command(dos, "REM", prompt, cursor)


def expect_reply(dos, text, prompt, cursor, reply):
    """Runs `text` at the prompt; the line it printed must be `reply`."""
    page, after = run_command(dos, text, prompt, cursor)
    said = next((page_row_text(page, row).rstrip() for row in range(after[0] - 1, -1, -1)
                 if page_row_text(page, row).strip()), b"")
    if said != reply:
        raise AssertionError("%s said %r, expected %r\n%s" % (text, said, reply, page_dump(page)))
    return page, after


def second_shell(mode):
    """In a second shell started after ROWKEEP (as an editor's shell-out
    starts one) X keeps it and /U says why; back at the first shell's
    prompt /U removes it."""
    def check():
        with machine(args, mode, [free_memory("PRE"), "ROWKEEP"], files=dict([THEN_KEYREC])) as dos:
            page, cursor = wait_prompt(dos)
            run_command(dos, "COMMAND", PROMPT, cursor)
            type_line(dos, "PROMPT SECOND$G")
            page, cursor = wait_prompt(dos, b"second>")
            page, cursor = expect_kept_at_prompt(dos, page, cursor, b"second>", "in a second shell")
            page, cursor = expect_reply(dos, "ROWKEEP /U", b"second>", cursor, NOT_FROM_HERE)
            type_line(dos, "EXIT")
            page, cursor = wait_prompt(dos)
            expect_reply(dos, "ROWKEEP /U", PROMPT, cursor, LEFT)
            expect_left(dos, mode)
    return check


def removed_in_batch(mode):
    """X while a batch file the shell runs waits in PAUSE: the shell runs,
    so ROWKEEP leaves; the batch goes on."""
    def check():
        paused = "\r\n".join(["@ECHO OFF", "ECHO IN THE BATCH", "PAUSE", free_memory("OUT"), "KEYREC"])
        with machine(args, mode, [free_memory("PRE"), "ROWKEEP"], files={"3.BAT": paused.encode()}) as dos:
            page, cursor = wait_prompt(dos)
            type_line(dos, "3")
            after_echo = lambda p, r: r > 0 and page_row_text(p, r - 1).startswith(b"IN THE BATCH")
            page, cursor = wait_pause(dos, after_echo, what="the batch file's PAUSE")
            Popup(dos, page, cursor).open().close("x")
            dos.send_key("spc")
            wait_keyrec(dos)
            dos.send_key("alt-a")
            wait_keyrec(dos, ["alt-a"])
            before, after = wait_free(dos, mode, "PRE", "OUT")
            if after != before:
                raise AssertionError("largest free block %d before the start, %d after X" % (before, after))
    return check


def started_by_program(mode):
    """Started by a program (PATTERN runs it as its child, as a menu
    program would): once that program has ended, X at the prompt removes
    it, the shell being that program's parent."""
    def check():
        autorun = [free_memory("PRE"), "PATTERN /A /X B:\\ROWKEEP.COM", "CLS"]
        with machine(args, mode, autorun, files=dict([THEN_KEYREC, PATTERN])) as dos:
            wait_pattern(dos, 1)   # its check after the child
            dos.send_key("esc")
            page, cursor = wait_prompt(dos)
            Popup(dos, page, cursor).open().close("x")
            expect_left(dos, mode)
    return check


def started_by_second_shell(mode):
    """Started by COMMAND /C, a second shell that is its own parent and has
    ended by the time X comes: the program that started it is gone, so
    neither X nor /U at the first shell's prompt removes it."""
    def check():
        with machine(args, mode, [free_memory("PRE"), "COMMAND /C ROWKEEP", free_memory("IN")]) as dos:
            page, cursor = wait_prompt(dos)
            page, cursor = expect_kept_at_prompt(dos, page, cursor, PROMPT, "at the prompt")
            expect_reply(dos, "ROWKEEP /U", PROMPT, cursor, NOT_FROM_HERE)
            before, resident = wait_free(dos, mode, "PRE", "IN")
            if not resident < before:
                raise AssertionError("largest free block %d before the start, %d resident" % (before, resident))
    return check


def kept_over_high_program(mode):
    """X over KEYREC loaded high with LH, started after ROWKEEP: ROWKEEP
    stays; once KEYREC has ended X at the prompt removes it."""
    def check():
        autorun = [free_memory("PRE"), "ROWKEEP", "LH KEYREC", "CLS"]
        with machine(args, mode, autorun, files=dict([THEN_KEYREC])) as dos:
            keyrec = wait_keyrec(dos)
            psp = next(owner for at, owner, size, name in memory_blocks(dos) if name == b"KEYREC" and owner == at + 1)
            if psp < 0xA000:
                raise AssertionError("LH KEYREC runs at %04X, in conventional memory" % psp)
            Popup(dos, keyrec, KEYREC_CURSOR).open().close("x")
            dos.send_key("q")
            keyrec = wait_keyrec(dos, ["q"])
            Popup(dos, keyrec, KEYREC_CURSOR).open().close("e")
            dos.send_key("esc")
            page, cursor = wait_prompt(dos)
            Popup(dos, page, cursor).open().close("x")
            expect_left(dos, mode)
    return check


# The vectors ROWKEEP takes on QEMU's BIOS (INT 15h, not INT 09h, for the
# keyboard); every one of them without EMS, three with it.
HOOKED = [(PLAIN, v) for v in (0x08, 0x10, 0x13, 0x15, 0x21, 0x28, 0x2F)] + [(EMS, 0x08), (EMS, 0x21), (EMS, 0x2F)]

if __name__ == "__main__":
    checks = [("X at the prompt removes it on %s" % m, removed_at_prompt(m)) for m in MODES]
    checks += [("X kept out by a later hook of INT %02Xh on %s" % (v, m), kept_after_hook(m, v))
               for m, v in HOOKED]
    checks += [("X over a later program keeps it on %s" % m, kept_over_later_program(m)) for m in MODES]
    checks += [("X over a later program loaded high keeps it on %s" % m, kept_over_high_program(m))
               for m in (EMS, INSTALLED)]
    checks += [("X and /U in a second shell keep it, /U at the prompt removes it on %s" % m, second_shell(m))
               for m in MODES]
    checks += [("X in a batch file's PAUSE removes it on %s" % m, removed_in_batch(m)) for m in MODES]
    checks += [("started by a program: X at the prompt after it removes it on %s" % m, started_by_program(m))
               for m in MODES]
    checks += [("started by COMMAND /C: X and /U at the prompt keep it on %s" % m, started_by_second_shell(m))
               for m in MODES]
    run_checks(checks, parallel=6)
