"""Running QEMU (qemu-system-i386, TCG, no display) for the FreeDOS cases:
the machine's command line, its QMP socket, keys as a person presses them,
and exact screens read from guest memory.

QEMU gets a process group of its own and is ended by that group, never by
name.  The QMP socket lives in a short temporary folder of its own, because
a Unix socket path may not be longer than 107 bytes.
"""

from __future__ import annotations

import dataclasses
import json
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from emulators.dosbox import Key, Mouse, Snap, Type, Wait, _kill_group
from emulators.screen import Screen

QEMU = "qemu-system-i386"
DEBUG_PORT = 0xE9

SOUND_RATE = 8000
VIDEO_ADDRESS = 0xB8000
SCREEN_BYTES = 4000
# The interrupt vectors and the BIOS data area, read with every screen.
LOW_MEMORY_BYTES = 0x500
BDA = 0x400

# xdotool-style names, as the DOSBox cases write them, to QEMU's key codes.
KEY_NAMES = {"escape": "esc", "return": "ret", "enter": "ret", "space": "spc",
             "backspace": "backspace", "tab": "tab", "up": "up", "down": "down",
             "left": "left", "right": "right", "home": "home", "end": "end",
             "prior": "pgup", "next": "pgdn", "delete": "delete", "insert": "insert",
             "alt": "alt", "alt_r": "alt_r", "shift": "shift", "ctrl": "ctrl", "control": "ctrl",
             "pause": "pause", "scroll_lock": "scroll_lock",
             **{f"f{n}": f"f{n}" for n in range(1, 13)}}
# Characters typed with or without shift (a US keyboard).
CHAR_KEYS = {" ": ("spc", False), "\\": ("backslash", False), ":": ("semicolon", True),
             ";": ("semicolon", False), ".": ("dot", False), ">": ("dot", True),
             ",": ("comma", False), "<": ("comma", True), "/": ("slash", False),
             "?": ("slash", True), "-": ("minus", False), "_": ("minus", True),
             "=": ("equal", False), "+": ("equal", True), "'": ("apostrophe", False),
             '"': ("apostrophe", True), "*": ("8", True), "%": ("5", True), "!": ("1", True),
             "$": ("4", True), "@": ("2", True), "#": ("3", True), "&": ("7", True),
             "(": ("9", True), ")": ("0", True), "[": ("bracket_left", False),
             "]": ("bracket_right", False), "|": ("backslash", True)}

# How a person presses keys: a chord's keys go down one after the other, are
# held, and come up in reverse order.  DOS sees a break code for every make.
CHORD_GAP_S = 0.04
HOLD_S = 0.12
TYPE_GAP_S = 0.04


def _die_with_parent():
    """In the child before exec: SIGKILL once the harness is gone, so that a
    run ended from outside (a CTest timeout kills only the harness) leaves no
    machine spinning on."""
    import ctypes
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def qcode(name: str) -> str:
    low = name.lower()
    if low in KEY_NAMES:
        return KEY_NAMES[low]
    if len(low) == 1 and (low.isalnum()):
        return low
    if name in CHAR_KEYS and not CHAR_KEYS[name][1]:
        return CHAR_KEYS[name][0]
    raise ValueError(f"no QEMU key code for {name!r}")


def char_chord(ch: str) -> list[str]:
    if ch.isalpha():
        return ["shift", ch.lower()] if ch.isupper() else [ch]
    if ch.isdigit():
        return [ch]
    if ch in CHAR_KEYS:
        code, shifted = CHAR_KEYS[ch]
        return ["shift", code] if shifted else [code]
    raise ValueError(f"cannot type {ch!r}")


@dataclasses.dataclass
class Hold:
    """One chord pressed and held for hold_s (Key holds it HOLD_S)."""
    keys: str
    hold_s: float
    after_s: float = 0.3


@dataclasses.dataclass
class Until:
    """Waits until the screen shows the text (with gone: no longer shows it),
    polled from outside with the machine running on, at most timeout_s; then
    goes on either way, and the checks tell."""
    text: str
    timeout_s: float = 30.0
    gone: bool = False

    def __call__(self, machine: "Machine"):
        what = f"{'no longer ' if self.gone else ''}shows {self.text!r}"
        deadline = time.monotonic() + self.timeout_s
        while time.monotonic() < deadline:
            if machine.peek().contains(self.text) != self.gone:
                machine._log(f"screen {what}")
                return
            time.sleep(0.05)
        machine._log(f"screen still not {what} after {self.timeout_s} s")


class QmpError(RuntimeError):
    pass


class Qmp:
    """A QMP connection: one command at a time (a lock: the key script and the
    batch's snapshot requests share it); events are skipped."""

    def __init__(self, path: Path, timeout_s: float = 15.0):
        deadline = time.monotonic() + timeout_s
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(str(path))
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.settimeout(30)
        self.file = self.sock.makefile("rw", encoding="utf-8")
        self.lock = threading.Lock()
        json.loads(self.file.readline())  # the greeting
        self.command("qmp_capabilities")

    def command(self, name: str, **arguments):
        with self.lock:
            msg = {"execute": name, **({"arguments": arguments} if arguments else {})}
            self.file.write(json.dumps(msg) + "\n")
            self.file.flush()
            while True:
                line = self.file.readline()
                if not line:
                    raise QmpError(f"QMP closed during {name}")
                reply = json.loads(line)
                if "error" in reply:
                    raise QmpError(f"{name}: {reply['error'].get('desc')}")
                if "return" in reply:
                    return reply["return"]

    def close(self):
        try:
            self.file.close()
            self.sock.close()
        except OSError:
            pass


@dataclasses.dataclass
class Capture:
    """One reading of the machine: the screen and the first 1280 bytes of
    memory (vectors and BIOS data)."""
    name: str
    screen: Screen
    low_memory: bytes


def _page_shown(low: bytes) -> int:
    """Where the page shown begins: the frame buffer of the mode (B000h in
    mode 7) at the page's offset, as the BIOS keeps them."""
    bda = low[BDA:]
    base = 0xB0000 if bda[0x49] == 7 else VIDEO_ADDRESS
    return base + int.from_bytes(bda[0x4E:0x50], "little")


def screen_from(cells: bytes, low: bytes, index: int) -> Screen:
    bda = low[BDA:]
    page = bda[0x62]
    col, row = bda[0x50 + 2 * page], bda[0x51 + 2 * page]
    ticks = int.from_bytes(bda[0x6C:0x70], "little")
    return Screen(bytes(cells), row, col, bda[0x61], bda[0x60], bda[0x49], page, bda[0x84],
                  bda[0x17], ticks, index)


class Machine:
    """One QEMU run: start(), then keys and captures, then quit()."""

    def __init__(self, workdir: Path, drives: list[str], memory_mb: int = 16, log=None,
                 sound: bool = False):
        self.workdir = Path(workdir)
        self.drives = drives            # extra -drive arguments
        self.memory_mb = memory_mb
        # The PC speaker's output, recorded (8-bit samples at SOUND_RATE).
        self.sound_path = self.workdir / "speaker.wav" if sound else None
        self.proc: subprocess.Popen | None = None
        self.qmp: Qmp | None = None
        self.debug_path = self.workdir / "debugcon.txt"
        self.captures_dir = self.workdir / "screens"
        self._sock_dir: str | None = None
        self._log = log or (lambda text: None)
        self.captures: list[Capture] = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        self.captures_dir.mkdir(exist_ok=True)
        self._sock_dir = tempfile.mkdtemp(prefix="kvq")
        sock = Path(self._sock_dir) / "qmp"
        args = [QEMU, "-nodefaults", "-display", "none", "-vga", "std", "-accel", "tcg",
                "-m", str(self.memory_mb), "-rtc", "base=2026-01-01T12:00:00",
                "-qmp", f"unix:{sock},server=on,wait=off",
                "-debugcon", f"file:{self.debug_path}", "-no-reboot", "-boot", "a",
                # SeaBIOS's own log (its port 402h): where a disk wait timed out.
                "-chardev", f"file,id=bios,path={self.workdir / 'seabios.log'}",
                "-device", "isa-debugcon,iobase=0x402,chardev=bios"]
        if self.sound_path:
            args += ["-audiodev", f"wav,id=speaker,path={self.sound_path},out.frequency={SOUND_RATE},"
                     "out.channels=1,out.format=u8", "-machine", "pcspk-audiodev=speaker"]
        for d in self.drives:
            args += ["-drive", d]
        (self.workdir / "qemu.cmd").write_text(" ".join(args) + "\n")
        log = open(self.workdir / "qemu.stderr", "wb")
        self.proc = subprocess.Popen(args, cwd=self.workdir, stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=subprocess.STDOUT, start_new_session=True,
                                     preexec_fn=_die_with_parent)
        log.close()
        self.qmp = Qmp(sock)
        return self

    def running(self) -> bool:
        return self.proc is not None and self.proc.poll() is None

    # ------------------------------------------------------------- keys

    def _event(self, key: str, down: bool):
        self.qmp.command("input-send-event", events=[
            {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": key}}}])

    def chord(self, codes: list[str], hold_s: float = HOLD_S):
        for i, c in enumerate(codes):
            if i:
                time.sleep(CHORD_GAP_S)
            self._event(c, True)
        time.sleep(hold_s)
        for i, c in enumerate(reversed(codes)):
            if i:
                time.sleep(CHORD_GAP_S)
            self._event(c, False)

    def send(self, step):
        if isinstance(step, Wait):
            time.sleep(step.seconds)
            return
        if not self.running():
            raise RuntimeError(f"QEMU ended before step {step}")
        if isinstance(step, (Key, Hold)):
            hold_s = step.hold_s if isinstance(step, Hold) else HOLD_S
            for chord in step.keys.split():
                self._log(f"key {chord}" + (f" held {hold_s:.2f} s" if isinstance(step, Hold) else ""))
                self.chord([qcode(k) for k in chord.split("+")], hold_s)
                time.sleep(TYPE_GAP_S)
            time.sleep(step.after_s)
        elif isinstance(step, Type):
            self._log(f"type {step.text!r}" + (" and Enter" if step.enter else ""))
            for ch in step.text:
                self.chord(char_chord(ch), TYPE_GAP_S)
                time.sleep(TYPE_GAP_S)
            if step.enter:
                self.chord(["ret"], TYPE_GAP_S)
            time.sleep(step.after_s)
        elif isinstance(step, Snap):
            self.capture(step.name)
            time.sleep(step.after_s)
        elif isinstance(step, Mouse):
            self._log(f"mouse by {step.dx},{step.dy}" + (" and a click" if step.click else ""))
            if step.dx or step.dy:
                self.qmp.command("input-send-event", events=[
                    {"type": "rel", "data": {"axis": "x", "value": step.dx}},
                    {"type": "rel", "data": {"axis": "y", "value": step.dy}}])
            if step.click:
                for down in (True, False):
                    time.sleep(HOLD_S)
                    self.qmp.command("input-send-event", events=[
                        {"type": "btn", "data": {"down": down, "button": "left"}}])
            time.sleep(step.after_s)
        elif callable(step):
            step(self)  # a step of a benchmark's own, given the machine
        else:
            raise TypeError(f"unknown key-script step {step!r}")

    # ------------------------------------------------------------- memory

    def _read(self, address: int, size: int, path: Path) -> bytes:
        self.qmp.command("pmemsave", val=address, size=size, filename=str(path))
        return path.read_bytes()

    def capture(self, name: str) -> Capture:
        """The screen and low memory of a stopped machine, so that both are of
        one instant; then it runs on."""
        self.qmp.command("stop")
        try:
            index = len(self.captures)
            low = self._read(0, LOW_MEMORY_BYTES, self.captures_dir / f"{index:02d}-{name}.low")
            cells = self._read(_page_shown(low), SCREEN_BYTES, self.captures_dir / f"{index:02d}-{name}.scr")
        finally:
            self.qmp.command("cont")
        c = Capture(name, screen_from(cells, low, index), low)
        self.captures.append(c)
        self._log(f"screen {name!r}: cursor {c.screen.cursor_row},{c.screen.cursor_col}, "
                  f"tick {c.screen.ticks}")
        return c

    def peek(self) -> Screen:
        """The screen of the running machine, for polling: not kept, and the
        machine is not stopped (cells and cursor may be a moment apart)."""
        low = self._read(0, LOW_MEMORY_BYTES, self.captures_dir / "peek.low")
        return screen_from(self._read(_page_shown(low), SCREEN_BYTES, self.captures_dir / "peek.scr"), low, -1)

    def debug_lines(self) -> list[str]:
        try:
            return self.debug_path.read_bytes().decode("cp437").splitlines(keepends=True)
        except FileNotFoundError:
            return []

    def quit(self, timeout_s: float = 10.0) -> bool:
        """Ends QEMU through QMP (the disk images are written out); False when
        it had to be killed."""
        if not self.running():
            return True
        try:
            self.qmp.command("quit")
        except (QmpError, OSError):
            pass
        try:
            self.proc.wait(timeout=timeout_s)
            return True
        except subprocess.TimeoutExpired:
            return False

    def close(self):
        if self.qmp is not None:
            self.qmp.close()
            self.qmp = None
        _kill_group(self.proc)
        self.proc = None
        if self._sock_dir:
            shutil.rmtree(self._sock_dir, ignore_errors=True)
            self._sock_dir = None


def qemu_usable() -> bool:
    return shutil.which(QEMU) is not None
