"""What the end-to-end tests share: the simulated PC's pages for the same
program and key script, page comparison, and a small pass/fail tally."""

import argparse
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.freedos import format_page_diff, page_dump  # noqa: E402


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com", required=True, help="the DOS program")
    parser.add_argument("--host", required=True, help="the same program built for the simulated PC")
    parser.add_argument("--nolpt", help="the program that unplugs printer 0")
    parser.add_argument("--fillc", help="the program that fills drive C:")
    return parser.parse_args()


class SimulatedRun:
    """The host build run with a key script: the page before each key (step
    n is the screen when the program waits for key n), its final page, the
    printer bytes and the files it wrote (B: is the folder, C: its C)."""

    def __init__(self, host_program, codes=(), printer_status=None):
        self.folder = tempfile.mkdtemp(prefix="rowkeep-sim-")
        atexit.register(shutil.rmtree, self.folder, True)
        env = dict(os.environ)
        if printer_status is not None:
            env["ROWKEEP_PRINTER_STATUS"] = "%02x" % printer_status
        result = subprocess.run([host_program, self.folder] + ["%04x" % c for c in codes],
                                capture_output=True, text=True, env=env)
        if result.returncode not in (0,):
            raise AssertionError("the simulated run failed (%d): %s"
                                 % (result.returncode, result.stderr))

    def file(self, *names):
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


def expect_bytes(expected, actual, what):
    if expected != actual:
        raise AssertionError("%s: expected %d bytes %r\n  got %s bytes %r"
                             % (what, len(expected), expected[:200],
                                None if actual is None else len(actual),
                                None if actual is None else actual[:200]))


def run_checks(checks):
    """Runs (name, function) pairs and prints a tally; the exit code tells."""
    passed = failed = 0
    for name, check in checks:
        try:
            check()
            passed += 1
            print("PASS %s" % name, flush=True)
        except Exception:  # noqa: BLE001 - every failure is reported the same way
            failed += 1
            print("FAIL %s" % name, flush=True)
            traceback.print_exc()
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)
