#!/usr/bin/env python3
"""C:\\SAVED.TXT is on the disk when the pop-up closes, on FreeDOS with EMS
and without.

ROWKEEP resident, KEYREC running: KEYREC only waits for keys, so after the
pop-up nothing asks DOS for the disk again. The test reads C:'s disk image
from the host while DOS runs on (QEMU writes a guest's sector to the image
file as the guest writes it, with no cache of its own in between): the
tagged lines must be there, in the directory entry's size too, as soon as
the screen is back. A file only closed can stay in DOS's buffers until
some later disk call; committed before the close, it cannot.

The first pop-up creates the file, the second appends to it.

FreeDOS (the 1.3 kernel and the older one alike) writes a file's buffers
and directory entry out when it is closed, so on FreeDOS this holds with a
close alone; the commit is for a DOS that keeps a closed file's sectors in
its buffers (the unit tests check that the commit comes, however the
pop-up ends)."""

import time

from checks import expect_bytes, run_checks
from machines import MODES, OLD, arguments, machine
from popup_driver import Popup
from probes import KEYREC_CURSOR, wait_keyrec

args = arguments()
# Time for QEMU's own write of a sector the guest has written to reach the
# image file; the lines are committed before the screen comes back.
ON_DISK_WITHIN = 5


def on_disk_at_once(mode):
    def check():
        with machine(args, mode, ["ROWKEEP", "KEYREC"]) as dos:
            keyrec = wait_keyrec(dos)
            expected = b""
            for tags in (3, 1):
                popup = Popup(dos, keyrec, KEYREC_CURSOR).open()
                for _ in range(tags):
                    popup.tag()
                popup.close()
                expected += popup.saved()
                closed = time.monotonic()
                try:
                    dos.wait_for(lambda: dos.read_c("SAVED.TXT") == expected, timeout=ON_DISK_WITHIN,
                                 what="C:\\SAVED.TXT on the disk image")
                except AssertionError:
                    expect_bytes(expected, dos.read_c("SAVED.TXT"),
                                 "C:\\SAVED.TXT on the disk image %.0f s after the pop-up closed, "
                                 "with DOS running on" % (time.monotonic() - closed))
                    raise
            # KEYREC got none of it: no disk call came from it since.
            wait_keyrec(dos)
    return check


run_checks([("C:\\SAVED.TXT on the disk after the pop-up on %s" % m, on_disk_at_once(m)) for m in MODES + [OLD]],
           parallel=len(MODES) + 1)
