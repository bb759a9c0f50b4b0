"""One run of a case on FreeDOS under QEMU: a real DOS kernel, which sets
InDOS, calls INT 28h while it waits for keys and spends real time in its
calls, so a resident program meets what it meets on a PC.  Cases in
tests/e2e/fdos_cases.py, their checks in tests/e2e/fdos.py and harness.py.

    FdosCase("report",
             tree={"DOCS/A.TXT": 1000},
             commands=[r"A:\\FILL", r"A:\\QMARK SNAP before", r"C:\\KELVORAN"],
             keys=[Wait(4), Snap("report"), Key("Escape")],
             checks=[report_matches_disk(), fsck_clean()])

The machine boots the FreeDOS floppy (A:, with a CONFIG.SYS and
AUTOEXEC.BAT of ours) and has one hard disk, C:, FAT16 with a partition at
sector 63, holding the fixture tree, KELVORAN.EXE and the probe programs in
its root.  Harness tools and outputs are on A:: QMARK.COM (the batch's line
to the harness, see tests/e2e/qmark.S), FILL.COM, and every file the commands write
there comes back in Result.outputs.

The batch: CuteMouse (A:\\CTMOUSE, the mouse driver FreeDOS installs, which
finds QEMU's PS/2 mouse through the BIOS) unless the case asks for no mouse
driver, SET of env, the start drive and directory, CLS, "QMARK READY"
(the key script starts here), the commands, the exit code to A:\\E2E_RC.TXT,
"QMARK END" (DOS writes its buffers).  Then the harness reads the screen
("final") and stops QEMU, and the disks are read back.

Screens are read from guest memory with the machine stopped, so a snapshot
costs the guest nothing: Snap("name") in the key script, or
"A:\\QMARK SNAP name" in the batch (the screen exactly as the batch left
it).  Each snapshot also keeps the vectors and the BIOS data area
(Result.low_memory[name]).
"""

from __future__ import annotations

import dataclasses
import shutil
import threading
import time
from pathlib import Path
from typing import Callable

from emulators import E2E_DIR, disks
from emulators.disks import DiskSpec, Mtools
from emulators.dosbox import PROBES, Key, Wait, build_probe
from emulators.dosbox_run import (ERRORLEVEL_LADDER, FILL_COM, FREEDOS_PROGRAMS_IMAGE, Program, Result, Skip,
                                  _resolve_programs)
from emulators.qemu import Capture, Machine, Until, qemu_usable

FIXTURES = E2E_DIR / "fixtures" / "freedos"
BOOT_IMAGE = FIXTURES / "freedos.boot.disk.1.4MB.img"
MOUSE_DRIVER = FIXTURES / "CTMOUSE.EXE"
TOOLS_LETTER = "A"
# On C:\ in every run, beside the fixture tree.
DEFAULT_PROGRAMS = ("KELVORAN.EXE", "TESTPROG.COM", "MEMFREE.COM", "LINEIN.COM")

CONFIG_SYS = ["SWITCHES=/F /N", "FILES=20", "BUFFERS=20",
              r"SHELL=A:\COMMAND.COM A:\ /E:1024 /P"]
# XMS and DOS in the high memory area, for programs that need the room.
HIMEM_CONFIG = [r"DEVICE=A:\HIMEM.EXE", "DOS=HIGH"]

# The program installed resident from C:.
RESIDENT = r"C:\KELVORAN /R"
# The banner's wait ended by a shift press, which leaves no key behind.
BANNER_DONE = [Until("Installed."), Wait(0.3), Key("shift"), Until("Installed.", gone=True),
               Wait(1.5)]
# A text file that TYPE takes about eight seconds to show.
LONG_TEXT = "".join(f"line {i:05d} of a long text file for TYPE to show on the screen\r\n"
                    for i in range(6000))


@dataclasses.dataclass
class FdosCase:
    name: str
    commands: list[str]
    tree: dict = dataclasses.field(default_factory=dict)    # C:, besides the programs
    keys: list = dataclasses.field(default_factory=list)
    checks: list[Callable] = dataclasses.field(default_factory=list)
    env: dict[str, str] = dataclasses.field(default_factory=dict)
    start_dir: str = "C:\\"
    programs: tuple[str, ...] = DEFAULT_PROGRAMS
    size_mb: int = 16
    fat_bits: int = 16           # 32: C: is FAT32 (not read back, a sparse image of size_mb)
    sectors_per_cluster: int | None = None
    memory_mb: int = 16
    himem: bool = False
    mouse: bool = True           # CuteMouse loaded first
    sound: bool = False          # the PC speaker recorded (Result.sound)
    cls: bool = True
    settle_s: float = 0.5         # after READY, before the first step
    boot_within_s: float = 60.0
    exit_within_s: float = 30.0   # for the batch to end once the key script is done
    description: str = ""


@dataclasses.dataclass
class FdosResult(Result):
    low_memory: dict[str, bytes] = dataclasses.field(default_factory=dict)
    log_lines: list[str] = dataclasses.field(default_factory=list)
    sound: bytes = b""           # the speaker's samples, unsigned 8-bit at qemu.SOUND_RATE


class _Log:
    def __init__(self, path: Path, t0: float):
        self.path, self.t0 = path, t0
        self.lines: list[str] = []
        self.lock = threading.Lock()

    def __call__(self, text: str):
        with self.lock:
            line = f"{time.monotonic() - self.t0:7.2f} s  {text}"
            self.lines.append(line)
            with open(self.path, "a") as f:
                f.write(line + "\n")


def _autoexec(case: FdosCase) -> list[str]:
    a = TOOLS_LETTER
    lines = ["@echo off"]
    if case.mouse:
        lines.append(f"{a}:\\CTMOUSE >NUL")
    for name, value in case.env.items():
        lines.append(f"set {name}={value}")
    lines.append(case.start_dir[:2])
    if len(case.start_dir) > 3:
        lines.append(f"cd {case.start_dir[2:]}")
    if case.cls:
        lines.append("cls")
    lines.append(f"{a}:\\QMARK READY")
    lines += case.commands
    lines.append("set E2E_RC=0")
    for n in ERRORLEVEL_LADDER:
        lines.append(f"if errorlevel {n} set E2E_RC={n}")
    lines.append(f"echo %E2E_RC% >{a}:\\E2E_RC.TXT")
    lines.append(f"{a}:\\QMARK END")
    return lines


def _dos_text(lines: list[str]) -> bytes:
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def _build_disks(case: FdosCase, dos_dir: Path | None, workdir: Path, probe_dir: Path) -> None:
    tools = workdir / "tools"
    tools.mkdir()
    for name in PROBES:
        shutil.copy(build_probe(name, probe_dir), tools / name)
    (tools / "FILL.COM").write_bytes(FILL_COM)

    mt = Mtools(workdir)
    boot = workdir / "a.img"
    shutil.copy(BOOT_IMAGE, boot)
    boot.chmod(0o644)
    mt.add_drive("a", boot, 0)
    mt.add_drive("p", FREEDOS_PROGRAMS_IMAGE, 0)
    (tools / "CONFIG.SYS").write_bytes(_dos_text((HIMEM_CONFIG if case.himem else []) + CONFIG_SYS))
    (tools / "AUTOEXEC.BAT").write_bytes(_dos_text(_autoexec(case)))
    if case.himem:
        mt.run("mcopy", "-o", "p:/FDOS/HIMEM.EXE", "a:/HIMEM.EXE")
    if case.mouse:
        mt.run("mcopy", "-o", str(MOUSE_DRIVER), "a:/CTMOUSE.EXE")
    for name in ("CONFIG.SYS", "AUTOEXEC.BAT", "QMARK.COM", "FILL.COM"):
        mt.run("mcopy", "-o", "-m", str(tools / name), f"a:/{name}")

    tree = {name: Program(name) for name in case.programs}
    tree.update(case.tree)
    tree = _resolve_programs(tree, dos_dir, tools)
    spec = DiskSpec(tree=tree, size_mb=case.size_mb, fat_bits=case.fat_bits,
                    sectors_per_cluster=case.sectors_per_cluster)
    disks.build_image(spec, workdir / "c.img", mt, "c")


class _Batch:
    """Follows the debug console: the batch's marks, its snapshot requests
    (served at once: the screen read, then a space for QMARK's wait) and its
    end."""

    def __init__(self, machine: Machine, log: _Log):
        self.machine, self.log = machine, log
        self.ready = threading.Event()
        self.ended = threading.Event()
        self.error: BaseException | None = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._follow, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def _follow(self):
        seen = 0
        try:
            while not self._stop.is_set() and not self.ended.is_set():
                lines = self.machine.debug_lines()
                complete = [l for l in lines[seen:] if l.endswith("\n")]
                for line in complete:
                    self._line(line.strip())
                seen += len(complete)
                if not self.machine.running():
                    break
                time.sleep(0.02)
        except BaseException as e:  # noqa: BLE001 - reported by the run
            self.error = e

    def _line(self, text: str):
        self.log(f"batch: {text}")
        if text == "READY":
            self.ready.set()
        elif text == "END":
            self.ended.set()
        elif text.startswith("SNAP "):
            self.machine.capture(text[5:].strip())
            self.machine.chord(["spc"])

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=5)


def run(case: FdosCase, dos_dir: Path | None, workdir: Path, probe_dir: Path | None = None) -> FdosResult:
    if not qemu_usable():
        raise Skip("qemu-system-i386 is not installed")
    t0 = time.monotonic()
    if workdir.exists():
        shutil.rmtree(workdir)
    workdir.mkdir(parents=True)
    log = _Log(workdir / "run.log", t0)
    probe_dir = Path(probe_dir or (workdir / "probes"))
    _build_disks(case, dos_dir, workdir, probe_dir)
    outputs_before = {e.path: e.data for e in disks.read_disk(workdir / "a.img", 0).entries.values()
                      if not e.is_dir}
    # C: on virtio rather than IDE: under a loaded host SeaBIOS now and then
    # finds QEMU's IDE disk busy for its whole 32-second timeout (seen in
    # about one boot in ten with 14 machines at once, never with virtio); DOS
    # sees the same BIOS disk either way.
    drives = [f"file={workdir / 'a.img'},format=raw,if=floppy,index=0",
              f"file={workdir / 'c.img'},format=raw,if=virtio"]
    timed_out = False
    with Machine(workdir, drives, case.memory_mb, log, sound=case.sound) as m:
        log("QEMU started")
        m.start()
        batch = _Batch(m, log).start()
        try:
            if not batch.ready.wait(case.boot_within_s):
                raise AssertionError(f"FreeDOS did not reach the batch within {case.boot_within_s} s; "
                                     f"see {workdir}")
            time.sleep(case.settle_s)
            for step in case.keys:
                m.send(step)
            if batch.ended.wait(case.exit_within_s):
                m.capture("final")
            else:
                timed_out = True
                log("the batch did not end: the screen kept as 'hung'")
                m.capture("hung")
        finally:
            batch.stop()
            if not m.quit():
                log("QEMU did not quit: killed")
        if batch.error:
            raise batch.error
        log("QEMU ended")
        captures: list[Capture] = list(m.captures)

    snaps = {c.name: c.screen for c in captures}
    low = {c.name: c.low_memory for c in captures}
    states = {"a": disks.read_disk(workdir / "a.img", 0)}
    if case.fat_bits != 32:  # the reader knows FAT12 and FAT16; mtools judges a FAT32 disk
        states["c"] = disks.read_disk(workdir / "c.img", disks.PARTITION_START_SECTOR * disks.SECTOR_BYTES)
    outputs = {p.upper(): e.data for p, e in states["a"].entries.items()
               if not e.is_dir and outputs_before.get(p) != e.data}
    rc_text = outputs.get("E2E_RC.TXT", b"").decode("ascii", "replace").strip()
    errorlevel = int(rc_text) if rc_text.isdigit() else None
    sound = _wav_samples(workdir / "speaker.wav") if case.sound else b""
    return FdosResult(case, workdir, snaps, [c.screen for c in captures], states, outputs, errorlevel,
                      timed_out, time.monotonic() - t0, None, low, log.lines, sound)


def _wav_samples(path: Path) -> bytes:
    import wave
    with wave.open(str(path), "rb") as w:
        return w.readframes(w.getnframes())
