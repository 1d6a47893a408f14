"""Run DOS programs in DOSBox on a private X server and watch them.

A DosBoxMachine starts Xvfb (it picks a free display itself), runs Debian's
dosbox there with a generated configuration, C: mounted from a host folder
and the caller's [autoexec] lines followed by EXIT, and types keys into its
window with xdotool.  DOSBox's memory is not reachable from outside, so a
test watches the files the program writes in the C: folder, the exit of
DOSBox, or a screenshot.

Keys are typed through XTEST (plain `xdotool key`), after giving the DOSBox
window the X input focus: with no window manager, keys otherwise go to the
window under the pointer, and keys sent with `xdotool key --window` (a
synthetic event) lose their modifiers in SDL, so shift-t arrives as 't'.
"""

import os
import select
import shutil
import subprocess
import tempfile
import time

from .pacing import KEY_GAP, POLL, SLOW_WAIT, TIMEOUT
from .slots import SlotLife, die_with_parent


_CONFIG = """\
[sdl]
fullscreen=false
output=surface
autolock=false
waitonerror=false
usescancodes=true

[dosbox]
machine=svga_s3
memsize={memsize}

[render]
frameskip=0
aspect=false
scaler=none

[cpu]
core=auto
cputype=auto
cycles={cycles}

[mixer]
nosound=true

[midi]
mpu401=none
mididevice=none

[sblaster]
sbtype=none

[gus]
gus=false

[speaker]
pcspeaker=false
tandy=off
disney=false

[joystick]
joysticktype=none

[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled

[dos]
xms={xms}
ems={ems}
umb=true

[ipx]
ipx=false

[autoexec]
{autoexec}
"""


class DosBoxMachine(SlotLife):
    """DOSBox under its own Xvfb, C: mounted from a host folder.

    c_dir     host folder mounted as C: (left in place afterwards)
    autoexec  [autoexec] lines run after 'mount c' and 'C:'; EXIT follows
    cycles    'max' or a fixed number of cycles
    """

    def __init__(self, c_dir, autoexec=(), cycles="max", memsize=16, ems=True,
                 timeout=TIMEOUT, xms=True):
        self.c_dir = os.path.abspath(c_dir)
        self.autoexec = list(autoexec)
        self.cycles = cycles
        self.memsize = memsize
        self.ems, self.xms = ems, xms
        self.timeout = timeout
        self.workdir = None
        self.xvfb = None
        self.proc = None
        self.display = None
        self.window = None
        self._last_key = 0.0

    # -- life cycle
    def start(self):
        self.workdir = tempfile.mkdtemp(prefix="rowkeep-dosbox-")
        try:
            self._start_x()
            self._start_dosbox()
            self._find_window()
        except BaseException:
            self.stop()
            raise

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        with open(os.path.join(self.workdir, "xvfb.log"), "wb") as log:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "800x600x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + self.timeout
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:     # Xvfb writes "N\n" once it is ready
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                data = pipe.read(1) if left > 0 and select.select([pipe], [], [], left)[0] else None
                if not data:
                    raise RuntimeError("Xvfb did not start%s:\n%s" % (
                        "" if data is not None else " in %.0f s" % self.timeout, self._log("xvfb.log")))
                number += data
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self.workdir,
                        SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="x11")
        self.env.pop("XAUTHORITY", None)

    def _start_dosbox(self):
        lines = ['MOUNT C "%s"' % self.c_dir, "C:"] + self.autoexec + ["EXIT"]
        conf = os.path.join(self.workdir, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(_CONFIG.format(memsize=self.memsize, cycles=self.cycles,
                                   ems="true" if self.ems else "false",
                                   xms="true" if self.xms else "false",
                                   autoexec="\n".join(lines)))
        self._dosbox_log = open(os.path.join(self.workdir, "dosbox.log"), "wb")
        self.proc = subprocess.Popen(["dosbox", "-conf", conf], env=self.env,
                                     cwd=self.workdir, stdin=subprocess.DEVNULL,
                                     stdout=self._dosbox_log, stderr=subprocess.STDOUT,
                                     preexec_fn=die_with_parent)

    def _xdotool(self, *args, check=True):
        res = subprocess.run(["xdotool"] + list(args), env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=30)
        if check and res.returncode != 0:
            raise RuntimeError("xdotool %s failed: %s"
                               % (" ".join(args), res.stderr.decode(errors="replace")))
        return res.stdout.decode().split()

    def _find_window(self):
        deadline = time.monotonic() + self.timeout
        while True:
            found = self._xdotool("search", "--name", "DOSBox", check=False)
            if found:
                self.window = found[0]
                break
            if self.proc.poll() is not None:
                raise RuntimeError("dosbox exited before opening its window:\n"
                                   + self._log("dosbox.log"))
            if time.monotonic() > deadline:
                raise AssertionError("no DOSBox window after %.0f s" % self.timeout)
            time.sleep(POLL)
        self.focus()

    def focus(self):
        """Give the DOSBox window the keyboard and put the pointer on it."""
        self._xdotool("windowfocus", "--sync", self.window)
        self._xdotool("mousemove", "--window", self.window, "10", "10")

    def _log(self, name):
        try:
            with open(os.path.join(self.workdir, name), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def dosbox_log(self):
        return self._log("dosbox.log")

    def stop(self):
        """End DOSBox and Xvfb and remove the private folder."""
        for proc in (self.proc, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.proc = self.xvfb = None
        if getattr(self, "_dosbox_log", None):
            self._dosbox_log.close()
            self._dosbox_log = None
        if self.workdir and os.environ.get("ROWKEEP_E2E_KEEP") != "1":
            shutil.rmtree(self.workdir, ignore_errors=True)
        self.workdir = None

    # -- keyboard
    def send_key(self, keysym):
        """Type one key by X keysym: 't', 'T', 'shift+t', 'alt+a', 'F1', 'Down', 'Return'."""
        if self.proc is None or self.proc.poll() is not None:
            raise AssertionError("DOSBox is not running\n" + self.dosbox_log())
        gap = self._last_key + KEY_GAP - time.monotonic()
        if gap > 0:
            time.sleep(gap)
        self._xdotool("key", "--clearmodifiers", keysym)
        self._last_key = time.monotonic()

    def send_keys(self, keysyms):
        for keysym in keysyms:
            self.send_key(keysym)

    # -- results
    def c_path(self, name):
        """The host path of a file in the C: folder, matched without regard to case."""
        folder = self.c_dir
        parts = name.replace("\\", "/").split("/")
        for i, part in enumerate(parts):
            try:
                entries = os.listdir(folder)
            except OSError:
                entries = []
            match = [e for e in entries if e.upper() == part.upper()]
            folder = os.path.join(folder, match[0] if match else part)
        return folder

    def read_c(self, name):
        """A file from the C: folder (None when missing)."""
        try:
            with open(self.c_path(name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def wait_for_file(self, name, timeout=None, size=None, settle=0.3):
        """Wait until a C: file exists and has the given size, or else has
        kept one size for `settle` seconds; return its bytes."""
        started = time.monotonic()
        deadline = started + (timeout or self.timeout)
        last, since = None, None
        while True:
            path = self.c_path(name)
            try:
                now = os.path.getsize(path)
            except OSError:
                now = None
            if now is not None and ((size is not None and now == size) or
                                    (size is None and now == last and time.monotonic() - since >= settle)):
                if time.monotonic() - started > SLOW_WAIT:
                    print("slow: waited %.0f s for C:\\%s" % (time.monotonic() - started, name), flush=True)
                return self.read_c(name)
            if now is not None and size is None and now != last:
                last, since = now, time.monotonic()
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for C:\\%s (size now %s, wanted %s)"
                                     % (name, now, size if size is not None else "a steady one"))
            time.sleep(POLL)

    def wait_for_exit(self, timeout=None):
        """Wait for DOSBox to end (the autoexec runs EXIT); return its exit code."""
        try:
            return self.proc.wait(timeout or self.timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("DOSBox still running after %.0f s" % (timeout or self.timeout))

    def screenshot(self, png_path):
        """A picture of the X screen (the DOSBox window is at its top left)."""
        png_path = os.path.abspath(png_path)
        subprocess.run(["import", "-window", "root", png_path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        return png_path
