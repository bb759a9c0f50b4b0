"""One end-to-end case on FreeDOS under QEMU: a real DOS kernel, which sets
InDOS, calls INT 28h while it waits for keys and spends real time in its
calls, so a resident program meets what it meets on a PC.

    FdosCase("report",
             tree={"DOCS/A.TXT": 1000},
             commands=[r"A:\\FILL", r"A:\\QMARK SNAP before", r"C:\\KELVORAN"],
             keys=[Wait(4), Snap("report"), Key("Escape")],
             checks=[report_matches_disk(), fsck_clean()])

The machine boots the FreeDOS floppy (A:, with a CONFIG.SYS and
AUTOEXEC.BAT of ours) and has one hard disk, C:, FAT16 with a partition at
sector 63, holding the fixture tree, KELVORAN.EXE and the probe programs in
its root.  Harness tools and outputs are on A:: QMARK.COM (the batch's line
to the harness, see qmark.S), FILL.COM, and every file the commands write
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
import re
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from typing import Callable

import disks
from disks import DiskSpec, Mtools, minfo_figures
from dosbox import PROBES, Key, Snap, Type, Wait, build_probe
from harness import (ERRORLEVEL_LADDER, FILL_COM, FREEDOS_PROGRAMS_IMAGE, FromImage, Program, Result, Skip,
                     _resolve_programs)
from qemu import Capture, Machine, qemu_usable

HERE = Path(__file__).resolve().parent
FIXTURES = HERE / "fixtures" / "freedos"
BOOT_IMAGE = FIXTURES / "freedos.boot.disk.1.4MB.img"
MOUSE_DRIVER = FIXTURES / "CTMOUSE.EXE"
TOOLS_LETTER = "A"
# On C:\ in every run, beside the fixture tree.
DEFAULT_PROGRAMS = ("KELVORAN.EXE", "TESTPROG.COM", "MEMFREE.COM", "LINEIN.COM")

CONFIG_SYS = ["SWITCHES=/F /N", "FILES=20", "BUFFERS=20",
              r"SHELL=A:\COMMAND.COM A:\ /E:1024 /P"]
# XMS and DOS in the high memory area, for programs that need the room.
HIMEM_CONFIG = [r"DEVICE=A:\HIMEM.EXE", "DOS=HIGH"]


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


def _build_disks(case: FdosCase, dos_dir: Path | None, workdir: Path, probe_dir: Path) -> Mtools:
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
    return mt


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
    mt = _build_disks(case, dos_dir, workdir, probe_dir)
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


# ------------------------------------------------------------------ checks

def batch_ended(r: FdosResult):
    """The batch reached its end by itself."""
    if r.timed_out:
        raise AssertionError("the batch did not end: the program under test hung or waited for "
                             f"keys that never came; the last screen:\n{r.snap('hung').dump()}")


def fsck_clean(drive: str = "c"):
    """fsck.fat finds nothing to mend on the disk after the session."""
    def check(r: FdosResult):
        image = r.workdir / f"{drive}.img"
        offset = disks.PARTITION_START_SECTOR * disks.SECTOR_BYTES if drive == "c" else 0
        with tempfile.NamedTemporaryFile(dir=r.workdir, suffix=".fat") as part:
            part.write(image.read_bytes()[offset:])
            part.flush()
            proc = subprocess.run(["fsck.fat", "-n", part.name], capture_output=True, text=True,
                                  timeout=60)
        if proc.returncode != 0:
            raise AssertionError(f"fsck.fat on {drive.upper()}: exit {proc.returncode}\n"
                                 f"{proc.stdout}{proc.stderr}")
    return check


def _report_figure(r: FdosResult, snap: str, row: int, label: str) -> int:
    """The byte count after `label` on the report's row, wherever the row starts."""
    s = r.snap(snap)
    m = re.search(re.escape(label) + r" +(%?[\d,]+)", s.row_text(row))
    if not m:
        raise AssertionError(f"no {label!r} line on {snap!r}:\n{s.dump()}")
    return int(m.group(1).replace(",", "").lstrip("%"))


def total_matches_mtools(snap: str = "report", drive: str = "c"):
    """The report's disk size is the data area's clusters as mtools reads the
    boot sector: every cluster, FAT32's root directory's included."""
    def check(r: FdosResult):
        shown = _report_figure(r, snap, 8, "Total Space on Disk:")
        out = Mtools(r.workdir).run("minfo", f"{drive}:")
        fig = {}
        for key, pattern in (("sector", r"sector size: (\d+)"), ("cluster", r"cluster size: (\d+)"),
                             ("reserved", r"reserved \(boot\) sectors: (\d+)"), ("fats", r"fats: (\d+)"),
                             ("big", r"big size: (\d+)"), ("fat", r"Big fatlen=(\d+)")):
            found = re.search(pattern, out)
            if not found:
                raise AssertionError(f"minfo gave no {key}:\n{out}")
            fig[key] = int(found.group(1))
        clusters = (fig["big"] - fig["reserved"] - fig["fats"] * fig["fat"]) // fig["cluster"]
        total = clusters * fig["cluster"] * fig["sector"]
        if shown != total:
            raise AssertionError(f"report shows a disk of {shown} bytes, mtools {total}")
    return check


def free_matches_mtools(snap: str = "report", drive: str = "c"):
    """The report's free-space figure is what mtools says is free."""
    def check(r: FdosResult):
        shown = _report_figure(r, snap, 9, "Free  Space on Disk:")
        free = minfo_figures(Mtools(r.workdir), drive)["bytes free"]
        if shown != free:
            raise AssertionError(f"report shows {shown} bytes free, mtools {free}")
    return check


def vectors_equal(snap: str, other: str):
    """The 256 interrupt vectors are the same at both snapshots."""
    def check(r: FdosResult):
        a, b = r.low_memory[snap][:1024], r.low_memory[other][:1024]
        diff = [n for n in range(256) if a[4 * n:4 * n + 4] != b[4 * n:4 * n + 4]]
        if diff:
            def vec(mem, n):
                off, seg = int.from_bytes(mem[4 * n:4 * n + 2], "little"), \
                    int.from_bytes(mem[4 * n + 2:4 * n + 4], "little")
                return f"{seg:04X}:{off:04X}"
            shown = ", ".join(f"INT {n:02X}h {vec(b, n)} -> {vec(a, n)}" for n in diff)
            raise AssertionError(f"vectors changed from {other!r} to {snap!r}: {shown}")
    return check


def ignoring_rows(rows: range, check: Callable, base: str = "before") -> Callable:
    """The check over snapshots whose given rows (1-based) are taken from
    `base`: for programs with a clock on screen."""
    def wrapped(r: FdosResult):
        b = r.snap(base).cells
        def masked(cells: bytes) -> bytes:
            out = bytearray(cells)
            for row in rows:
                at = (row - 1) * 160
                out[at:at + 160] = b[at:at + 160]
            return bytes(out)
        snaps = {n: dataclasses.replace(s, cells=masked(s.cells)) for n, s in r.snaps.items()}
        check(dataclasses.replace(r, snaps=snaps))
    wrapped.__qualname__ = f"ignoring_rows({getattr(check, '__qualname__', check)})"
    return wrapped


def tone_heard(hz: float, min_s: float, max_s: float):
    """The speaker sounded once, at about `hz` (within 10%), for between min_s
    and max_s seconds: the samples away from silence, their span and the
    square wave's transitions within it."""
    def check(r: FdosResult):
        from qemu import SOUND_RATE
        data = r.sound
        rest = data[0] if data else 128
        loud = [i for i, v in enumerate(data) if abs(v - rest) > 8]
        if not loud:
            raise AssertionError(f"no tone in {len(data) / SOUND_RATE:.1f} s of the speaker")
        span = data[loud[0]:loud[-1] + 1]
        seconds = len(span) / SOUND_RATE
        middle = (max(span) + min(span)) / 2
        edges = sum(1 for a, b in zip(span, span[1:]) if (a < middle) != (b < middle))
        got_hz = edges / 2 / seconds if seconds else 0.0
        if not (min_s <= seconds <= max_s) or abs(got_hz - hz) > hz / 10:
            raise AssertionError(f"a tone of {got_hz:.0f} Hz for {seconds:.2f} s; expected {hz:.0f} Hz "
                                 f"for {min_s}-{max_s} s")
    return check


def no_cpu_fault(r: FdosResult):
    """The kernel reported no CPU fault on any screen."""
    for name, s in r.snaps.items():
        if s.contains("Invalid Opcode") or s.contains("General Protection") or s.contains("Divide Error"):
            raise AssertionError(f"a CPU fault on screen {name!r}:\n{s.dump()}")
