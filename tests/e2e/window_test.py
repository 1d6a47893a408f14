#!/usr/bin/env python3
"""WINTEST.COM on FreeDOS and on DOSBox: the help window drawn over a known
pattern, then the screen put back, byte for byte as on the simulated PC."""

import os
import shutil
import tempfile

from checks import expect_bytes, run_checks
from harness.dosbox import DosBoxMachine
from harness.qemu import QemuMachine
from simulated import arguments, expect_page, SimulatedRun

args = arguments()
simulated = SimulatedRun(args.host)


def on_freedos():
    drawn, restored = simulated.step(0), simulated.step(1)
    with QemuMachine(files={"WINTEST.COM": args.com},
                        autorun=["WINTEST.COM", "echo WINTEST-DONE"]) as dos:
        page = dos.wait_for_page(lambda p: p == drawn, what="the help window")
        expect_page(drawn, page, "the help window")
        dos.send_key("spc")
        page = dos.wait_for_page(lambda p: p == restored, what="the restored pattern")
        expect_page(restored, page, "the restored screen")
        dos.send_key("spc")
        dos.wait_for_text("WINTEST-DONE")
        expect_bytes(drawn, dos.read_b("PAGE1.BIN"), "PAGE1.BIN")
        expect_bytes(restored, dos.read_b("PAGE2.BIN"), "PAGE2.BIN")


def on_dosbox():
    drawn, restored = simulated.step(0), simulated.step(1)
    folder = tempfile.mkdtemp(prefix="rowkeep-dosbox-")
    try:
        shutil.copy(args.com, os.path.join(folder, "WINTEST.COM"))
        with DosBoxMachine(folder, autoexec=["WINTEST.COM"]) as box:
            box.wait_for_file("PAGE1.BIN", size=4000)
            expect_bytes(drawn, box.read_c("PAGE1.BIN"), "the help window on DOSBox")
            box.send_key("space")
            box.wait_for_file("PAGE2.BIN", size=4000)
            expect_bytes(restored, box.read_c("PAGE2.BIN"), "the restored screen on DOSBox")
            box.send_key("space")
            box.wait_for_exit()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


run_checks([("window on FreeDOS", on_freedos), ("window on DOSBox", on_dosbox)])
