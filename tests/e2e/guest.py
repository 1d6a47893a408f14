"""What a FreeDOS guest holds, looked at from outside: its interrupt vectors,
its memory chain, the resident ROWKEEP (its kernel's hand-over block, where
its awake image runs), C:'s files and LPT1's bytes. Rows and columns are
0-based here, as in the harness."""

import os
import struct

from checks import expect_bytes
from figures import contract, image_symbol

# Paragraphs: the first 64 KB of a program's block, which the awake ROWKEEP
# leaves to the program, and as much above the stack it ran on.
ABOVE_PSP = 0x1000


def vector(dos, number):
    """(segment, offset) of an interrupt vector."""
    offset, segment = struct.unpack("<HH", dos.read_linear(number * 4, 4))
    return segment, offset


def memory_blocks(dos, limit=0x100000, first=None):
    """The DOS memory chain as (segment of the block's header, owner, size in
    paragraphs, name), found in guest memory up to `limit` (upper memory
    too, where it is linked in) by following it from the first header of
    conventional memory: a block header that its successors confirm. With
    `first` (the first header's segment, from a chain found before) it is
    followed from there only, and a header that is not one ('M', or 'Z' at
    the end) fails, named with the blocks before it."""
    try:
        memory = dos.read_linear(0, limit)
    except AssertionError:
        # A memory manager may leave part of upper memory unmapped (on Bochs
        # the older floppy's EMM386 its page frame at E000, while no page is
        # mapped there): conventional memory, where the chain starts.
        memory = dos.read_linear(0, 0xA0000)

    def header(at):
        head = memory[at * 16:at * 16 + 16]
        if len(head) < 16 or head[0] not in b"MZ":
            return None
        return head[0], int.from_bytes(head[1:3], "little"), int.from_bytes(head[3:5], "little"), \
            head[8:16].split(b"\0")[0]

    def upper_link(at):
        # With DOS=UMB upper memory's blocks follow the last one of
        # conventional memory behind a block of DOS's named SC, also while
        # DOS leaves them out of the chain it searches (where upper memory
        # could not be read, the chain ends at conventional memory's last
        # block).
        link = header(at)
        return at < 0xA000 and link and link[0] == ord("M") and link[1] == 8 and link[3] == b"SC"

    if first is not None:
        blocks, at = [], first
        while True:
            found = header(at)
            if found is None:
                raise AssertionError("the memory chain is broken at %04X (%s), after\n  %s" % (
                    at, memory[at * 16:at * 16 + 16].hex(" ") or "past the memory read",
                    "\n  ".join("%04X owner %04X size %04X %r" % b for b in blocks)))
            blocks.append((at,) + found[1:])
            at += found[2] + 1
            if found[0] == ord("Z") and not upper_link(at):
                return blocks

    for first in range(0x40, 0x1000):
        blocks, at, chain = [], first, None
        while True:
            found = header(at)
            if found is None:
                break
            blocks.append((at,) + found[1:])
            at += found[2] + 1
            if found[0] == ord("Z"):
                chain = list(blocks)
                if not upper_link(at):
                    break
        if chain and len(chain) >= 4:
            return chain
    raise AssertionError("no DOS memory chain found in guest memory")


def program_block(dos, name):
    """(PSP, paragraphs) of the program called `name` (its block's own, the
    one its PSP heads) in the memory chain."""
    if isinstance(name, str):
        name = name.encode()
    for at, owner, size, found in memory_blocks(dos):
        if owner == at + 1 and found == name:
            return owner, size
    raise AssertionError("no resident %s in the memory chain" % name.decode())


def merged(blocks):
    """The memory chain with free blocks that follow each other as one: DOS
    joins them only at its next allocation."""
    out = []
    for at, owner, size, name in blocks:
        if out and owner == 0 and out[-1][1] == 0:
            out[-1] = (out[-1][0], 0, out[-1][2] + size + 1, out[-1][3])
        else:
            out.append((at, owner, size, name))
    return out


def chain_text(blocks):
    """The memory chain for a message, one block a line."""
    return "\n  ".join("%04X owner %04X size %04X %r" % b for b in blocks)


def rowkeep_kernel(dos, program="ROWKEEP"):
    """The segment of the resident ROWKEEP's PSP, where its kernel lies."""
    return program_block(dos, program)[0]


def hand_over_word(dos, args, field, program="ROWKEEP"):
    """A word of the resident kernel's hand-over block (field: its name in
    kernel_contract.h, e.g. "HandOverEmsFrame")."""
    block = rowkeep_kernel(dos, program) * 16 + image_symbol(args, "KernelHandOver", program)
    return int.from_bytes(dos.read_linear(block + contract(field), 2), "little")


def running_place(dos, args, program="ROWKEEP"):
    """Where the awake ROWKEEP's bytes lie now (the paragraph from the kernel's
    hand-over block), checked: its code must be there, byte for byte."""
    place = hand_over_word(dos, args, "HandOverPlace", program)
    with open(os.path.join(args.dos, program + ".COM"), "rb") as f:
        image = f.read()
    start = image_symbol(args, "__kernel_end", program)
    code = image[start - 0x100:image_symbol(args, "__variable_start", program) - 0x100]
    found = dos.read_linear(place * 16, len(code))
    # The kept part's variable (RegisterBlock) lies among the code; it holds
    # what the last call left there.
    data = slice(image_symbol(args, "__kept_data", program) - start,
                 image_symbol(args, "__kept_data_end", program) - start)
    code, found = bytearray(code), bytearray(found)
    code[data] = found[data] = bytes(data.stop - data.start)
    if found != code:
        same = next(i for i in range(len(code)) if found[i] != code[i])
        raise AssertionError("ROWKEEP's code is not at %04X:0000 (the place its kernel names): "
                             "it differs from byte %d" % (place, same))
    return place


def expect_place(dos, args, mode, where=None, what="", avoid=()):
    """While a pop-up is open: where the awake ROWKEEP runs. With EMS in the
    page frame its kernel names; without, at the paragraph `where`, or (None)
    at the start of a block of its own from free memory. `what` says over
    what. Its bytes overlap none of the blocks (PSP, paragraphs) in `avoid`,
    headers included. Returns the paragraph."""
    place = running_place(dos, args)
    over = "%s ROWKEEP runs at %04X:0000" % (what or "while the pop-up is open", place)
    if mode.ems:
        frame = hand_over_word(dos, args, "HandOverEmsFrame")
        if place != frame or frame < 0xA000:
            raise AssertionError("%s, not in the EMS page frame at %04X" % (over, frame))
    elif where is None:
        kernel = rowkeep_kernel(dos)
        if not any(at == place - 1 and owner == kernel for at, owner, _, _ in memory_blocks(dos)):
            raise AssertionError("%s, not in a block of its own" % over)
    elif place != where:
        raise AssertionError("%s, expected %04X:0000" % (over, where))
    paragraphs = image_symbol(args, "__swap_paragraphs")
    for psp, size in avoid:
        if place < psp + size and psp - 1 < place + paragraphs:
            raise AssertionError("%s, over the block %04X-%04X" % (over, psp - 1, psp + size))
    return place


def expect_file(dos, name, expected, what=None):
    """Waits until C:\\name holds exactly `expected` (None: no such file):
    DOS may write a closed file's directory entry a moment later."""
    try:
        dos.wait_for(lambda: dos.read_c(name) == expected, timeout=10,
                     what="C:\\%s with %s bytes" % (name, None if expected is None else len(expected)))
    except AssertionError:
        expect_bytes(expected, dos.read_c(name), what or "C:\\" + name)
        raise


def expect_lpt1(dos, expected):
    expect_bytes(expected, dos.lpt1(), "LPT1")
