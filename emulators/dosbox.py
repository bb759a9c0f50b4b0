"""Running DOSBox 0.74-3 for the end-to-end cases: its configuration, a
private Xvfb display, key scripts through xdotool, and the probe programs.

Every process started here gets a process group of its own and is ended by
that group, never by name.
"""

from __future__ import annotations

import dataclasses
import fcntl
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from emulators import E2E_DIR

DISPLAY_LOCK_DIR = Path(tempfile.gettempdir()) / "kelvoran-e2e-displays"
DISPLAY_RANGE = range(140, 240)

# Ctrl+Alt+S: not a DOSBox hot key, and nothing in DOS reacts to it.
SNAP_KEY = "ctrl+alt+s"

PROBES = {"SNAP.COM": "snap.S", "TESTPROG.COM": "testprog.S", "MEMFREE.COM": "memfree.S",
          "DELSWAP.COM": "delswap.S", "FGSTATE.COM": "fgstate.S", "HOOK9.COM": "hook9.S",
          "QMARK.COM": "qmark.S", "LINEIN.COM": "linein.S", "HOOKS.COM": "hooks.S",
          "AHEAD.COM": "ahead.S",
          "MOUSEH.COM": "mouseh.S",
          "VMODE.COM": "vmode.S",
          "AMISLIST.COM": "amislist.S",
          "MCBWALK.COM": "../../bench/mcbwalk.S"}


# ------------------------------------------------------------------ probes

def build_probe(name: str, out_dir: Path) -> Path:
    """Assembles one probe program from its .S file into out_dir (skipped when
    the binary is newer than its source and the files probes include)."""
    src = E2E_DIR / PROBES[name]
    out = Path(out_dir) / name
    sources = [src, *E2E_DIR.glob("*.inc")]
    if out.exists() and out.stat().st_mtime >= max(f.stat().st_mtime for f in sources):
        return out
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=out_dir) as tmp:
        obj = Path(tmp) / "probe.o"
        binary = Path(tmp) / name
        subprocess.run(["as", "--32", "-I", str(E2E_DIR), "-o", str(obj), str(src)], check=True, timeout=60)
        subprocess.run(["ld", "-m", "elf_i386", "-Ttext", "0x100", "--oformat", "binary",
                        "-o", str(binary), str(obj)], check=True, timeout=60)
        os.replace(binary, out)
    return out


# ------------------------------------------------------------------ config

@dataclasses.dataclass
class DosboxConfig:
    machine: str = "svga_s3"          # or "vgaonly", "hercules" for mono tests
    cycles: int = 10000                # cycles=fixed N
    ems: bool = True
    xms: bool = True
    umb: bool = True
    memsize_mb: int = 16
    autoexec: list[str] = dataclasses.field(default_factory=list)

    def render(self, captures_dir: Path) -> str:
        onoff = lambda b: "true" if b else "false"
        lines = [
            "[sdl]", "fullscreen=false", "output=surface", "autolock=false",
            "waitonerror=false", "usescancodes=true", "priority=normal,normal",
            "[dosbox]", f"machine={self.machine}", f"memsize={self.memsize_mb}",
            f"captures={captures_dir}",
            "[render]", "frameskip=0", "aspect=false", "scaler=none",
            "[cpu]", "core=normal", "cputype=auto", f"cycles=fixed {self.cycles}",
            "[mixer]", "nosound=true",
            "[midi]", "mpu401=none", "mididevice=none",
            "[sblaster]", "sbtype=none",
            "[gus]", "gus=false",
            "[speaker]", "pcspeaker=false", "tandy=off", "disney=false",
            "[joystick]", "joysticktype=none",
            "[serial]", "serial1=disabled", "serial2=disabled",
            "serial3=disabled", "serial4=disabled",
            "[dos]", f"xms={onoff(self.xms)}", f"ems={onoff(self.ems)}",
            f"umb={onoff(self.umb)}", "keyboardlayout=none",
        ]
        if not self.ems:
            # 0.74-3 keeps EMS on unless a second [dos] section says otherwise.
            lines += ["[dos]", "ems=false"]
        lines += ["[ipx]", "ipx=false", "[autoexec]", *self.autoexec, ""]
        return "\n".join(lines)


# ------------------------------------------------------------------ processes

def _kill_group(proc: subprocess.Popen | None, term_wait_s: float = 5.0):
    """SIGTERM the process group, then SIGKILL what is left."""
    if proc is None:
        return
    try:
        pgid = os.getpgid(proc.pid)
    except ProcessLookupError:
        pgid = None
    if pgid is not None and proc.poll() is None:
        try:
            os.killpg(pgid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=term_wait_s)
        except subprocess.TimeoutExpired:
            pass
    if pgid is not None:
        try:
            os.killpg(pgid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass


class Display:
    """An Xvfb server on a display number chosen under a lock file, so that
    parallel runs never share one."""

    def __init__(self):
        self.number: int | None = None
        self.proc: subprocess.Popen | None = None
        self._lock_file = None

    def start(self, timeout_s: float = 15.0):
        DISPLAY_LOCK_DIR.mkdir(parents=True, exist_ok=True)
        for n in DISPLAY_RANGE:
            if Path(f"/tmp/.X{n}-lock").exists() or Path(f"/tmp/.X11-unix/X{n}").exists():
                continue
            f = open(DISPLAY_LOCK_DIR / f"{n}.lock", "w")
            try:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                f.close()
                continue
            # Held: check again, a server from outside our locks may have come up.
            if Path(f"/tmp/.X{n}-lock").exists():
                fcntl.flock(f, fcntl.LOCK_UN)
                f.close()
                continue
            self._lock_file = f
            self.number = n
            break
        if self.number is None:
            raise RuntimeError("no free X display number")
        self.proc = subprocess.Popen(
            ["Xvfb", f":{self.number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"Xvfb :{self.number} exited with {self.proc.returncode}")
            r = subprocess.run(["xdpyinfo", "-display", self.name], capture_output=True, timeout=10)
            if r.returncode == 0:
                return self
            time.sleep(0.1)
        raise RuntimeError(f"Xvfb :{self.number} did not come up")

    @property
    def name(self) -> str:
        return f":{self.number}"

    def stop(self):
        _kill_group(self.proc, term_wait_s=3.0)
        self.proc = None
        if self._lock_file is not None:
            fcntl.flock(self._lock_file, fcntl.LOCK_UN)
            self._lock_file.close()
            self._lock_file = None


# ------------------------------------------------------------------ key script

@dataclasses.dataclass
class Key:
    """xdotool key names: "Escape", "Return", "alt+d", "u", "F1" ..."""
    keys: str
    after_s: float = 0.3


@dataclasses.dataclass
class Press:
    """A key held down for hold_s and then let go, as a person presses it
    (Key lets go at once)."""
    keys: str
    hold_s: float = 0.15
    after_s: float = 0.3


@dataclasses.dataclass
class Type:
    """Text typed at the given pace; a trailing Return is sent as a key."""
    text: str
    enter: bool = False
    after_s: float = 0.3


@dataclasses.dataclass
class Wait:
    seconds: float


@dataclasses.dataclass
class Mouse:
    """The mouse moved by dx, dy (host pixels, right and down), then with
    click its left button pressed and let go."""
    dx: int = 0
    dy: int = 0
    click: bool = False
    after_s: float = 0.3


@dataclasses.dataclass
class Snap:
    """Snapshot of the text screen under this name (SNAP must be resident)."""
    name: str
    after_s: float = 0.2


class Session:
    """One DOSBox run in workdir with the given config.

    With keys=False DOSBox runs on SDL's dummy driver; otherwise under a
    display of its own, and send() delivers key-script steps."""

    def __init__(self, workdir: Path, config: DosboxConfig, keys: bool):
        self.workdir = Path(workdir)
        self.config = config
        self.keys = keys
        self.display: Display | None = None
        self.proc: subprocess.Popen | None = None
        self.window: str | None = None
        self.snap_names: list[str] = []
        self.log_path = self.workdir / "dosbox.log"
        self.timed_out = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        conf = self.workdir / "dosbox.conf"
        captures = self.workdir / "captures"
        captures.mkdir(exist_ok=True)
        conf.write_text(self.config.render(captures))
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", HOME=str(self.workdir))
        if self.keys:
            self.display = Display().start()
            env["DISPLAY"] = self.display.name
            env.pop("SDL_VIDEODRIVER", None)
        else:
            env["SDL_VIDEODRIVER"] = "dummy"
            env.pop("DISPLAY", None)
        log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            ["dosbox", "-conf", str(conf), "-noconsole"], cwd=self.workdir, env=env,
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            start_new_session=True)
        log.close()
        if self.keys:
            self._find_window()
        return self

    def _xdotool(self, *args: str, check: bool = True) -> str:
        env = dict(os.environ, DISPLAY=self.display.name)
        r = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(args)}: {r.stderr.strip()}")
        return r.stdout

    def _find_window(self, timeout_s: float = 20.0):
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("DOSBox ended before its window appeared")
            out = self._xdotool("search", "--name", "DOSBox", check=False).split()
            if out:
                self.window = out[0]
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("DOSBox window not found")
        self._xdotool("windowmove", self.window, "0", "0", check=False)
        self._xdotool("mousemove", "--window", self.window, "320", "200", check=False)
        self._xdotool("windowfocus", self.window, check=False)

    def send(self, step):
        if isinstance(step, Wait):
            time.sleep(step.seconds)
            return
        if not self.keys:
            raise RuntimeError("key steps need a session started with keys=True")
        if self.proc.poll() is not None:
            raise RuntimeError(f"DOSBox ended before step {step}")
        if isinstance(step, Key):
            self._xdotool("key", "--delay", "60", *step.keys.split())
            time.sleep(step.after_s)
        elif isinstance(step, Press):
            self._xdotool("keydown", step.keys)
            time.sleep(step.hold_s)
            self._xdotool("keyup", step.keys)
            time.sleep(step.after_s)
        elif isinstance(step, Type):
            if step.text:
                self._xdotool("type", "--delay", "60", step.text)
            if step.enter:
                self._xdotool("key", "Return")
            time.sleep(step.after_s)
        elif isinstance(step, Snap):
            self._xdotool("key", "--delay", "60", SNAP_KEY)
            self.snap_names.append(step.name)
            time.sleep(step.after_s)
        elif isinstance(step, Mouse):
            if step.dx or step.dy:
                self._xdotool("mousemove_relative", "--", str(step.dx), str(step.dy))
            if step.click:
                time.sleep(0.1)
                self._xdotool("click", "1")
            time.sleep(step.after_s)
        else:
            raise TypeError(f"unknown key-script step {step!r}")

    def wait_exit(self, timeout_s: float, kill: bool = True) -> int | None:
        """Waits for DOSBox to end on its own (autoexec's exit); on timeout it is
        ended with SIGTERM, which still writes the images (kill=False leaves it
        running, e.g. for a screenshot)."""
        try:
            return self.proc.wait(timeout=max(0.0, timeout_s))
        except subprocess.TimeoutExpired:
            self.timed_out = True
            if kill:
                _kill_group(self.proc)
            return None

    def screenshot(self, path: Path):
        """The window as an image file (for a human looking at a failure)."""
        if not (self.keys and self.window and self.proc.poll() is None):
            return None
        env = dict(os.environ, DISPLAY=self.display.name)
        r = subprocess.run(["import", "-window", self.window, str(path)], env=env,
                           capture_output=True, timeout=30)
        return path if r.returncode == 0 else None

    def close(self):
        _kill_group(self.proc)
        self.proc = None
        if self.display is not None:
            self.display.stop()
            self.display = None


def xvfb_usable() -> bool:
    return all(shutil.which(t) for t in ("Xvfb", "xdotool", "xdpyinfo"))
