"""What an emulator takes of the host: one of its emulator slots, first come,
first served among every test process, and a process that dies with the
test's."""

import contextlib
import ctypes
import fcntl
import os
import signal
import tempfile
import threading
import time

_PR_SET_PDEATHSIG = 1


def die_with_parent():
    """preexec_fn for emulators: the kernel kills the child if the test process dies."""
    try:
        ctypes.CDLL(None).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


def slot_count():
    """How many emulators may run at once: $ROWKEEP_EMULATORS, by default
    the cores and half as many again."""
    return int(os.environ.get("ROWKEEP_EMULATORS") or max(2, (os.cpu_count() or 2) * 3 // 2))


@contextlib.contextmanager
def _locked(path):
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield fd
    finally:
        os.close(fd)


class _Ticket:
    """A place in the queue for slots: a numbered file in queue/, locked for
    as long as its holder waits. A number is drawn and its file locked under
    the queue's lock, so that a ticket whose lock can be taken is one whose
    holder has died: whoever finds it removes it."""

    def __init__(self, folder):
        self.folder, self.queue = folder, os.path.join(folder, "queue")
        os.makedirs(self.queue, exist_ok=True)
        with self.locked():
            with open(os.open(os.path.join(self.folder, "next-ticket"), os.O_RDWR | os.O_CREAT, 0o666),
                      "r+") as counter:
                self.number = int(counter.read().strip() or 0)
                counter.seek(0)
                counter.write("%d\n" % (self.number + 1))
                counter.truncate()
            self.path = os.path.join(self.queue, "%012d" % self.number)
            self.fd = os.open(self.path, os.O_RDWR | os.O_CREAT, 0o666)
            fcntl.flock(self.fd, fcntl.LOCK_EX)

    def locked(self):
        """The queue's lock: drawing a number, looking at the queue, leaving it."""
        return _locked(os.path.join(self.folder, "queue.lock"))

    def first(self):
        """Whether no living ticket drawn earlier waits; the dead ones go.
        Called under the queue's lock."""
        for name in sorted(os.listdir(self.queue)):
            if not name.isdigit() or int(name) >= self.number:
                continue
            path = os.path.join(self.queue, name)
            try:
                fd = os.open(path, os.O_RDWR)
            except FileNotFoundError:
                continue
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                return False                # its holder waits
            else:
                os.unlink(path)             # its holder has died
            finally:
                os.close(fd)
        return True

    def leave(self):
        """Called under the queue's lock, or with no slot taken."""
        if self.fd is not None:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self.path)
            os.close(self.fd)
            self.fd = None


_slots_held = threading.local()


class EmulatorSlot:
    """One of the machine's emulator slots, shared by every test process on
    it through lock files in the temporary folder: at most slot_count()
    emulators run at once, so that several full runs at once still leave
    each guest the processor time its waits count on. They are given in the
    order they were asked for (a ticket each, see _Ticket): a script that
    starts its machines one after another waits for each as long as the
    queue is, not for a draw won against every other waiter. A slot is
    taken before the emulator starts, so the wait for one is part of no
    wait on the guest. A thread that holds one takes a second without
    waiting (a check with two machines at once).

    folder, count   another set of slots than the machine's (a self-test)"""

    FOLDER = os.path.join(tempfile.gettempdir(), "rowkeep-emulator-slots")
    LOOK_EVERY = 0.1        # seconds between two looks at the queue

    def __init__(self, folder=None, count=None):
        self.fd = None
        held = getattr(_slots_held, "count", 0)
        if not held:
            self._take(folder or self.FOLDER, count or slot_count())
        _slots_held.count = held + 1
        self._held = True

    def _take(self, folder, count):
        os.makedirs(folder, exist_ok=True)
        ticket = _Ticket(folder)
        try:
            while True:
                with ticket.locked():
                    if ticket.first():
                        self.fd = self._free_slot(folder, count)
                        if self.fd is not None:
                            ticket.leave()
                            return
                time.sleep(self.LOOK_EVERY)
        finally:
            ticket.leave()

    @staticmethod
    def _free_slot(folder, count):
        for k in range(count):
            fd = os.open(os.path.join(folder, "slot%d" % k), os.O_RDWR | os.O_CREAT, 0o666)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return fd
            except OSError:
                os.close(fd)
        return None

    def release(self):
        """The slot back (once, however often it is called)."""
        if not self._held:
            return
        self._held = False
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
