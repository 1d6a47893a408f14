"""The machines the resident ROWKEEP.COM is tested on, and how a test gets one.

FreeDOS 1.3 with and without EMS (HIMEMX + JEMM386, which runs DOS in V86
mode), as FreeDOS 1.3 installs itself, and the older FreeDOS floppy, each
with the product and the test programs of tests/programs on B: and a C:
disk. FreeDOS runs on two PCs: QEMU with SeaBIOS and Bochs with its own
BIOS; a Mode names its PC, and everything the tests do works the same on
either machine (keys by QEMU's names, the text page, the cursor, LPT1,
C:'s files)."""

import os

from checks import arguments as _arguments
from harness.bochs import BochsMachine
from harness.boot_floppy import FD13_HIMEMX, FD13_INSTALLED, OLD_FLOPPY
from harness.qemu import QemuMachine

# On B: for every resident test (probes.py says what each shows).
PROGRAMS = ["ROWKEEP.COM", "KEYREC.COM", "FREEMEM.COM", "HOOKVEC.COM", "NOLPT.COM", "XMSPROBE.COM"]


class Mode:
    """One kind of machine: the PC (a harness machine class), a boot floppy,
    whether EMS is loaded, whether XMS is there without EMS (ROWKEEP's
    store is then XMS, not the swap file) and, where it is not the
    harness's own, the boot's configuration (FDCONFIG.SYS's memory managers
    and shell)."""

    def __init__(self, name, ems, boot_image=None, pc=QemuMachine, config=None, xms=False):
        self.name, self.ems, self.boot_image, self.pc, self.config = name, ems, boot_image, pc, config
        self.xms = xms and not ems

    @property
    def store(self):
        """The store ROWKEEP takes there: "EMS", "XMS" or "swap file"."""
        return "EMS" if self.ems else "XMS" if self.xms else "swap file"

    def __repr__(self):
        return self.name


PLAIN = Mode("FreeDOS 1.3", ems=False)
EMS = Mode("FreeDOS 1.3 with EMS", ems=True)
OLD = Mode("older FreeDOS", ems=False, boot_image=OLD_FLOPPY)
# FreeDOS 1.3's default boot, as most of its users have it: XMS and upper
# memory from JEMMEX, no EMS (so XMS holds ROWKEEP), DOS, its data and the
# shell high; LH loads into upper memory.
INSTALLED = Mode("FreeDOS 1.3 as installed", ems=False, config=FD13_INSTALLED, xms=True)
# HIMEMX alone: XMS without upper memory or EMS.
HIMEMX = Mode("FreeDOS 1.3 with HIMEMX alone", ems=False, config=FD13_HIMEMX, xms=True)
# Not with EMS: under QEMU the older floppy's 2003 EMM386 loses and doubles
# keys even with nothing of ours loaded.
MODES = [PLAIN, EMS, INSTALLED]
# The third PC: Bochs's BIOS and VGA BIOS, keyboard, video and disks.
BOCHS_PLAIN = Mode("Bochs with FreeDOS 1.3", ems=False, pc=BochsMachine)
BOCHS_EMS = Mode("Bochs with FreeDOS 1.3 and EMS", ems=True, pc=BochsMachine)
# The older floppy's 2003 EMM386 puts the page frame at E000 there, where
# the bytes of INT 30h and 31h (DOS's far jump, no vectors) read as
# pointers into its first 32 KB.
BOCHS_OLD_EMS = Mode("Bochs with the older FreeDOS and EMS", ems=True, boot_image=OLD_FLOPPY, pc=BochsMachine)
BOCHS_INSTALLED = Mode("Bochs with FreeDOS 1.3 as installed", ems=False, config=FD13_INSTALLED, pc=BochsMachine,
                       xms=True)
BOCHS_HIMEMX = Mode("Bochs with FreeDOS 1.3 and HIMEMX alone", ems=False, config=FD13_HIMEMX, pc=BochsMachine,
                    xms=True)
BOCHS_MODES = [BOCHS_PLAIN, BOCHS_EMS, BOCHS_OLD_EMS]


def arguments():
    """A resident test's command line: the folder of the built programs, and
    the choice of checks (checks.py)."""
    return _arguments(("--dos", "the folder of the built .COM programs"))


def machine(args, mode, autorun, files=None, c_files=None, **options):
    """A FreeDOS machine of that mode with every program on B: and a C: disk."""
    b_files = {name: os.path.join(args.dos, name) for name in PROGRAMS}
    b_files.update(files or {})
    return mode.pc(files=b_files, c_files=dict(c_files or {}), autorun=autorun,
                   ems=mode.ems, config=mode.config, boot_image=mode.boot_image, **options)
