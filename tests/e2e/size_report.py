#!/usr/bin/env python3
"""Size report: ROWKEEP.COM's file size, and the conventional memory it
keeps resident on FreeDOS in each mode, measured as the largest free block
before the start minus after it (FREEMEM.COM both times). It prints the
figures; it checks only that each measurement was made.

A mode is a line of MODES: a label and the machine's settings."""

import os

from common import run_checks
from resident import EMS, OLD, PLAIN, arguments, free_memory, machine, wait_free

args = arguments()

MODES = [("FreeDOS 1.3, no EMS", PLAIN),
         ("FreeDOS 1.3, EMS (HIMEMX + JEMM386)", EMS),
         ("older FreeDOS floppy, no EMS", OLD)]

results = {}


def measure(label, mode):
    def check():
        with machine(args, mode, [free_memory("BEFORE"), "ROWKEEP", free_memory("AFTER")]) as dos:
            before, after = wait_free(dos, mode, "BEFORE", "AFTER")
        if not 0 < before - after < before:
            raise AssertionError("largest free block %d before, %d after: no measurement" % (before, after))
        results[label] = (before, after)
    return check


checks = [("measured on %s" % label, measure(label, mode)) for label, mode in MODES]
try:
    run_checks(checks, parallel=len(checks))
finally:
    size = os.path.getsize(os.path.join(args.dos, "ROWKEEP.COM"))
    print("ROWKEEP.COM file size: %d bytes" % size)
    for label, _ in MODES:
        if label in results:
            before, after = results[label]
            print("resident in conventional memory, %s: %d bytes (largest free block %d before, %d after)"
                  % (label, before - after, before, after))
        else:
            print("resident in conventional memory, %s: not measured" % label)
