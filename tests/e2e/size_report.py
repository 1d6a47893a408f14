#!/usr/bin/env python3
"""Size report: ROWKEEP.COM's file size, and on FreeDOS in each mode the
conventional memory it keeps resident while asleep, measured as the
largest free block before the start minus after it (FREEMEM.COM both
times), and the time from Alt-A to the row cursor in BIOS timer ticks. It
prints the figures; it checks only that each measurement was made.

The modes: EMS, the swap file, and whole. ROWKEEP.COM always names a swap
file, so the whole mode is WHOLE.COM: the same start-up with a first sleep
that names no store.

The ticks: Alt is pressed and held first; once the BIOS shift flags
(0040:0017) show it, the tick count (0040:006C) is read and the A key goes
down; the screen is then watched without pause until the row cursor shows
on row 1, and the count is read again. Keys go to QEMU as single
press and release events, so that no earlier key's release holds the A
back in QEMU's key queue. Pop-ups are timed at the prompt (DOS waits in
its idle loop) and over KEYREC (the foreground waits in the BIOS).

A mode is a line of MODES: a label, the machine's settings and the
program started."""

import os
import subprocess
import time

from common import run_checks
from resident import (EMS, HIGHLIGHT, KEYREC_CURSOR, OLD, PLAIN, arguments, expect_restored,
                      free_memory, machine, type_line, wait_free, wait_keyrec, wait_prompt)

args = arguments()

MODES = [("EMS (FreeDOS 1.3, HIMEMX + JEMM386)", EMS, "ROWKEEP"),
         ("swap file (FreeDOS 1.3, no EMS)", PLAIN, "ROWKEEP"),
         ("whole (FreeDOS 1.3, no EMS, WHOLE.COM)", PLAIN, "WHOLE"),
         ("swap file (older FreeDOS floppy, no EMS)", OLD, "ROWKEEP")]
TIMED_POPUPS = 5
SHIFT_FLAGS = 0x417
ALT_DOWN = 0x08
BIOS_TICKS = 0x46C
FIRST_ATTRIBUTE = 0xB8001   # the attribute byte of row 1, column 1
ASLEEP = 0x01               # the kernel's state byte: resident, not awake

results = {}


def bios_byte(dos, address):
    return dos.read_memory(address, 1)[0]


def ticks(dos):
    return int.from_bytes(dos.read_memory(BIOS_TICKS, 4), "little")


def key_event(dos, key, down):
    """One press or release, straight to the keyboard."""
    dos.qmp.command("input-send-event", events=[
        {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": key}}}])


def watch(dos, condition, what):
    """Looks without pause until condition() holds."""
    deadline = time.monotonic() + dos.timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)


def kernel_state_address(dos, program):
    """Where the resident kernel keeps its state byte: its segment (that of
    its INT 28h handler) and the symbol's offset in the program's ELF."""
    symbols = subprocess.run(["nm", os.path.join(args.dos, program + ".COM.elf")], check=True,
                             capture_output=True, text=True).stdout.split("\n")
    offset = next(int(line.split()[0], 16) for line in symbols if line.endswith(" KernelState"))
    return int.from_bytes(dos.read_memory(0x28 * 4 + 2, 2), "little") * 16 + offset


def timed_popup(dos, page, cursor, state):
    """Alt-A over `page`: the ticks from the A key to the row cursor; then
    E, the page back and the kernel asleep again (the screen comes back
    before the image goes out to its store, and an Alt-A in between would
    reach the foreground as an ordinary key)."""
    key_event(dos, "alt", True)
    watch(dos, lambda: bios_byte(dos, SHIFT_FLAGS) & ALT_DOWN, "Alt down in the BIOS shift flags")
    start = ticks(dos)
    key_event(dos, "a", True)
    watch(dos, lambda: bios_byte(dos, FIRST_ATTRIBUTE) == HIGHLIGHT, "the row cursor after Alt-A")
    taken = ticks(dos) - start
    key_event(dos, "a", False)
    key_event(dos, "alt", False)
    watch(dos, lambda: not bios_byte(dos, SHIFT_FLAGS) & ALT_DOWN, "Alt up in the BIOS shift flags")
    dos.send_key("e")
    expect_restored(dos, page, cursor, "after a timed pop-up")
    watch(dos, lambda: bios_byte(dos, state) == ASLEEP, "the kernel asleep again")
    return taken


def measure(label, mode, program):
    def check():
        files = {"WHOLE.COM": os.path.join(args.dos, "WHOLE.COM")}
        with machine(args, mode, [free_memory("BEFORE"), program, free_memory("AFTER")], files) as dos:
            before, after = wait_free(dos, mode, "BEFORE", "AFTER")
            page, cursor = wait_prompt(dos)
            state = kernel_state_address(dos, program)
            at_prompt = [timed_popup(dos, page, cursor, state) for _ in range(TIMED_POPUPS)]
            type_line(dos, "KEYREC")
            page = wait_keyrec(dos)
            over_keyrec = [timed_popup(dos, page, KEYREC_CURSOR, state) for _ in range(TIMED_POPUPS)]
            dos.send_key("esc")
        if not 0 < before - after < before:
            raise AssertionError("largest free block %d before, %d after: no measurement" % (before, after))
        results[label] = (before, after, at_prompt, over_keyrec)
    return check


def spread(figures):
    return "%d-%d (%s)" % (min(figures), max(figures), " ".join(str(f) for f in figures))


checks = [("measured %s" % label, measure(label, mode, program)) for label, mode, program in MODES]
try:
    run_checks(checks, parallel=len(checks))
finally:
    size = os.path.getsize(os.path.join(args.dos, "ROWKEEP.COM"))
    print("ROWKEEP.COM file size: %d bytes" % size)
    for label, _, _ in MODES:
        if label in results:
            before, after, at_prompt, over_keyrec = results[label]
            print("%s: resident while asleep %d bytes of conventional memory (largest free block %d "
                  "before, %d after); Alt-A to the row cursor %s ticks at the prompt, %s over KEYREC"
                  % (label, before - after, before, after, spread(at_prompt), spread(over_keyrec)))
        else:
            print("%s: not measured" % label)
