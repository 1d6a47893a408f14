"""Self-test of the end-to-end harness: python3 tests/e2e/harness/selftest.py

Assembles a small probe .COM with nasm and runs it on FreeDOS (in QEMU and in
Bochs) and on DOSBox.  The probe fills the text page with a known pattern, puts the cursor
at row 12, column 34, writes READY.BIN, reads keys until Enter, prints 'Z'
on LPT1 and saves OUT.BIN in the current folder:

    'RK', key count, INT 17h status (AH=2 before, AH=0 writing 'Z', AH=2 after),
    then 16 words of (ASCII, scan code) as INT 16h AH=0 returned them.

Then it shows 'PROBE DONE' at the top left and exits.

On Bochs a second program hangs the PC (interrupts off, a jump to itself):
a wait that times out must report the page it shows, and the machine must
still stop. And a Bochs that stops answering (SIGSTOP) before DOS is up
is started once more, saying so; one that stops answering once DOS is up
fails the wait, started no more. Without an emulator: the page helpers, the
check filter, the QMP client over a server that sends an event before its
greeting, and the emulator slots given first come, first served to
waiters in processes of their own (one that dies waiting holding up no one).
"""

import contextlib
import io
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

E2E = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, E2E)

from checks import arguments, chosen, run_checks  # noqa: E402
from harness.bochs import BochsMachine  # noqa: E402
from harness.dosbox import DosBoxMachine  # noqa: E402
from harness.pacing import POLL, TIMEOUT  # noqa: E402
from harness.pages import format_page_diff, page_cell, page_lines  # noqa: E402
from harness.qemu import QemuMachine  # noqa: E402
from harness.qmp import Qmp  # noqa: E402
from harness.slots import EmulatorSlot  # noqa: E402

PROBE_ASM = r"""
        org 100h
        cld
        mov ax, 0B800h
        mov es, ax
        xor di, di
        xor bx, bx
fill:   mov ax, bx              ; cell i: char i & 0FFh, attr (3i+1) & 0FFh
        add ax, bx
        add ax, bx
        inc ax
        mov ah, al
        mov al, bl
        stosw
        inc bx
        cmp bx, 2000
        jb fill
        mov ah, 02h             ; cursor to row 12, column 34
        xor bh, bh
        mov dx, 0C22h
        int 10h
        mov dx, ready           ; READY.BIN: the probe waits for keys now
        mov cx, 2
        call save
        jc fail
        mov si, keys
readk:  xor ah, ah
        int 16h
        mov [si], ax
        add si, 2
        inc byte [nkeys]
        cmp al, 13
        je gotkeys
        cmp si, keys_end
        jb readk
gotkeys:
        mov ah, 02h
        xor dx, dx
        int 17h
        mov [lpt_pre], ah
        mov ax, 005Ah           ; print 'Z'
        xor dx, dx
        int 17h
        mov [lpt_write], ah
        mov ah, 02h
        xor dx, dx
        int 17h
        mov [lpt_post], ah
        mov dx, outname
        mov cx, rec_end - rec
        call save
        jc fail
        mov si, done
        jmp show
fail:   mov si, failed
show:   xor di, di
        mov ah, 1Fh
showc:  lodsb
        or al, al
        jz quit
        stosw
        jmp showc
quit:   mov ax, 4C00h
        int 21h

save:   ; create file DS:DX and write CX bytes of the record; CF on error
        push cx
        mov ah, 3Ch
        xor cx, cx
        int 21h
        pop cx
        jc .out
        mov bx, ax
        mov ah, 40h
        mov dx, rec
        int 21h
        jc .out
        mov ah, 3Eh
        int 21h
.out:   ret

ready:   db 'READY.BIN', 0
outname: db 'OUT.BIN', 0
done:    db 'PROBE DONE', 0
failed:  db 'PROBE FAIL', 0
rec:     db 'RK'
nkeys:   db 0
lpt_pre: db 0
lpt_write: db 0
lpt_post: db 0
keys:    times 16 dw 0
keys_end:
rec_end:
"""

HANG_TEXT = b"HUNG WITH INTERRUPTS OFF"
HANG_ASM = r"""
        org 100h
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov si, text
        mov ah, 4Eh
show:   lodsb
        or al, al
        jz hang
        stosw
        jmp show
hang:   cli
        jmp hang
text:   db '%s', 0
""" % HANG_TEXT.decode()

RECORD_SIZE = 2 + 4 + 32
# The keys typed, and the (ASCII, scan code) pairs INT 16h must return for them.
EXPECTED_KEYS = [(0x74, 0x14), (0x54, 0x14), (0x31, 0x02), (0x0D, 0x1C)]
QEMU_KEYS = ["t", "shift-t", "1", "ret"]
X_KEYS = ["t", "shift+t", "1", "Return"]


def expected_page():
    page = bytearray()
    for i in range(2000):
        page += bytes([i & 0xFF, (3 * i + 1) & 0xFF])
    return bytes(page)


def parse_record(data):
    assert data is not None, "OUT.BIN missing"
    assert len(data) == RECORD_SIZE and data[:2] == b"RK", "bad OUT.BIN: %r" % data
    count = data[2]
    keys = [(data[6 + 2 * i], data[7 + 2 * i]) for i in range(count)]
    return keys, data[3], data[4], data[5]


def fact(text):
    """A figure of the run, printed as it is found."""
    print("     " + text, flush=True)


def test_page_helpers():
    """Page text and cell diffs, without an emulator."""
    want = expected_page()
    lines = page_lines(want)
    assert len(lines) == 25 and lines[0][32:36] == " !\"#", lines[0]
    assert lines[0][:2] == " ." and lines[2][0xB0 - 160] == "\u2591", lines[2]   # B0h: light shade
    got = bytearray(want)
    got[(2 * 80 + 4) * 2:(2 * 80 + 4) * 2 + 2] = b"X\x4E"
    diff = format_page_diff(want, bytes(got))
    assert diff.startswith("1 cells differ") and "row  3 col  5" in diff, diff
    assert "attr 4E" in diff and format_page_diff(want, want) == "", diff


def test_chosen():
    """A filter chooses the names that hold it as whole words, or the one
    name it is."""
    names = ["measured EMS (HIMEMX + JEMM386; DOSBox's own) on Bochs/FreeDOS",
             "measured swap file (no EMS) on DOSBox", "main path on Bochs with FreeDOS 1.3 and EMS (run 1)"]
    names.append("main path on Bochs with FreeDOS 1.3")    # the start of the one before
    for text, chosen_names in [("DOSBox", names[1:2]), ("Bochs", names[0:4:2] + names[3:]), ("DOSBox's own", names[:1]),
                               ("run 1", names[2:3]), ("run", names[2:3]), ("Box", []), ("", names),
                               ("main path on Bochs with FreeDOS 1.3", names[3:])]:
        got = [name for name, _ in chosen([(name, None) for name in names], text)]
        assert got == chosen_names, "%r chose %r" % (text, got)


def test_qmp_event_first():
    """A QMP server that sends an event before its greeting: the client
    starts and keeps the event."""
    with tempfile.TemporaryDirectory(prefix="rowkeep-qmp-") as folder:
        path = os.path.join(folder, "qmp.sock")
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        server.listen(1)

        def serve():
            peer, _ = server.accept()
            with peer:
                peer.sendall(b'{"event": "RESUME", "data": {}}\r\n'
                             b'{"QMP": {"version": {}, "capabilities": []}}\r\n')
                if b"qmp_capabilities" in peer.recv(4096):
                    peer.sendall(b'{"return": {}}\r\n')
                peer.recv(4096)

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        qmp = Qmp(path, timeout=10)
        qmp.close()
        thread.join(10)
        server.close()
        assert [e["event"] for e in qmp.events] == ["RESUME"], qmp.events


# A waiter in a process of its own: takes the one slot of `folder`, writes
# its name to `record`, gives the slot back.
WAITER = r"""
import sys
sys.path.insert(0, sys.argv[1])
from harness.slots import EmulatorSlot
folder, name, record = sys.argv[2:5]
slot = EmulatorSlot(folder=folder, count=1)
with open(record, "a") as f:
    f.write(name + "\n")
slot.release()
"""
WAITERS = 6


def wait_until(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (TIMEOUT, what))
        time.sleep(POLL)


def queued(folder):
    """How many tickets the queue of `folder` holds."""
    try:
        return sum(name.isdigit() for name in os.listdir(os.path.join(folder, "queue")))
    except FileNotFoundError:
        return 0


@contextlib.contextmanager
def slot_waiters(folder):
    """start(name) starts a waiter and returns once it is in the queue, one
    behind the other; every waiter is gone at the end."""
    record = os.path.join(folder, "order.txt")
    waiters = []

    def start(name):
        waiters.append(subprocess.Popen([sys.executable, "-c", WAITER, E2E, folder, name, record]))
        wait_until(lambda: queued(folder) == len(waiters) or waiters[-1].poll() is not None,
                   "waiter %s in the queue" % name)
        if waiters[-1].poll() is not None:
            raise AssertionError("waiter %s ended (%d) without waiting" % (name, waiters[-1].returncode))
        return waiters[-1]

    def order():
        for waiter in waiters:
            waiter.wait(TIMEOUT)
        with open(record) as f:
            return f.read().split()
    try:
        yield start, order
    finally:
        for waiter in waiters:
            if waiter.poll() is None:
                waiter.kill()
            waiter.wait()


def test_slot_queue():
    """The one slot held, waiters in processes of their own ask for it one
    after another; given back, it goes to each in the order they asked."""
    with tempfile.TemporaryDirectory(prefix="rowkeep-slots-") as folder:
        holder = EmulatorSlot(folder=folder, count=1)
        try:
            with slot_waiters(folder) as (start, order):
                for n in range(WAITERS):
                    start(str(n))
                holder.release()
                got = order()
        finally:
            holder.release()
        if got != [str(n) for n in range(WAITERS)]:
            raise AssertionError("the slot went to the waiters in the order %s, not as they asked" % " ".join(got))
        if queued(folder):
            raise AssertionError("%d tickets left in the queue" % queued(folder))


def test_slot_dead_waiter():
    """A waiter killed in the queue: the one behind it gets the slot."""
    with tempfile.TemporaryDirectory(prefix="rowkeep-slots-") as folder:
        holder = EmulatorSlot(folder=folder, count=1)
        try:
            with slot_waiters(folder) as (start, order):
                dead = start("dead")
                start("alive")
                dead.kill()
                dead.wait()
                holder.release()
                got = order()
        finally:
            holder.release()
        if got != ["alive"] or queued(folder):
            raise AssertionError("after a waiter ahead died: %s got the slot, %d tickets left"
                                 % (got, queued(folder)))


def test_freedos(probe, pc=QemuMachine, name="FreeDOS"):
    """Keys, the text page, the cursor, a file on C: and LPT1 on FreeDOS."""
    start = time.monotonic()
    with pc(files={"PROBE.COM": probe}, autorun=["C:", "B:\\PROBE.COM"], hard_disk=True) as m:
        want = expected_page()
        page = m.wait_for_page(lambda p: p == want, what="the probe's pattern")
        assert not format_page_diff(want, page)
        fact(name + ": probe running %.2f s after start" % (time.monotonic() - start))
        assert m.cursor() == (12, 34), "cursor %r" % (m.cursor(),)
        m.wait_for(lambda: m.read_c("READY.BIN") is not None, what="C:\\READY.BIN")
        m.send_keys(QEMU_KEYS)
        page = m.wait_for_text(b"PROBE DONE")
        assert page_cell(page, 0, 0) == (ord("P"), 0x1F)
        keys, pre, wrote, post = parse_record(m.read_c("OUT.BIN"))
        assert keys == EXPECTED_KEYS, "keys %r" % keys
        lpt = m.wait_for(m.lpt1, what="a byte on LPT1")
        assert lpt == b"Z", "LPT1 got %r" % lpt
        fact(name + ": INT 17h status before %02Xh, on writing %02Xh, after %02Xh"
                             % (pre, wrote, post))
        fact(name + ": whole run %.2f s" % (time.monotonic() - start))
        assert m.read_c("NOSUCH.TXT") is None and m.read_b("AUTORUN.BAT") is not None


def test_bochs_hang(hang):
    """A hung Bochs: the wait's time-out shows the page; the machine stops."""
    with BochsMachine(files={"HANG.COM": hang}, autorun=["B:\\HANG.COM"]) as m:
        m.wait_for_text(HANG_TEXT)
        try:
            m.wait_for_text(b"never shown", timeout=3)
        except AssertionError as e:
            message = str(e)
        else:
            raise AssertionError("a wait on a hung PC did not time out")
        assert HANG_TEXT.decode() in message, message
        start = time.monotonic()
    assert m.proc is None and m.workdir is None
    fact("Bochs: a hung PC reported and stopped in %.2f s" % (time.monotonic() - start))


class StalledBochs(BochsMachine):
    """A Bochs whose process the kernel stops (SIGSTOP) the first `stalls`
    times the guest is let run: it answers no stop request."""

    def __init__(self, stalls, **options):
        super().__init__(**options)
        self.stalls = stalls

    def _resume(self):
        super()._resume()
        if self.stalls:
            self.stalls -= 1
            os.kill(self.proc.pid, signal.SIGSTOP)


def test_bochs_start_again():
    """Started once more only when it did not answer before DOS was up."""
    said = io.StringIO()
    with contextlib.redirect_stdout(said):
        with StalledBochs(1, autorun=["ECHO BOOTED"], timeout=10) as m:
            m.wait_for_text("BOOTED")
    assert "Bochs did not start (Bochs does not stop for its debugger" in said.getvalue(), said.getvalue()
    said = io.StringIO()
    with contextlib.redirect_stdout(said):
        with StalledBochs(0, autorun=["ECHO BOOTED"], timeout=10) as m:
            m.wait_for_text("BOOTED")
            os.kill(m.proc.pid, signal.SIGSTOP)
            try:
                m.wait_for_text("never shown")
            except AssertionError as e:
                assert "does not stop for its debugger" in str(e), str(e)
            else:
                raise AssertionError("a wait on a Bochs that answers no more did not fail")
    assert "once more" not in said.getvalue(), said.getvalue()
    fact("Bochs: started once more when it stopped answering before DOS was up, not after")


def test_dosbox(probe):
    """Keys and a file on C: on DOSBox."""
    start = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="rowkeep-selftest-") as c_dir:
        with open(os.path.join(c_dir, "PROBE.COM"), "wb") as f:
            f.write(probe)
        with DosBoxMachine(c_dir, autoexec=["PROBE.COM"]) as m:
            m.wait_for_file("READY.BIN", size=2)
            fact("DOSBox: probe running %.2f s after start" % (time.monotonic() - start))
            m.send_keys(X_KEYS)
            data = m.wait_for_file("OUT.BIN", size=RECORD_SIZE)
            keys, pre, wrote, post = parse_record(data)
            assert keys == EXPECTED_KEYS, "keys %r" % keys
            m.wait_for_exit()
            fact("DOSBox: INT 17h status before %02Xh, on writing %02Xh, after %02Xh"
                                 % (pre, wrote, post))
            fact("DOSBox: whole run %.2f s" % (time.monotonic() - start))


def assemble(source):
    with tempfile.TemporaryDirectory(prefix="rowkeep-nasm-") as tmp:
        asm, com = os.path.join(tmp, "probe.asm"), os.path.join(tmp, "probe.com")
        with open(asm, "w") as f:
            f.write(source)
        subprocess.run(["nasm", "-f", "bin", "-o", com, asm], check=True)
        with open(com, "rb") as f:
            return f.read()


def main():
    arguments(description="The harness's self-test.")
    probe = lambda: assemble(PROBE_ASM)     # noqa: E731 - assembled when a check needs it
    run_checks([
        ("page text and diff helpers", test_page_helpers),
        ("QMP: an event before the greeting", test_qmp_event_first),
        ("check filters: whole words", test_chosen),
        ("emulator slots: first come, first served", test_slot_queue),
        ("emulator slots: a waiter that died holds up no one", test_slot_dead_waiter),
        ("FreeDOS: keys, text page, cursor, C: file, LPT1", lambda: test_freedos(probe())),
        ("Bochs: keys, text page, cursor, C: file, LPT1", lambda: test_freedos(probe(), BochsMachine, "Bochs")),
        ("Bochs: a hung PC is reported with its page and stopped", lambda: test_bochs_hang(assemble(HANG_ASM))),
        ("Bochs: started again only when it did not get DOS up", test_bochs_start_again),
        ("DOSBox: keys, C: file, exit", lambda: test_dosbox(probe()))])


if __name__ == "__main__":
    main()
