"""The simulated PC's side of the end-to-end tests that compare a DOS
program with the same source built for the simulated PC: its pages for
the same key script, its printer bytes and files, and the page comparison."""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import arguments as _arguments  # noqa: E402
from harness.pages import format_page_diff, page_dump  # noqa: E402


def arguments():
    return _arguments(("--com", "the DOS program"),
                      ("--host", "the same program built for the simulated PC"),
                      ("--nolpt", "the program that unplugs printer 0", False),
                      ("--fillc", "the program that fills drive C:", False))


class SimulatedRun:
    """The host build run with a key script: the page before each key (step
    n is the screen when the program waits for key n), its final page, the
    printer bytes and the files it wrote (B: is the folder, C: its C). It
    runs when a check first asks for one of them (so not to list the checks)."""

    def __init__(self, host_program, codes=(), printer_status=None):
        self.host_program, self.codes, self.printer_status = host_program, list(codes), printer_status
        self.folder = None
        self._lock = threading.Lock()

    def _run(self):
        with self._lock:
            if self.folder is not None:
                return
            folder = tempfile.mkdtemp(prefix="rowkeep-sim-")
            atexit.register(shutil.rmtree, folder, True)
            env = dict(os.environ)
            if self.printer_status is not None:
                env["ROWKEEP_PRINTER_STATUS"] = "%02x" % self.printer_status
            result = subprocess.run([self.host_program, folder] + ["%04x" % c for c in self.codes],
                                    capture_output=True, text=True, env=env)
            if result.returncode not in (0,):
                raise AssertionError("the simulated run failed (%d): %s"
                                     % (result.returncode, result.stderr))
            self.folder = folder

    def file(self, *names):
        self._run()
        path = os.path.join(self.folder, *names)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def step(self, n):
        page = self.file("STEP%02d.BIN" % n)
        if page is None:
            raise AssertionError("the simulated run never waited for key %d" % n)
        return page


def expect_page(expected, actual, what):
    if expected != actual:
        raise AssertionError("%s differs from the simulated PC:\n%s\nDOS screen:\n%s"
                             % (what, format_page_diff(expected, actual), page_dump(actual)))
