"""What the end-to-end tests share: the simulated PC's pages for the same
program and key script, page comparison, and a small pass/fail tally."""

import argparse
import atexit
import concurrent.futures
import os
import re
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


def chosen(checks, text):
    """The (name, function) pairs whose names hold `text` as whole words
    (all of them when it is empty): "DOSBox" chooses "... on DOSBox", not
    "... DOSBox's own ...", nor "DOSBoxes"."""
    if not text:
        return list(checks)
    words = re.compile(r"(?<![\w'])%s(?![\w'])" % re.escape(text))
    return [c for c in checks if words.search(c[0])]


def _run_check(check):
    """None when check() passes, else its traceback as text."""
    try:
        check()
        return None
    except Exception:  # noqa: BLE001 - every failure is reported the same way
        return traceback.format_exc()


def run_checks(checks, parallel=1):
    """Runs (name, function) pairs and prints a tally; the exit code tells.

    With parallel > 1 that many checks run at once, each in a thread of its
    own (each on a machine of its own); $ROWKEEP_E2E_PARALLEL caps it.
    Results are printed as the checks end.
    """
    limit = os.environ.get("ROWKEEP_E2E_PARALLEL")
    if limit:
        parallel = max(1, min(parallel, int(limit)))
    passed = failed = 0

    def report(name, error):
        nonlocal passed, failed
        if error is None:
            passed += 1
            print("PASS %s" % name, flush=True)
        else:
            failed += 1
            print("FAIL %s\n%s" % (name, error), flush=True)

    if parallel <= 1:
        for name, check in checks:
            report(name, _run_check(check))
    else:
        with concurrent.futures.ThreadPoolExecutor(max_workers=parallel) as pool:
            running = {pool.submit(_run_check, check): name for name, check in checks}
            for done in concurrent.futures.as_completed(running):
                report(running[done], done.result())
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)
