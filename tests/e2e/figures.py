"""What the build says of ROWKEEP.COM (or another program linked by
platform/dos/com.ld, such as WHOLE.COM): the symbols of the ELF it links
beside the .COM, the constants of the kernel's contract, and the memory
figures that follow from them, which README.md and the manual quote and the
size report measures on the guests.

How each figure follows from the link (platform/dos/com.ld; every boundary
below is a paragraph's):

  kernel        __kernel_end: the PSP's 256 bytes and the kernel, which
                lies first in the image, from 100h to __kernel_end: its
                common part and every store's routines.
  resident      __resident_ems, __resident_xms, __resident_file: what ROWKEEP keeps of
                conventional memory while it sleeps with that store: its
                block up to the end of the chosen store's routines, copied
                into the kernel's slot (KernelGoResident, KernelPlaceStore),
                and the 16-byte memory control block DOS heads the block
                with. Its environment is given back.
  borrowed      __swap_bytes = __image_end - __kernel_end: the program above
                the kernel, which runs awake in memory of its own or in the
                frozen program's (ChoosePlace takes __swap_paragraphs), and
                whose bytes a swap store exchanges.
  swap file     __swap_file_bytes = 2 x __swap_bytes: the file's two slots,
                the image and the frozen program's bytes it borrowed.
  written back  __variable_bytes = __image_end - __variable_start: what can
                change of the image (data, .bss, stack), all a sleep writes
                back to the swap file (SleepImage).
  whole         (__image_end + 15) / 16 paragraphs kept, and the header:
                what stays resident without a store.
  start         __image_end: the block DOS must give the .COM to start it
                (its PSP, code, data and the stack at its top).
  kept          __kept_paragraphs x 16: what ROWKEEP /U keeps of its own
                memory while it asks (its PSP, the kernel's bytes as its
                stack, the kept part).
  EMS pages     __ems_pages: 16 KB pages taken, mapped from the frame's start.
  stack         ProgramStackBytes.
"""

import functools
import os
import re
import subprocess

REPO_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PARAGRAPH = 16
BLOCK_HEADER = 16       # DOS's memory control block ahead of every block
EMS_PAGE = 16384


@functools.lru_cache(maxsize=None)
def symbols(dos_folder, program="ROWKEEP"):
    """{name: value} of every symbol of program.COM.elf in dos_folder."""
    out = subprocess.run(["nm", os.path.join(dos_folder, program + ".COM.elf")], check=True,
                         capture_output=True, text=True).stdout
    return {p[2]: int(p[0], 16) for p in (line.split() for line in out.splitlines()) if len(p) == 3}


def image_symbol(args, name, program="ROWKEEP"):
    """A symbol of ROWKEEP.COM's layout (or that of another build of it, such
    as WHOLE.COM), from the ELF the build links beside it in args.dos."""
    try:
        return symbols(os.path.abspath(args.dos), program)[name]
    except KeyError:
        raise AssertionError("no %s in %s.COM.elf" % (name, program)) from None


def contract(name):
    """A constant of the kernel's contract, from the header both sides read."""
    path = os.path.join(REPO_ROOT, "platform", "dos", "kernel_contract.h")
    with open(path) as f:
        m = re.search(r"^#define %s (\w+)" % re.escape(name), f.read(), re.M)
    if not m:
        raise AssertionError("no %s in kernel_contract.h" % name)
    return int(m.group(1), 0)


class Figures:
    """The memory figures of one build, in bytes but `ems_pages` (see above)."""

    def __init__(self, dos_folder, program="ROWKEEP"):
        s = symbols(os.path.abspath(dos_folder), program)
        self.com = os.path.getsize(os.path.join(dos_folder, program + ".COM"))
        self.kernel = s["__kernel_end"]
        self.resident = {"ems": s["__resident_ems"], "xms": s["__resident_xms"], "file": s["__resident_file"]}
        self.borrowed = s["__swap_bytes"]
        self.swap_file = s["__swap_file_bytes"]
        self.written_back = s["__variable_bytes"]
        self.whole = (s["__image_end"] + PARAGRAPH - 1) // PARAGRAPH * PARAGRAPH + BLOCK_HEADER
        self.start = s["__image_end"]
        self.kept = s["__kept_paragraphs"] * PARAGRAPH
        self.ems_pages = s["__ems_pages"]
        self.stack = s["ProgramStackBytes"]
        self.budget = s["__resident_budget"]
