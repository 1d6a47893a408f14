"""What the FreeDOS and DOSBox machines share: pacing, time-outs, child processes."""

import ctypes
import signal

KEY_GAP = 0.08      # seconds between two keys
POLL = 0.05         # seconds between two looks at the screen or a file
TIMEOUT = 120.0     # failure bound for every wait; never a delay
# A wait that takes longer than this says so in the test output.
SLOW_WAIT = 15.0
# A FreeDOS wait fails only once its time-out has passed in host time and in
# the guest's own clock (a loaded host runs the guest slowly), and at the
# latest after this many time-outs of host time (a guest whose clock stopped).
GUEST_TIME_LIMIT = 3

_PR_SET_PDEATHSIG = 1


def die_with_parent():
    """preexec_fn for emulators: the kernel kills the child if the test process dies."""
    try:
        ctypes.CDLL(None).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass
