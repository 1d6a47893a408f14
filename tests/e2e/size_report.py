#!/usr/bin/env python3
"""Size report: for each mode (EMS, XMS, the swap file, whole) on each PC (QEMU
with SeaBIOS, Bochs with its own BIOS, DOSBox), each figure beside its
budget:

- resident: the conventional memory ROWKEEP keeps while it sleeps, PSP
  and memory block header included (budget 1,600 bytes, as com.ld asserts): the largest free
  block before the start minus after it (FREEMEM.COM both times). On QEMU
  and Bochs the memory chain must agree: the blocks the resident copy
  owns, each with its header.
- Alt-A to the row cursor in BIOS timer ticks, at the prompt (DOS waits in
  its idle loop) and over KEYREC (the foreground waits in the BIOS);
  budget 2 ticks. Not on DOSBox, whose memory the tests cannot read.
- the bytes of foreground memory copied per wake-up: 0 with EMS (the image
  is mapped into the page frame) and in whole mode (it stays where it was
  loaded); with XMS and the swap file 0 when the kernel borrowed a free block (the
  block holding the running image is ROWKEEP's own, allocated from DOS),
  else __swap_bytes of the frozen program's memory out to the file and
  back. Told from where the awake image runs (the kernel's hand-over
  block) and the memory chain, while the pop-up is open.
- each wake-up over KEYREC in milliseconds of guest time, where a tick
  is too coarse to show how close it comes to its floor (one EMS map
  call, one XMS move of the image, the swap file's reads): WAKECLK,
  loaded first, sets timer channel 0 to count (mode 2, the BIOS's rate)
  and latches it at the tick that wakes the program (ROWKEEP's INT 08h
  chains to it first) and at the woken program's first video BIOS call.
- ROWKEEP.COM's file size (budget 16 KB).

It fails only on a size budget (resident bytes, the .COM), when a
measurement could not be made, or on resident bytes other than the link's
figure (tests/e2e/figures.py: the one README and the manual quote, which
tests/docs/quotes_test.py checks); ticks over budget are reported, never a
failure: they depend on the host's load.

ROWKEEP.COM always names a swap file, so the whole mode is WHOLE.COM: the
same start-up with a first sleep that names no store. The swap file lies
in the root of B:, a floppy (on Bochs one as slow as a real drive).

The ticks on QEMU: Alt is pressed and held first; once the BIOS shift
flags (0040:0017) show it, the tick count (0040:006C) is read and the A
key goes down; the screen is then watched without pause until the row
cursor shows on row 1, and the count is read again. Keys go to QEMU as
single press and release events, so that no earlier key's release holds
the A back in QEMU's key queue. On Bochs, whose keys come whole (Alt
down, A down and up, Alt up), the count is read before Alt-A is typed,
and every look at the row cursor reads the count in the same stop of the
guest: the figure includes the time the term display takes to pass the
key on, so it is an upper bound. Before each timed pop-up the kernel is
asleep again (its state byte), and the foreground has taken a key.

--only text (or ONLY=text) measures only the lines whose names hold it as
whole words (DOSBox: DOSBox's lines alone, not QEMU's and Bochs's EMS
lines, whose names hold "DOSBox's own"); --list names them all."""

import os
import shutil
import struct
import tempfile
import time

from checks import listing, run_checks
from figures import Figures, contract, image_symbol
from guest import memory_blocks, rowkeep_kernel, running_place
from harness.bochs import BochsMachine
from harness.dosbox import DosBoxMachine
from harness.qemu import QemuMachine
from machines import (BOCHS_EMS, BOCHS_HIMEMX, BOCHS_INSTALLED, BOCHS_PLAIN, EMS, HIMEMX, INSTALLED, OLD, PLAIN,
                      arguments, machine)
from popup_driver import HIGHLIGHT, expect_restored
from probes import KEYREC_CURSOR, free_memory, wait_free, wait_keyrec
from prompt import prompt_again, type_line, wait_prompt

args = arguments()

RESIDENT_BUDGET = image_symbol(args, "__resident_budget")   # com.ld's, asserted at the link
TICKS_BUDGET = 2
COM_BUDGET = 16 * 1024

QEMU, BOCHS, DOSBOX = "QEMU/FreeDOS", "Bochs/FreeDOS", "DOSBox"
PCS = [QEMU, BOCHS, DOSBOX]
# A label, the program started, the store it takes (its resident figure in
# tests/e2e/figures.py; "whole": no budget, the program stays resident
# whole), and the machine on each PC (no entry: not measured there;
# DOSBox: whether its own EMS and XMS are on).
MODES = [("EMS (HIMEMX + JEMM386; DOSBox's own)", "ROWKEEP", "ems",
          {QEMU: EMS, BOCHS: BOCHS_EMS, DOSBOX: (True, True)}),
         ("XMS (FreeDOS 1.3 as installed: JEMMEX without EMS, the shell high; DOSBox's own, EMS off)",
          "ROWKEEP", "xms", {QEMU: INSTALLED, BOCHS: BOCHS_INSTALLED, DOSBOX: (False, True)}),
         ("XMS (HIMEMX alone)", "ROWKEEP", "xms", {QEMU: HIMEMX, BOCHS: BOCHS_HIMEMX}),
         ("swap file (no memory manager; DOSBox with EMS and XMS off)", "ROWKEEP", "file",
          {QEMU: PLAIN, BOCHS: BOCHS_PLAIN, DOSBOX: (False, False)}),
         ("whole (no EMS, WHOLE.COM)", "WHOLE", "whole", {QEMU: PLAIN, BOCHS: BOCHS_PLAIN, DOSBOX: (False, False)}),
         ("swap file (older FreeDOS floppy)", "ROWKEEP", "file", {QEMU: OLD})]
TIMED_POPUPS = 5
SHIFT_FLAGS = 0x417
ALT_DOWN = 0x08
BIOS_TICKS = 0x46C
FIRST_ATTRIBUTE = 0xB8001   # the attribute byte of row 1, column 1

results = {}


class Measured:
    def __init__(self):
        self.resident = None        # bytes, from the largest free block
        self.chain = None           # bytes, from the memory chain (None: not read)
        self.ticks = {}             # where: [ticks of each pop-up]
        self.copied = {}            # where: (bytes copied per wake-up, how told)
        self.wake_ms = []           # over KEYREC: each wake-up's milliseconds of guest time


def peek(dos, *ranges):
    """Bytes at each (address, size), read together where the machine can."""
    if hasattr(dos, "read_memories"):
        return dos.read_memories(*ranges)
    return [dos.read_memory(address, size) for address, size in ranges]


def bios_byte(dos, address):
    return dos.read_memory(address, 1)[0]


def ticks(dos):
    return int.from_bytes(dos.read_memory(BIOS_TICKS, 4), "little")


def watch(dos, condition, what):
    """Looks until condition() gives a value other than None or False;
    returns it. QEMU is looked at without pause; a look stops Bochs's guest,
    which gets its LOOK_GAP to run between two."""
    deadline = time.monotonic() + dos.timeout
    gap = getattr(dos, "LOOK_GAP", 0)
    while True:
        value = condition()
        if value is not None and value is not False:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what + "\n" + dos.screen_for_message())
        if gap:
            time.sleep(gap)


def alt_a_on_qemu(dos):
    """Alt held, then A: the ticks from the A key to the row cursor."""
    dos.key_event("alt", True)
    watch(dos, lambda: bios_byte(dos, SHIFT_FLAGS) & ALT_DOWN, "Alt down in the BIOS shift flags")
    start = ticks(dos)
    dos.key_event("a", True)
    watch(dos, lambda: bios_byte(dos, FIRST_ATTRIBUTE) == HIGHLIGHT, "the row cursor after Alt-A")
    taken = ticks(dos) - start
    dos.key_event("a", False)
    dos.key_event("alt", False)
    watch(dos, lambda: not bios_byte(dos, SHIFT_FLAGS) & ALT_DOWN, "Alt up in the BIOS shift flags")
    return taken


def alt_a_on_bochs(dos):
    """Alt-A typed whole: the ticks from before it to the row cursor."""
    start = ticks(dos)
    dos.send_key("alt-a")

    def row_cursor_at():
        attribute, now = peek(dos, (FIRST_ATTRIBUTE, 1), (BIOS_TICKS, 4))
        return int.from_bytes(now, "little") if attribute[0] == HIGHLIGHT else None
    return watch(dos, row_cursor_at, "the row cursor after Alt-A") - start


ALT_A = {QemuMachine: alt_a_on_qemu, BochsMachine: alt_a_on_bochs}


def copied_per_wake_up(dos, program):
    """While the pop-up is open: the bytes of foreground memory this wake-up
    copied, and where the image runs."""
    kernel = rowkeep_kernel(dos, program)
    hand_over = kernel * 16 + image_symbol(args, "KernelHandOver", program)
    swap_mode = dos.read_linear(hand_over + contract("HandOverSwapMode"), 1)[0]
    place = running_place(dos, args, program)
    if swap_mode == contract("KernelSwapEms"):
        return 0, "runs at %04X, in the EMS page frame" % place
    if swap_mode == contract("KernelSwapWhole"):
        return 0, "runs at %04X, where it was loaded" % place
    for at, owner, size, _ in memory_blocks(dos):
        if at < place <= at + size:
            if place == at + 1 and owner == kernel:
                return 0, "runs at %04X, in a free block DOS gave it" % place
            if owner not in (0, kernel):
                return (image_symbol(args, "__swap_bytes", program),
                        "runs at %04X, in the block of the program with PSP %04X" % (place, owner))
            raise AssertionError("the awake image runs at %04X, in a block owned by %04X" % (place, owner))
    raise AssertionError("the awake image runs at %04X, in no block of the memory chain" % place)


def kernel_state_address(dos, program):
    """Where the resident kernel keeps its state byte: in its hand-over
    block, in the segment of its PSP."""
    return (rowkeep_kernel(dos, program) * 16 + image_symbol(args, "KernelHandOver", program)
            + contract("HandOverState"))


def chain_bytes(dos, program):
    """What the resident copy owns in the memory chain, headers included."""
    kernel = rowkeep_kernel(dos, program)
    return sum((size + 1) * 16 for _, owner, size, _ in memory_blocks(dos) if owner == kernel)


# WAKECLK (tests/programs/wake_clock.asm): its samples at 0104h of its
# segment, and the timer's rate.
WAKECLK_DATA, WAKECLK_BYTES = 0x104, 14
PIT_HZ = 1193182


def wake_clock_segment(dos):
    return next(owner for at, owner, size, name in memory_blocks(dos) if name == b"WAKECLK" and owner == at + 1)


def wake_clock(dos, segment):
    """WAKECLK's last sample: (its number, the milliseconds of guest time
    from the tick that woke the program to its first video BIOS call)."""
    data = dos.read_linear(segment * 16 + WAKECLK_DATA, WAKECLK_BYTES)
    _, _, tick_counter, tick_ticks, video_counter, video_ticks, samples = struct.unpack("<7H", data)
    counts = ((video_ticks - tick_ticks) & 0xFFFF) * 65536 + ((tick_counter - video_counter) & 0xFFFF)
    return samples, counts * 1000.0 / PIT_HZ


def timed_popups(dos, pc, program, page, cursor, state, after, clock=None):
    """TIMED_POPUPS pop-ups over `page`, each closed with E (the page and
    cursor back, the kernel asleep), then after() to let the foreground
    take a key; returns their ticks, the bytes the first one copied, and
    the page after() left. With clock (a list), each wake-up's
    milliseconds by WAKECLK go into it."""
    taken, copied = [], None
    wake_clock_at = wake_clock_segment(dos) if clock is not None else None
    for _ in range(TIMED_POPUPS):
        watch(dos, lambda: bios_byte(dos, state) == contract("KernelStateResident"), "the kernel asleep")
        before = wake_clock(dos, wake_clock_at)[0] if clock is not None else None
        taken.append(ALT_A[pc](dos))
        if clock is not None:
            samples, ms = wake_clock(dos, wake_clock_at)
            if samples == before + 1:
                clock.append(ms)
        if copied is None:
            copied = copied_per_wake_up(dos, program)
        dos.send_key("e")
        expect_restored(dos, page, cursor, "after a timed pop-up")
        page, cursor = after(page, cursor)
    return taken, copied


def measure_freedos(mode, program, measured):
    files = {"WHOLE.COM": os.path.join(args.dos, "WHOLE.COM"), "WAKECLK.COM": os.path.join(args.dos, "WAKECLK.COM")}
    with machine(args, mode, ["WAKECLK", free_memory("BEFORE"), program, free_memory("AFTER")], files) as dos:
        before, after = wait_free(dos, mode, "BEFORE", "AFTER")
        measured.resident = before - after
        page, cursor = wait_prompt(dos)
        measured.chain = chain_bytes(dos, program)
        state = kernel_state_address(dos, program)
        # The prompt runs a command between two pop-ups.
        measured.ticks["prompt"], measured.copied["prompt"] = timed_popups(
            dos, mode.pc, program, page, cursor, state, lambda p, c: prompt_again(dos, b"B:\\>", c))
        type_line(dos, "KEYREC")
        keys = []

        def keyrec_takes_a_key(page, cursor):
            keys.append("q")
            dos.send_key("q")
            return wait_keyrec(dos, keys), cursor
        measured.ticks["KEYREC"], measured.copied["KEYREC"] = timed_popups(
            dos, mode.pc, program, wait_keyrec(dos), KEYREC_CURSOR, state, keyrec_takes_a_key,
            clock=measured.wake_ms)
        dos.send_key("esc")


def measure_dosbox(memory, program, measured):
    """DOSBox's memory cannot be read from outside: FREEMEM's lines only.
    `memory`: whether its EMS and its XMS are on."""
    ems, xms = memory
    folder = tempfile.mkdtemp(prefix="rowkeep-dosbox-")
    try:
        for name in (program + ".COM", "FREEMEM.COM"):
            shutil.copy(os.path.join(args.dos, name), os.path.join(folder, name))
        autoexec = ["FREEMEM BEFORE >>FREE.TXT", program, "FREEMEM AFTER >>FREE.TXT"]
        with DosBoxMachine(folder, autoexec=autoexec, ems=ems, xms=xms) as box:
            box.wait_for_exit()
            found = {}
            for line in (box.read_c("FREE.TXT") or b"").split(b"\n"):
                parts = line.split()
                if len(parts) >= 2 and parts[1].startswith(b"FREE="):
                    found[parts[0].decode()] = (int(parts[1][5:]), line.strip().endswith(b"EMS=1"))
            if set(found) != {"BEFORE", "AFTER"}:
                raise AssertionError("FREE.TXT holds %r" % box.read_c("FREE.TXT"))
            if found["AFTER"][1] != ems:
                raise AssertionError("DOSBox's EMS %s, expected %s" % (found["AFTER"][1], ems))
            measured.resident = found["BEFORE"][0] - found["AFTER"][0]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def measure(label, pc, on, program, store):
    def check():
        measured = Measured()
        if pc == DOSBOX:
            measure_dosbox(on, program, measured)
        else:
            measure_freedos(on, program, measured)
        if not 0 < measured.resident:
            raise AssertionError("resident %d bytes: no measurement" % measured.resident)
        if measured.chain is not None and measured.chain != measured.resident:
            raise AssertionError("resident %d bytes by the largest free block, %d by the memory chain"
                                 % (measured.resident, measured.chain))
        # The figure README and the manual quote, as the link gives it.
        figures = Figures(args.dos, program)
        linked = figures.whole if store == "whole" else figures.resident[store]
        if measured.resident != linked:
            raise AssertionError("resident %d bytes measured, %d by the link (tests/e2e/figures.py)"
                                 % (measured.resident, linked))
        results[label, pc] = measured
    return check


def verdict(figure, budget):
    return "" if figure <= budget else "  OVER BUDGET"


def report():
    """Prints every figure beside its budget; the hard budgets broken."""
    broken = []
    size = os.path.getsize(os.path.join(args.dos, "ROWKEEP.COM"))
    print("ROWKEEP.COM: %d bytes (budget %d)%s" % (size, COM_BUDGET, verdict(size, COM_BUDGET)))
    if size > COM_BUDGET:
        broken.append("ROWKEEP.COM is %d bytes, over %d" % (size, COM_BUDGET))
    linked = Figures(args.dos).resident
    print("resident by the link, with only the store in use: %s (budget %d each)"
          % (", ".join("%s %d bytes" % (store, bytes) for store, bytes in linked.items()), RESIDENT_BUDGET))
    for label, program, store, on in MODES:
        print("%s:" % label)
        for pc in PCS:
            if pc not in on:
                continue
            measured = results.get((label, pc))
            if measured is None:
                print("  %-14s not measured" % pc)
                continue
            if store != "whole":
                note = "(budget %d)%s" % (RESIDENT_BUDGET, verdict(measured.resident, RESIDENT_BUDGET))
                if measured.resident > RESIDENT_BUDGET:
                    broken.append("%s on %s: %d bytes resident, over %d"
                                  % (label, pc, measured.resident, RESIDENT_BUDGET))
            else:
                note = "(no budget: the program stays resident whole)"
            print("  %-14s resident %d bytes %s" % (pc, measured.resident, note))
            if pc == DOSBOX:
                print("  %-14s ticks and copies not measured: DOSBox's memory cannot be read" % "")
                continue
            for where in ("prompt", "KEYREC"):
                taken = measured.ticks[where]
                print("  %-14s Alt-A to the row cursor %s: %d-%d ticks (%s; budget %d)%s"
                      % ("", "at the prompt" if where == "prompt" else "over KEYREC", min(taken),
                         max(taken), " ".join(map(str, taken)), TICKS_BUDGET,
                         verdict(max(taken), TICKS_BUDGET)))
                copied, how = measured.copied[where]
                print("  %-14s foreground bytes copied per wake-up %s: %d (%s)"
                      % ("", "at the prompt" if where == "prompt" else "over KEYREC", copied, how))
            if measured.wake_ms:
                print("  %-14s wake-up over KEYREC, from its tick to the program's first video call: "
                      "%.1f-%.1f ms of guest time (%s; timer channel 0)"
                      % ("", min(measured.wake_ms), max(measured.wake_ms),
                         " ".join("%.1f" % ms for ms in measured.wake_ms)))
            else:
                print("  %-14s wake-up over KEYREC in ms: no sample" % "")
    return broken


def main():
    checks = [("measured %s on %s" % (label, pc), measure(label, pc, on[pc], program, store))
              for label, program, store, on in MODES for pc in PCS if pc in on]
    try:
        run_checks(checks, parallel=5)
    except SystemExit as end:
        if listing():
            raise
        broken = report()
        for line in broken:
            print("FAIL size budget: " + line)
        raise SystemExit(1 if broken else end.code)


if __name__ == "__main__":
    main()
