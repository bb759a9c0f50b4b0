"""One end-to-end case: fixture disks, a DOSBox run driven by a key script,
and checks over what came back (screens, disks, files, exit code).

A case is a table entry (see cases.py):

    Case("report_then_esc",
         disks={"c": DiskSpec(tree={"DOCS/A.TXT": 1000})},
         commands=[r"Y:\\KELVORAN"],
         keys=[Wait(3), Snap("report"), Key("Escape")],
         checks=[screen_has("report", "Dir: C:\\\\"), ended_cleanly])

Drive Y: is a folder of the harness holding the probes (SNAP.COM,
TESTPROG.COM) and the program under test, so that none of them sits in the
fixture tree; outputs meant for the checks (TESTPROG.OUT, redirected output)
can be written there too and are read back as Result.outputs.  With
hide_tools, Y: is unmounted while the commands run (SNAP stays resident), so
the program sees only the fixture drives; put it on C: with Program(...).

The batch: mount and imgmount, SNAP /I, SET of env, the start directory,
CLS, the commands, the exit code, SNAP /S (snapshot "final"), SNAP /W, EXIT.
"""

from __future__ import annotations

import dataclasses
import shutil
import time
from pathlib import Path
from typing import Callable

import disks
from disks import DiskSpec, DiskState, Mtools
from dosbox import DosboxConfig, Key, Session, Snap, Type, Wait, build_probe
from screen import Screen

TOOLS_LETTER = "Y"
ERRORLEVEL_LADDER = list(range(1, 21)) + [255]


class Skip(Exception):
    """The case cannot run here (a program under test is not built yet)."""


@dataclasses.dataclass
class Program:
    """A tree entry that places a DOS program on a disk: a probe (SNAP.COM,
    TESTPROG.COM) or a built program from --dos-dir."""
    name: str
    attrs: str = ""


@dataclasses.dataclass
class Case:
    name: str
    commands: list[str]
    disks: dict[str, DiskSpec] = dataclasses.field(default_factory=lambda: {"c": DiskSpec()})
    keys: list = dataclasses.field(default_factory=list)
    checks: list[Callable] = dataclasses.field(default_factory=list)
    env: dict[str, str] = dataclasses.field(default_factory=dict)
    start_dir: str = "C:\\"
    programs: list[str] = dataclasses.field(default_factory=list)  # from --dos-dir onto Y:
    machine: str = "svga_s3"
    ems: bool = True
    cycles: int = 10000
    snap: bool = True            # SNAP /I before the commands
    snap_slots: int = 12
    # Names of all snapshots in slot order, where the key script's Snap steps
    # do not tell it (timed snapshots from SNAP /T); "final" is appended.
    snap_names: list[str] | None = None
    hide_tools: bool = False     # Y: is unmounted while the commands run
    final_snap: bool = True      # SNAP /S after the commands, as "final"
    cls: bool = True
    headless: bool | None = None  # None: headless exactly when there are no key steps
    settle_s: float = 1.0        # after the window appears, before the first step
    timeout_s: float = 90.0      # the whole DOSBox run
    exit_within_s: float = 25.0  # for the batch to end once the key script is done
    description: str = ""

    def uses_keys(self) -> bool:
        if self.headless is not None:
            return not self.headless
        return any(not isinstance(k, Wait) for k in self.keys)


@dataclasses.dataclass
class Result:
    case: Case
    workdir: Path
    snaps: dict[str, Screen]
    snap_list: list[Screen]
    disks: dict[str, DiskState]
    outputs: dict[str, bytes]     # new or changed files on Y:, by upper-case name
    errorlevel: int | None        # of the last command; 255 means 255 or more
    timed_out: bool
    seconds: float
    screenshot: Path | None = None   # the window when DOSBox had to be ended

    def snap(self, name: str) -> Screen:
        if name not in self.snaps:
            raise AssertionError(f"no snapshot named {name!r}; have {sorted(self.snaps)}")
        return self.snaps[name]

    def disk(self, letter: str = "c") -> DiskState:
        return self.disks[letter.lower()]

    def output(self, name: str) -> bytes:
        key = name.upper()
        if key not in self.outputs:
            raise AssertionError(f"no output file {name}; have {sorted(self.outputs)}")
        return self.outputs[key]

    def output_text(self, name: str) -> str:
        return self.output(name).decode("cp437")


def _image_offset(spec: DiskSpec) -> int:
    return disks.PARTITION_START_SECTOR * disks.SECTOR_BYTES if spec.kind == "hdd" else 0


def _resolve_programs(tree: dict, dos_dir: Path | None, tools: Path) -> dict:
    out = {}
    for path, content in tree.items():
        if isinstance(content, Program):
            src = tools / content.name.upper()
            if not src.exists():
                src = (dos_dir / content.name) if dos_dir else None
            if src is None or not src.exists():
                raise Skip(f"{content.name} not built (looked in {dos_dir})")
            content = disks.F(src.read_bytes(), content.attrs) if content.attrs else src.read_bytes()
        out[path] = content
    return out


def _autoexec(case: Case, tools: Path, images: dict[str, Path]) -> list[str]:
    y = TOOLS_LETTER
    lines = ["@echo off", f'mount {y.lower()} "{tools}"']
    for letter, image in images.items():
        spec = case.disks[letter]
        if spec.kind == "hdd":
            lines.append(f'imgmount {letter} "{image}" -t hdd -fs fat')
        else:
            lines.append(f'imgmount {letter} "{image}" -t floppy')
    if case.snap:
        lines.append(f"{y}:\\SNAP /I {case.snap_slots} >NUL")
    for name, value in case.env.items():
        lines.append(f"set {name}={value}")
    drive = case.start_dir[:2]
    lines.append(drive)
    if len(case.start_dir) > 3:
        lines.append(f"cd {case.start_dir[2:]}")
    if case.cls:
        lines.append("cls")
    if case.hide_tools:
        lines.append(f"mount -u {y.lower()} >NUL")
    lines += case.commands
    # The last command's exit code, as the highest level reached; SET and IF
    # keep the level, so it survives until Y: is back.
    lines.append("set E2E_RC=0")
    for n in ERRORLEVEL_LADDER:
        lines.append(f"if errorlevel {n} set E2E_RC={n}")
    if case.hide_tools:
        lines.append(f'mount {y.lower()} "{tools}" >NUL')
    lines.append(f"echo %E2E_RC% >{y}:\\E2E_RC.TXT")
    if case.snap and case.final_snap:
        lines.append(f"{y}:\\SNAP /S")
    if case.snap:
        lines.append(f"{y}:")
        lines.append("cd \\")
        lines.append(f"SNAP /W >{y}:\\E2E_SNAP.TXT")
    lines.append("exit")
    return lines


def run(case: Case, dos_dir: Path | None, workdir: Path, probe_dir: Path | None = None) -> Result:
    t0 = time.monotonic()
    if workdir.exists():
        shutil.rmtree(workdir)
    workdir.mkdir(parents=True)
    tools = workdir / "tools"
    tools.mkdir()
    probe_dir = probe_dir or (workdir / "probes")
    for probe in ("SNAP.COM", "TESTPROG.COM"):
        shutil.copy(build_probe(probe, probe_dir), tools / probe)
    for name in case.programs:
        src = (dos_dir / name) if dos_dir else None
        if src is None or not src.exists():
            raise Skip(f"{name} not built (looked in {dos_dir})")
        shutil.copy(src, tools / name.upper())
    before = {p.name.upper(): p.read_bytes() for p in tools.iterdir() if p.is_file()}

    mt = Mtools(workdir)
    images: dict[str, Path] = {}
    for letter, spec in case.disks.items():
        spec = dataclasses.replace(spec, tree=_resolve_programs(spec.tree, dos_dir, tools))
        images[letter] = disks.build_image(spec, workdir / f"{letter}.img", mt, letter)

    config = DosboxConfig(machine=case.machine, cycles=case.cycles, ems=case.ems,
                          autoexec=_autoexec(case, tools, images))
    uses_keys = case.uses_keys()
    screenshot = None
    with Session(workdir, config, keys=uses_keys) as s:
        s.start()
        if uses_keys:
            time.sleep(case.settle_s)
        for step in case.keys:
            s.send(step)
        left_s = case.timeout_s - (time.monotonic() - t0)
        if s.wait_exit(min(case.exit_within_s, left_s), kill=False) is None:
            screenshot = s.screenshot(workdir / "hung.png")
            s.wait_exit(0.1)
        timed_out = s.timed_out
        sent_snaps = list(s.snap_names)

    # Snapshots: the key script's, in order, then the final one.
    names = (case.snap_names if case.snap_names is not None else sent_snaps) \
        + (["final"] if case.snap and case.final_snap else [])
    snap_files = sorted((p for p in tools.iterdir() if p.name.startswith("SNAP") and p.suffix == ".BIN"),
                        key=lambda p: int(p.stem[4:]))
    snap_list = [Screen.parse(p.read_bytes()) for p in snap_files]
    snaps: dict[str, Screen] = {}
    if case.snap and not timed_out:
        if len(snap_list) != len(names):
            raise AssertionError(
                f"{len(snap_list)} snapshots came back for {len(names)} asked ({names}): "
                "a snapshot key was lost or the probe did not run")
        snaps = dict(zip(names, snap_list))

    outputs = {}
    for p in tools.iterdir():
        if p.is_file():
            data = p.read_bytes()
            if before.get(p.name.upper()) != data and not (p.name.startswith("SNAP") and p.suffix == ".BIN"):
                outputs[p.name.upper()] = data
    rc_text = outputs.get("E2E_RC.TXT", b"").decode("ascii", "replace").strip()
    errorlevel = int(rc_text) if rc_text.isdigit() else None

    states = {letter: disks.read_disk(img, _image_offset(case.disks[letter]))
              for letter, img in images.items()}
    return Result(case, workdir, snaps, snap_list, states, outputs, errorlevel, timed_out,
                  time.monotonic() - t0, screenshot)


# ------------------------------------------------------------------ checks
# Each check takes the Result and raises AssertionError with a readable text.

def ended_cleanly(r: Result):
    """DOSBox reached the end of the batch by itself."""
    if r.timed_out:
        raise AssertionError("DOSBox did not end by itself: the program under test hung or "
                             "waited for keys that never came"
                             + (f"; its window: {r.screenshot}" if r.screenshot else ""))


def errorlevel_is(n: int):
    def check(r: Result):
        if r.errorlevel != n:
            raise AssertionError(f"exit code {r.errorlevel}, expected {n}")
    return check


def screen_has(snap: str, text: str, row: int | None = None, col: int | None = None,
               attr: int | None = None):
    def check(r: Result):
        s = r.snap(snap)
        if row is None:
            if not s.contains(text):
                raise AssertionError(f"{text!r} not on screen {snap!r}:\n{s.dump()}")
            return
        got = s.text(row, col, len(text))
        if got != text:
            raise AssertionError(f"screen {snap!r} row {row} col {col}: {got!r}, expected {text!r}\n{s.dump()}")
        if attr is not None:
            attrs = s.row_attrs(row)[col - 1:col - 1 + len(text)]
            if any(a != attr for a in attrs):
                raise AssertionError(f"screen {snap!r} row {row} col {col}: attributes "
                                     f"{attrs.hex(' ')}, expected {attr:02X}")
    return check


def screen_lacks(snap: str, text: str):
    def check(r: Result):
        s = r.snap(snap)
        if s.contains(text):
            raise AssertionError(f"{text!r} unexpectedly on screen {snap!r}:\n{s.dump()}")
    return check


def no_fatal_error(r: Result):
    """No "Error N" line on the final screen."""
    s = r.snap("final")
    for line in s.lines():
        words = line.split()
        if len(words) >= 2 and words[0] == "Error" and words[1].isdigit():
            raise AssertionError(f"fatal error on the final screen:\n{s.dump()}")


def file_exists(path: str, drive: str = "c", size: int | None = None, attrs: str | None = None):
    def check(r: Result):
        d = r.disk(drive)
        if not d.exists(path):
            raise AssertionError(f"{drive.upper()}:\\{path} missing; files: {sorted(d.entries)}")
        e = d.get(path)
        if size is not None and e.size != size:
            raise AssertionError(f"{drive.upper()}:\\{path} has {e.size} bytes, expected {size}")
        if attrs is not None and e.attr_text != attrs:
            raise AssertionError(f"{drive.upper()}:\\{path} attributes {e.attr_text!r}, expected {attrs!r}")
    return check


def file_absent(path: str, drive: str = "c"):
    def check(r: Result):
        if r.disk(drive).exists(path):
            raise AssertionError(f"{drive.upper()}:\\{path} exists")
    return check


def free_bytes_is(n: int, drive: str = "c"):
    def check(r: Result):
        got = r.disk(drive).free_bytes
        if got != n:
            raise AssertionError(f"{drive.upper()}: has {got} bytes free, expected {n}")
    return check


def screen_image_of(snap: str, path: str = "SCREEN.IMG", drive: str = "c", segment: int = 0xB800):
    """The memory image file holds the 4000 bytes of the named snapshot."""
    def check(r: Result):
        d = r.disk(drive)
        if not d.exists(path):
            raise AssertionError(f"{drive.upper()}:\\{path} missing")
        data = d.get(path).data
        want_header = bytes([0xFD]) + segment.to_bytes(2, "little") + bytes(2) + (4000).to_bytes(2, "little")
        if len(data) != 4008 or data[:7] != want_header or data[-1] != 0x1A:
            raise AssertionError(f"{path}: {len(data)} bytes, header {data[:7].hex(' ')}, "
                                 f"last {data[-1:].hex()}; expected header {want_header.hex(' ')}")
        if data[7:4007] != r.snap(snap).cells:
            first = next(i for i in range(4000) if data[7 + i] != r.snap(snap).cells[i])
            raise AssertionError(f"{path} differs from screen {snap!r} at byte {first}")
    return check


def testprog_passed(name: str = "TESTPROG.OUT", keys: str | None = None):
    """TESTPROG's result file on Y: reports every check ok (and, if given, the
    keys it read, as hex bytes)."""
    def check(r: Result):
        text = r.output_text(name)
        fields = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        bad = [k for k in ("screen", "cursor", "memory", "drive", "directory", "dta")
               if fields.get(k) != "ok"]
        if fields.get("registers", "ok") != "ok":
            bad.append("registers")
        if bad:
            raise AssertionError(f"TESTPROG found changes ({', '.join(bad)}):\n{text}")
        if keys is not None and fields.get("keys", "").upper() != keys.upper():
            raise AssertionError(f"TESTPROG read keys {fields.get('keys')!r}, expected {keys!r}")
    return check


def testprog_screen() -> bytes:
    """The 4000 bytes TESTPROG puts on the screen."""
    out = bytearray()
    for i in range(2000):
        out += bytes([0x21 + i % 94, i // 80 + 1])
    return bytes(out)


# ------------------------------------------------------------------ the report

def expected_scan_totals(disk: DiskState, start_dir: str = "") -> tuple[int, int, int]:
    """(directories including the start one, bytes in the start directory,
    bytes in the tree) as the scan counts them: plain directories only (none
    of read-only, hidden, system), up to 300 below the start, breadth first;
    files that are neither hidden nor system, by their recorded length."""
    start = start_dir.strip("\\").upper()

    def children(dir_path: str):
        p = dir_path + "\\" if dir_path else ""
        return [e for e in disk.entries.values()
                if e.path.startswith(p) and "\\" not in e.path[len(p):]]

    def file_bytes(dir_path: str) -> int:
        return sum(e.size for e in children(dir_path)
                   if not e.is_dir and not e.attrs & (disks.ATTR_HIDDEN | disks.ATTR_SYSTEM))

    dirs = [start]
    i = 0
    while i < len(dirs) and len(dirs) <= 300:
        for e in children(dirs[i]):
            if e.is_dir and (e.attrs & 0x1F) == disks.ATTR_DIRECTORY and len(dirs) <= 300:
                dirs.append(e.path)
        i += 1
    return len(dirs), file_bytes(start), sum(file_bytes(d) for d in dirs)


def format_percent(part: int, total: int) -> str:
    """The report's "##.#" percentage: single precision, floor 0.1, halves away
    from zero; too wide gives "%" and the number."""
    import decimal
    import struct as _struct
    f32 = lambda x: _struct.unpack("<f", _struct.pack("<f", x))[0]
    p = f32(100.0 * f32(part / total))
    p = max(p, f32(0.1))
    text = str(decimal.Decimal(p).quantize(decimal.Decimal("0.1"), rounding=decimal.ROUND_HALF_UP))
    return text.rjust(4) if len(text) <= 4 else "%" + text


def report_matches_disk(snap: str = "report", drive: str = "c", start_dir: str = ""):
    """The report's figures are the disk's: total and free bytes, the scan
    totals of the fixture as read back, and their percentages."""
    import re

    def number(text: str) -> int:
        return int(text.replace(",", "").lstrip("%"))

    def check(r: Result):
        s = r.snap(snap)
        d = r.disk(drive)
        lines = {row: s.row_text(row) for row in (8, 9, 11, 12)}
        m_total = re.search(r"Total Space on Disk: +(%?[\d,]+)", lines[8])
        m_free = re.search(r"Free  Space on Disk: +(%?[\d,]+) +(%?[\d.]+)%", lines[9])
        m_start = re.search(r"Current Directory: +(%?[\d,]+) +(%?[\d.]+)%", lines[11])
        m_tree = re.search(r"(\d+) Directories use: +(%?[\d,]+) +(%?[\d.]+)%", lines[12])
        if not all((m_total, m_free, m_start, m_tree)):
            raise AssertionError(f"report lines not found in {snap!r}:\n{s.dump()}")
        count, start_bytes, tree_bytes = expected_scan_totals(d, start_dir)
        want = {
            "total": (number(m_total.group(1)), d.total_bytes),
            "free": (number(m_free.group(1)), d.free_bytes),
            "free %": (m_free.group(2), format_percent(d.free_bytes, d.total_bytes).strip()),
            "current directory": (number(m_start.group(1)), start_bytes),
            "current directory %": (m_start.group(2), format_percent(start_bytes, d.total_bytes).strip()),
            "directories": (int(m_tree.group(1)), count),
            "tree": (number(m_tree.group(2)), tree_bytes),
            "tree %": (m_tree.group(3), format_percent(tree_bytes, d.total_bytes).strip()),
        }
        bad = [f"{k}: shown {a}, expected {b}" for k, (a, b) in want.items() if a != b]
        if bad:
            raise AssertionError("; ".join(bad) + f"\n{s.dump()}")
    return check
