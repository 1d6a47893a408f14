"""What the FreeDOS and DOSBox machines share: pacing, time-outs, child processes."""

import ctypes
import fcntl
import os
import random
import signal
import tempfile
import threading
import time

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


_slots_held = threading.local()


class EmulatorSlot:
    """One of the machine's emulator slots, shared by every test process on
    it through lock files in the temporary folder: at most $ROWKEEP_EMULATORS
    emulators run at once (by default the cores and half as many again), so
    that several full runs at once still leave each guest the processor time
    its waits count on. A slot is taken before the emulator starts, so the
    wait for one is part of no wait on the guest. A thread that holds one
    takes a second without waiting (a check with two machines at once)."""

    FOLDER = os.path.join(tempfile.gettempdir(), "rowkeep-emulator-slots")

    def __init__(self):
        self.fd = None
        held = getattr(_slots_held, "count", 0)
        _slots_held.count = held + 1
        if held:
            return
        count = int(os.environ.get("ROWKEEP_EMULATORS") or max(2, (os.cpu_count() or 2) * 3 // 2))
        os.makedirs(self.FOLDER, exist_ok=True)
        while self.fd is None:
            for k in random.sample(range(count), count):
                fd = os.open(os.path.join(self.FOLDER, "slot%d" % k), os.O_RDWR | os.O_CREAT, 0o666)
                try:
                    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except OSError:
                    os.close(fd)
                    continue
                self.fd = fd
                break
            else:
                time.sleep(0.2)

    def release(self):
        if _slots_held.count:
            _slots_held.count -= 1
        if self.fd is not None:
            os.close(self.fd)       # the lock goes with it
            self.fd = None


class SlotLife:
    """`with` for a machine: a slot first (EmulatorSlot), then start(); at
    the end stop(), then the slot back."""

    def __enter__(self):
        self._slot = EmulatorSlot()
        try:
            self.start()
        except BaseException:
            self._slot.release()
            raise
        return self

    def __exit__(self, *exc):
        try:
            self.stop()
        finally:
            self._slot.release()
        return False
