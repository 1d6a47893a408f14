#!/usr/bin/env python3
"""50 Alt-A presses while DOS copies many small files, on FreeDOS with EMS,
with XMS (as FreeDOS installs itself) and with the swap file, with COPY and with XCOPY.

A batch copies 200 small files from C:\\SRC into a fresh folder C:\\Rnnn,
round after round (COPY, the shell's own, or XCOPY of the folder, a
program the shell starts and that ends every round), until the test types a key (KEYHIT, a tiny program of
its own, ends the loop after the round in which a key came). Meanwhile the
test presses Alt-A, 50 times: a press that finds DOS busy waits, and opens
the pop-up once DOS is free, or lapses after 18 ticks with a low beep.
Each pop-up that opens tags row 1 and leaves with E, and must give back
the screen and cursor exactly; a press that has not opened once more than
18 ticks of the guest's clock have gone by must never open later. At the
end every round's copy is read from the disk image and compared with the
originals, and C:\\SAVED.TXT holds row 1 once for each pop-up. The output
says how many presses opened within their 18 ticks; fewer than 48 fail:
a press waits at most for the end of the DOS call in progress."""

import os
import random
import subprocess
import tempfile
import time

from checks import expect_bytes, run_checks
from guest import expect_file
from harness.disks import MTOOLS_ENV
from harness.pages import page_row_text
from machines import MODES, arguments, machine
from popup_driver import attr, expect_restored
from prompt import wait_prompt

args = arguments()
PRESSES = 50
OPENED_AT_LEAST = 48
FILES = 200
ROUNDS = 150            # more than the presses take: the key ends them sooner
LAPSE_TICKS = 18
# Ticks after a press with no pop-up when the press is taken to have lapsed:
# its 18 and a margin for the key's way in and the test's looks.
GIVE_UP_TICKS = LAPSE_TICKS + 12

rng = random.Random(1987)
# Up to one cluster each (2 KB), so that 150 rounds fit on the disk.
SOURCES = {"F%03d.DAT" % i: bytes(rng.randrange(256) for _ in range(rng.randrange(1, 2049)))
           for i in range(1, FILES + 1)}

# KEYHIT.COM: when a key is waiting, takes it, writes its BIOS code (2
# bytes) to standard output and ends with ERRORLEVEL 1; else ends with 0.
KEYHIT_ASM = """
org 100h
        mov ah, 1
        int 16h
        mov al, 0
        jz done
        xor ah, ah
        int 16h
        mov [key], ax
        mov ah, 40h
        mov bx, 1
        mov cx, 2
        mov dx, key
        int 21h
        mov al, 1
done:   mov ah, 4Ch
        int 21h
key:    dw 0
"""
STOP_KEY = b"\x73\x1f"        # s


def assembled(source):
    with tempfile.TemporaryDirectory(prefix="rowkeep-nasm-") as folder:
        with open(os.path.join(folder, "a.asm"), "w") as f:
            f.write(source)
        subprocess.run(["nasm", "-f", "bin", "-o", os.path.join(folder, "a.com"),
                        os.path.join(folder, "a.asm")], check=True)
        with open(os.path.join(folder, "a.com"), "rb") as f:
            return f.read()


KEYHIT = assembled(KEYHIT_ASM)

COPIERS = {"COPY": ["MD C:\\R%1", "COPY C:\\SRC\\*.* C:\\R%1 >NUL"],
           "XCOPY": ["XCOPY C:\\SRC C:\\R%1\\ /S /Y >NUL"]}


def round_bat(copier):
    return ["@ECHO OFF",
            "IF EXIST C:\\STOP.TXT GOTO END"] + COPIERS[copier] + [
            "ECHO %1>>C:\\ROUNDS.TXT",
            "KEYHIT >>C:\\KEYS.BIN",
            # Not "IF ERRORLEVEL 1 ECHO STOP>C:\\STOP.TXT": the shell makes
            # the file of a redirection whether the IF holds or not.
            "IF NOT ERRORLEVEL 1 GOTO END",
            "ECHO STOP>C:\\STOP.TXT",
            ":END"]


def dos_text(lines):
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def read_tree(image, folder):
    """Every file under C: as {path: bytes}, copied off the image at once."""
    out = {}
    subprocess.run(["mcopy", "-s", "-n", "-i", image, "::*", folder], env=MTOOLS_ENV, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder).upper().replace(os.sep, "\\")] = f.read()
    return out


def foreground_keys(dos):
    keys = dos.read_c("KEYS.BIN") or b""
    return " ".join("%04X" % int.from_bytes(keys[i:i + 2], "little") for i in range(0, len(keys), 2)) or "none"


def one_press(dos, press):
    """Alt-A; ("open", ticks) once the row cursor shows, ("lapsed", ticks)
    when it has not after GIVE_UP_TICKS, checked once more a moment later."""
    start = dos.guest_ticks()
    dos.send_key("alt-a")

    def state():
        page = dos.text_page()
        ticks = (dos.guest_ticks() - start) % 0x1800B0
        if attr(page, 0, 0) == 0x7E:
            return "open", ticks
        return ("lapsed", ticks) if ticks > GIVE_UP_TICKS else None
    outcome, ticks = dos.wait_for(state, what="press %d opening or lapsing" % (press + 1))
    if outcome == "lapsed":
        time.sleep(0.2)
        if attr(dos.text_page(), 0, 0) == 0x7E:
            raise AssertionError("press %d opened the pop-up more than %d ticks after it"
                                 % (press + 1, GIVE_UP_TICKS))
    return outcome, ticks


def soak(mode, copier):
    def check():
        autorun = (["ROWKEEP", "CLS"] + ["CALL B:\\ROUND.BAT %03d" % r for r in range(ROUNDS)]
                   + ["ECHO ALL COPIED"])
        files = {"ROUND.BAT": dos_text(round_bat(copier)), "KEYHIT.COM": KEYHIT}
        c_files = {"SRC\\" + name: data for name, data in SOURCES.items()}
        with machine(args, mode, autorun, files=files, c_files=c_files, hd_size_mb=120) as dos:
            # Copying: the screen stays blank with the cursor at the top.
            dos.wait_for(lambda: dos.read_c("ROUNDS.TXT"), what="the first round copied")
            before, cursor = dos.text_page(), dos.cursor()
            opened, waits = 0, []
            try:
                for press in range(PRESSES):
                    if b"ALL COPIED" in bytes(dos.text_page()[0::2]):
                        raise AssertionError("the copies ended after %d presses" % press)
                    outcome, ticks = one_press(dos, press)
                    if outcome == "open":
                        opened += 1
                        waits.append(ticks)
                        dos.send_key("t")
                        dos.wait_for_page(lambda p: attr(p, 1, 0) == 0x7E, what="row 1 tagged")
                        dos.send_key("e")
                        expect_restored(dos, before, cursor, "after pop-up %d during the copies" % opened)
            except AssertionError as e:
                raise AssertionError("%s\nkeys the batch got: %s; rounds done: %s; C:\\STOP.TXT %s"
                                     % (e, foreground_keys(dos), (dos.read_c("ROUNDS.TXT") or b"").split()[-3:],
                                        "made" if dos.read_c("STOP.TXT") is not None else "missing")) from None
            print("  %s, %s: %d of %d Alt-A presses opened within their %d ticks during the copies"
                  " (ticks from the press to the row cursor seen: %s)"
                  % (mode, copier, opened, PRESSES, LAPSE_TICKS, " ".join(map(str, waits)) or "none"),
                  flush=True)
            if opened < OPENED_AT_LEAST:
                raise AssertionError("only %d of %d Alt-A presses opened within their %d ticks, not %d"
                                     % (opened, PRESSES, LAPSE_TICKS, OPENED_AT_LEAST))
            dos.send_key("s")
            dos.wait_for_text("ALL COPIED", timeout=600)
            wait_prompt(dos)
            if dos.read_c("KEYS.BIN") != STOP_KEY:
                raise AssertionError("keys the batch got: %s, not only S" % foreground_keys(dos))
            expect_file(dos, "SAVED.TXT", (page_row_text(before, 0) + b"\r\n") * opened)
            rounds = [int(r) for r in dos.read_c("ROUNDS.TXT").split()]
            dos.halt()
            with tempfile.TemporaryDirectory(prefix="rowkeep-soak-") as folder:
                tree = read_tree(dos.c_image, folder)
            if rounds != list(range(len(rounds))):
                raise AssertionError("rounds copied: %s" % rounds)
            for r in rounds:
                copied = {name.split("\\", 1)[1]: data for name, data in tree.items()
                          if name.startswith("R%03d\\" % r)}
                if sorted(copied) != sorted(SOURCES):
                    raise AssertionError("C:\\R%03d holds %d files, not the %d copied"
                                         % (r, len(copied), FILES))
                for name, data in SOURCES.items():
                    expect_bytes(data, copied[name], "C:\\R%03d\\%s" % (r, name))
            print("  %s: %d rounds of %d files copied intact" % (mode, len(rounds), FILES), flush=True)
    return check


checks = [("%d Alt-A presses during %s on %s" % (PRESSES, c, m), soak(m, c)) for c in COPIERS for m in MODES]
run_checks(checks, parallel=len(checks))
