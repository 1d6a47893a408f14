"""A minimal client of QEMU's machine protocol (QMP) on a unix socket."""

import json
import socket
import time

from .pacing import POLL, TIMEOUT


class QmpError(RuntimeError):
    pass


class Qmp:
    """One command at a time; the events that come meanwhile are kept."""

    def __init__(self, path, timeout=TIMEOUT, alive=lambda: True):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline or not alive():
                    raise QmpError("cannot connect to QMP socket %s" % path)
                time.sleep(POLL)
        self.sock.settimeout(timeout)
        self.buf = b""
        self.events = []
        # QEMU may send an event (RESUME) before its greeting.
        greeting = self._read()
        while "event" in greeting:
            self.events.append(greeting)
            greeting = self._read()
        if "QMP" not in greeting:
            raise QmpError("unexpected QMP greeting: %r" % greeting)
        self.command("qmp_capabilities")

    def _read(self):
        while b"\n" not in self.buf:
            data = self.sock.recv(65536)
            if not data:
                raise QmpError("QMP connection closed")
            self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def command(self, name, **arguments):
        msg = {"execute": name}
        if arguments:
            msg["arguments"] = arguments
        self.sock.sendall(json.dumps(msg).encode() + b"\n")
        while True:
            reply = self._read()
            if "event" in reply:
                self.events.append(reply)
            elif "error" in reply:
                raise QmpError("%s: %s" % (name, reply["error"].get("desc", reply["error"])))
            elif "return" in reply:
                return reply["return"]

    def hmp(self, line):
        """A human-monitor command; its text output, which must be empty."""
        out = self.command("human-monitor-command", **{"command-line": line})
        if out.strip():
            raise QmpError("%s: %s" % (line, out.strip()))
        return out

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
