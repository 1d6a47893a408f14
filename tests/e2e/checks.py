"""How an end-to-end script names, chooses and runs its checks.

A script makes its command line with arguments() (its own options and the
choice of checks), builds (name, function) pairs and hands them all to
run_checks(), which chooses and runs them:

  --only TEXT  the checks whose names hold TEXT as whole words ("InDOS":
               both InDOS checks; "DOSBox": the checks on DOSBox, not a
               name with "DOSBox's own" in it); a name that is TEXT
               exactly: that check alone
  --list       prints the names chosen, one a line, and runs nothing
  $ONLY        TEXT where the command line has no --only (ctest passes
               the scripts no options of their own)

A choice that names no check fails: a name mistyped runs nothing, and says so.
"""

import argparse
import concurrent.futures
import os
import re
import sys
import traceback


def _choice_options(parser):
    parser.add_argument("--only", default=None, metavar="TEXT",
                        help="run only the checks whose names hold TEXT as whole words (or are TEXT)")
    parser.add_argument("--list", action="store_true", help="print the names of the checks and run none")


def arguments(*options, description=None):
    """The script's command line: its options (each (flag, help), required,
    or (flag, help, False) where it may be left out), and the choice of
    checks, which run_checks reads."""
    parser = argparse.ArgumentParser(description=description)
    for flag, help, *required in options:
        parser.add_argument(flag, required=required[0] if required else True, help=help)
    _choice_options(parser)
    return parser.parse_args()


def choice():
    """(TEXT, listing) as the command line and $ONLY give them."""
    parser = argparse.ArgumentParser(add_help=False)
    _choice_options(parser)
    given, _ = parser.parse_known_args()
    text = given.only if given.only is not None else os.environ.get("ONLY", "")
    return text, given.list


def listing():
    """Whether the checks are only to be listed (--list)."""
    return choice()[1]


def chosen(checks, text):
    """The (name, function) pairs named `text` exactly, else those whose
    names hold it as whole words (all of them when it is empty): "DOSBox"
    chooses "... on DOSBox", not "... DOSBox's own ...", nor "DOSBoxes"."""
    if not text:
        return list(checks)
    exact = [c for c in checks if c[0] == text]
    if exact:
        return exact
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
    """Chooses among the (name, function) pairs as the command line says
    (see above), then lists them or runs them and prints a tally; the exit
    code tells. Every name must be unique: each can be chosen alone.

    With parallel > 1 up to that many checks run at once, each in a thread
    of its own (each on a machine of its own); $ROWKEEP_E2E_PARALLEL caps it.
    Results are printed as the checks end.
    """
    checks = list(checks)
    names = [name for name, _ in checks]
    twice = sorted({name for name in names if names.count(name) > 1})
    if twice:
        print("FAIL two checks of one name: %s" % "; ".join(twice))
        sys.exit(2)
    text, only_list = choice()
    selected = chosen(checks, text)
    if not selected:
        print("FAIL no check is named %r, nor holds it as whole words; --list names the %d checks"
              % (text, len(checks)))
        sys.exit(2)
    if only_list:
        for name, _ in selected:
            print(name)
        sys.exit(0)
    parallel = max(1, min(parallel, len(selected)))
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
        for name, check in selected:
            report(name, _run_check(check))
    else:
        with concurrent.futures.ThreadPoolExecutor(max_workers=parallel) as pool:
            running = {pool.submit(_run_check, check): name for name, check in selected}
            for done in concurrent.futures.as_completed(running):
                report(running[done], done.result())
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


def expect_bytes(expected, actual, what):
    """Fails unless `actual` is `expected` exactly, showing both."""
    if expected != actual:
        raise AssertionError("%s: expected %d bytes %r\n  got %s bytes %r"
                             % (what, len(expected), expected[:200],
                                None if actual is None else len(actual),
                                None if actual is None else actual[:200]))
