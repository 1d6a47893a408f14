"""The FreeDOS boot floppies the machines start from, and the start-up files
the harness writes on a private copy of one: where each floppy keeps its
programs, the CONFIG.SYS (memory managers, the shell) and the AUTOEXEC.BAT
that ends in B:\\AUTORUN.BAT."""

import os
import subprocess

from .disks import MTOOLS_ENV

REPO_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
DOS_FOLDER = os.path.join(REPO_ROOT, "..", "shared", "dos")
DEFAULT_BOOT_IMAGE = os.path.join(DOS_FOLDER, "FD13BOOT.img")
# The older FreeDOS floppy, with CONFIG.SYS and \FDOS.
OLD_FLOPPY = os.path.abspath(os.environ.get("ROWKEEP_FREEDOS_OLD_IMG") or
                             os.path.join(DOS_FOLDER, "fdstd144.img"))


def boot_image_path():
    """The FreeDOS boot floppy: $ROWKEEP_FREEDOS_IMG, else ../shared/dos/."""
    return os.path.abspath(os.environ.get("ROWKEEP_FREEDOS_IMG") or DEFAULT_BOOT_IMAGE)


class BootLayout:
    """Where a boot floppy keeps its start-up files and programs."""

    def __init__(self, config, autoexec, dos_dir, bin_dir, shell, himem, emm):
        self.config, self.autoexec = config, autoexec
        self.dos_dir, self.bin_dir = dos_dir, bin_dir
        self.shell, self.himem, self.emm = shell, himem, emm


# FreeDOS 1.3: FDCONFIG.SYS and FDAUTO.BAT, the programs in \FREEDOS\BIN.
FD13_LAYOUT = BootLayout("FDCONFIG.SYS", "FDAUTO.BAT", "A:\\FREEDOS", "A:\\FREEDOS\\BIN",
                         "A:\\FREEDOS\\BIN\\COMMAND.COM A:\\FREEDOS\\BIN /E:2048 /P=A:\\FDAUTO.BAT",
                         "HIMEMX.EXE", "JEMM386.EXE")
# The older floppies: CONFIG.SYS and AUTOEXEC.BAT, COMMAND.COM in the root,
# the programs and the 2003 HIMEM and EMM386 in \FDOS.
FDOS_LAYOUT = BootLayout("CONFIG.SYS", "AUTOEXEC.BAT", "A:\\FDOS", "A:\\FDOS",
                         "A:\\COMMAND.COM A:\\ /E:1024 /P", "HIMEM.EXE", "EMM386.EXE")


def boot_layout(image):
    """The layout of a boot floppy, told by the folder it keeps its programs in."""
    res = subprocess.run(["mdir", "-b", "-i", image, "::FREEDOS/BIN/COMMAND.COM"], env=MTOOLS_ENV,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return FD13_LAYOUT if res.returncode == 0 else FDOS_LAYOUT


# FreeDOS 1.3 as its installer leaves it: the default choice of the
# FDCONFIG.SYS it writes. JEMMEX gives XMS and upper memory but no EMS
# (NOEMS); DOS, its data and the shell go high, the shell above every
# program loaded low.
FD13_INSTALLED = ["DOS=HIGH", "DOS=UMB", "DOSDATA=UMB",
                  "DEVICE=\\FREEDOS\\BIN\\JEMMEX.EXE NOEMS X=TEST I=TEST NOVME NOINVLPG",
                  "SHELLHIGH=\\FREEDOS\\BIN\\COMMAND.COM \\FREEDOS\\BIN /E:1024 /P=\\FDAUTO.BAT"]
# HIMEMX alone: XMS, DOS in the HMA, no upper memory and no EMS.
FD13_HIMEMX = ["DOS=HIGH", "DEVICE=\\FREEDOS\\BIN\\HIMEMX.EXE", "SHELL=" + FD13_LAYOUT.shell]


def config_sys(ems, layout=FD13_LAYOUT, config=None):
    """The CONFIG.SYS lines: HIMEM and EMM386 with `ems`, or the boot's own
    `config` (memory managers and shell) instead."""
    lines = ["!SWITCHES=/N /F", "!LASTDRIVE=Z", "!BUFFERS=20", "!FILES=40"]
    if config is not None:
        return lines + list(config)
    if ems:
        lines += ["DOS=HIGH", "DOS=UMB",
                  "DEVICE=%s\\%s" % (layout.bin_dir, layout.himem),
                  "DEVICE=%s\\%s" % (layout.bin_dir, layout.emm)]
    lines.append("SHELL=" + layout.shell)
    return lines


def autoexec(layout=FD13_LAYOUT):
    """The AUTOEXEC.BAT lines: the floppy's programs on the PATH, then B:\\AUTORUN.BAT from B:."""
    return ["@ECHO OFF",
            "SET DOSDIR=" + layout.dos_dir,
            "SET PATH=" + layout.bin_dir,
            "SET LANG=",
            "SET TZ=",
            "B:",
            "CALL B:\\AUTORUN.BAT"]
