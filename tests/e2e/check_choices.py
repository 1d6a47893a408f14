#!/usr/bin/env python3
"""Every end-to-end script chooses its checks the one way (checks.py), and
ctest runs every script: python3 check_choices.py SCRIPTS_FILE

SCRIPTS_FILE, which tests/CMakeLists.txt writes, has a line for each
script ctest runs: its test's name, the script and its options, split by
tabs. Each script, with its options, must

- with --list print its checks' names, one a line, and run none (no
  tally, no PASS or FAIL, in a few seconds with no emulator);
- with --list --only NAME, and with $ONLY=NAME, list that check alone (its
  first and its last);
- fail a choice that names none of its checks.

And every script in tests/e2e (*_test.py, size_report.py, the harness's
selftest.py) has a line: none is left out of the run. No emulator runs."""

import concurrent.futures
import glob
import os
import subprocess
import sys

E2E = os.path.dirname(os.path.abspath(__file__))
BOUND = 120         # seconds: a script that runs its checks instead of listing them


def listed(command, env=None, *choice):
    """(exit code, output lines) of the script run to list its checks."""
    try:
        done = subprocess.run([sys.executable] + command + ["--list"] + list(choice), capture_output=True,
                              text=True, timeout=BOUND, env=dict(os.environ, **(env or {})))
    except subprocess.TimeoutExpired:
        return None, ["(still running after %d s: it ran its checks)" % BOUND]
    return done.returncode, done.stdout.splitlines() + done.stderr.splitlines()


def faults(name, command):
    """What is wrong with one script's choice of checks; [] when nothing."""
    env = {"ONLY": ""}
    code, names = listed(command, env)
    if code != 0 or not names:
        return ["%s: --list ended with %s:\n    %s" % (name, code, "\n    ".join(names))]
    ran = [line for line in names if line.startswith(("PASS ", "FAIL ")) or line.endswith(" failed")]
    if ran:
        return ["%s: --list ran checks: %s" % (name, "; ".join(ran))]
    found = []
    for check in sorted({names[0], names[-1]}):
        for how, env_now, choice in (("--only", env, ("--only", check)), ("$ONLY", {"ONLY": check}, ())):
            code, chosen = listed(command, env_now, *choice)
            if code != 0 or chosen != [check]:
                found.append("%s: %s %r listed %s (exit code %s), not that check alone"
                             % (name, how, check, chosen, code))
    code, chosen = listed(command, env, "--only", "no check is called this")
    if code == 0:
        found.append("%s: a choice that names no check passed, listing %s" % (name, chosen))
    return found


def main():
    with open(sys.argv[1]) as f:
        scripts = [[field for field in line.rstrip("\n").split("\t") if field] for line in f if line.strip()]
    found = []
    registered = {os.path.realpath(fields[1]) for fields in scripts}
    present = set(map(os.path.realpath, glob.glob(os.path.join(E2E, "*_test.py"))
                      + [os.path.join(E2E, "size_report.py"), os.path.join(E2E, "harness", "selftest.py")]))
    found += ["%s is not run by ctest (no rowkeep_e2e line in tests/CMakeLists.txt)" % os.path.relpath(path, E2E)
              for path in sorted(present - registered)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for result in pool.map(lambda fields: faults(fields[0], fields[1:]), scripts):
            found += result
    for line in found:
        print("FAIL " + line)
    print("%d scripts, each choosing and listing its checks%s"
          % (len(scripts), "" if not found else ": %d faults" % len(found)))
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
