"""One run of a case in DOSBox: fixture disks, a batch, a key script, and
what came back (screens, disks, files, exit code) for the case's checks to
judge.

A case is a table entry (see tests/e2e/cases.py; checks in tests/e2e/harness.py):

    Case("report_then_esc",
         disks={"c": DiskSpec(tree={"DOCS/A.TXT": 1000})},
         commands=[r"Y:\\KELVORAN"],
         keys=[Wait(3), Snap("report"), Key("Escape")],
         checks=[screen_has("report", "Dir: C:\\\\"), ended_cleanly])

Drive Y: is a folder of the run holding the probes (SNAP.COM,
TESTPROG.COM) and the program under test, so that none of them sits in the
fixture tree; outputs meant for the checks (TESTPROG.OUT, redirected output)
can be written there too and are read back as Result.outputs.  Y:\\FILL
puts a known screen up for the program under test to find.  With
hide_tools, Y: is unmounted while the commands run (SNAP stays resident), so
the program sees only the fixture drives; put it on C: with Program(...).

The batch: mount and imgmount, SNAP /I, SET of env, the start directory,
CLS, the commands, the exit code, SNAP /S (snapshot "final"), SNAP /W, EXIT.
"""

from __future__ import annotations

import dataclasses
import shutil
import subprocess
import time
from pathlib import Path
from typing import Callable

from emulators import E2E_DIR, disks
from emulators.disks import DIR, DiskSpec, DiskState, Mtools
from emulators.dosbox import PROBES, DosboxConfig, Session, Wait, build_probe
from emulators.screen import Screen

TOOLS_LETTER = "Y"
ERRORLEVEL_LADDER = list(range(1, 21)) + [255]

# FILL.COM, on Y: in every run: fills the text frame buffer (B000h in mode 7,
# otherwise B800h) with every character and many attributes, puts the cursor
# at row 12, column 40 (0-based) and ends; it prints nothing.  Kept as bytes
# so that it needs no assembler:
#     mov ax,40h / mov ds,ax / mov ax,0B800h / cmp byte [49h],7 / jne 1f
#     mov ax,0B000h / 1: mov es,ax / xor di,di / mov cx,2000
#     2: mov ax,cx / xor ah,al / stosw / loop 2b        ; cell = CL, CH^CL
#     mov ah,2 / mov bh,0 / mov dx,0C28h / int 10h / ret
FILL_COM = bytes.fromhex("b840008ed8b800b8803e4900077503b800b08ec031ffb9d00789c830c4ab"
                         "e2f9b402b700ba280ccd10c3")


# FreeDOS programs (EDIT, VIM, DEBUG ...) to run under a pop-up: free
# software, copied out of this image when a case puts them on a disk.
FREEDOS_PROGRAMS_IMAGE = E2E_DIR / "fixtures" / "freedos" / "freedos722.img"


class Skip(Exception):
    """The case cannot run here (a program under test is not built yet)."""


@dataclasses.dataclass
class Program:
    """A tree entry that places a DOS program on a disk: a probe (SNAP.COM,
    TESTPROG.COM) or a built program from --dos-dir."""
    name: str
    attrs: str = ""


@dataclasses.dataclass
class FromImage:
    """A tree entry copied from the FreeDOS programs image, e.g.
    FromImage("FDOS/EDIT.EXE")."""
    path: str


@dataclasses.dataclass
class Unpacked:
    """A tree entry that unpacks a ZIP archive of the build (KELVORAN.ZIP,
    beside --dos-dir) at its path, the way a user unpacks it onto a disk."""
    name: str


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
    umb: bool = True             # upper memory blocks (with XMS), as DOSBox offers by default
    cycles: int = 10000
    snap: bool = True            # SNAP /I before the commands
    snap_slots: int = 12
    # Names of all snapshots in slot order, where the key script's Snap steps
    # do not tell it (timed snapshots from SNAP /T); "final" is appended.
    snap_names: list[str] | None = None
    hide_tools: bool = False     # Y: is unmounted while the commands run
    # Host folders mounted as drives that nothing can be written to (made
    # immutable): letter -> tree of DIR and sizes. DOSBox has no read-only
    # mount; this is its write-protected drive.
    locked_dirs: dict[str, dict] = dataclasses.field(default_factory=dict)
    # Host folders mounted as drives (`mount c <dir>`, the usual DOSBox set-up):
    # letter -> tree; no real hidden bit there. Result.folder gives the path.
    folder_dirs: dict[str, dict] = dataclasses.field(default_factory=dict)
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

    def folder(self, letter: str = "c") -> Path:
        """The host folder of a drive of `folder_dirs`, as the run left it."""
        return self.workdir / f"folder-{letter.lower()}"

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


def _unpack(path: str, archive: Unpacked, dos_dir: Path | None) -> dict:
    import zipfile
    zip_path = (dos_dir.parent / archive.name) if dos_dir else None
    if zip_path is None or not zip_path.exists():
        raise Skip(f"{archive.name} not built (looked beside {dos_dir})")
    with zipfile.ZipFile(zip_path) as z:
        return {f"{path}/{member.filename}": z.read(member) for member in z.infolist() if not member.is_dir()}


def _from_image(entry: FromImage, scratch: Path) -> bytes:
    mt = Mtools(scratch)
    mt.add_drive("p", FREEDOS_PROGRAMS_IMAGE, 0)
    target = scratch / ("from-" + entry.path.replace("/", "-"))
    mt.run("mcopy", "-n", "-o", f"p:/{entry.path}", str(target))
    return target.read_bytes()


def _resolve_programs(tree: dict, dos_dir: Path | None, tools: Path) -> dict:
    out = {}
    for path, content in tree.items():
        if isinstance(content, Unpacked):
            out.update(_unpack(path, content, dos_dir))
            continue
        if isinstance(content, FromImage):
            content = _from_image(content, tools)
        if isinstance(content, Program):
            src = tools / content.name.upper()
            if not src.exists():
                src = (dos_dir / content.name) if dos_dir else None
            if src is None or not src.exists():
                raise Skip(f"{content.name} not built (looked in {dos_dir})")
            content = disks.F(src.read_bytes(), content.attrs) if content.attrs else src.read_bytes()
        out[path] = content
    return out


def _set_immutable(root: Path, on: bool) -> bool:
    """chattr +i (or -i) over a host tree: not even root can write into it."""
    r = subprocess.run(["chattr", "-R", "+i" if on else "-i", str(root)], capture_output=True, timeout=60)
    return r.returncode == 0


def _fill_folder(root: Path, tree: dict):
    root.mkdir()
    for path, content in tree.items():
        target = root / path.replace("\\", "/")
        if content is DIR:
            target.mkdir(parents=True, exist_ok=True)
        else:
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(bytes(content) if isinstance(content, int) else content)


def _make_folder_dirs(case: Case, workdir: Path) -> dict[str, Path]:
    roots = {}
    for letter, tree in case.folder_dirs.items():
        roots[letter] = workdir / f"folder-{letter}"
        _fill_folder(roots[letter], tree)
    return roots


def _make_locked_dirs(case: Case, workdir: Path) -> dict[str, Path]:
    roots = {}
    for letter, tree in case.locked_dirs.items():
        root = workdir / f"locked-{letter}"
        _fill_folder(root, tree)
        if not _set_immutable(root, True):
            _set_immutable(root, False)
            raise Skip("chattr +i does not work on this file system: no write-protected drive")
        roots[letter] = root
    return roots


def _autoexec(case: Case, tools: Path, images: dict[str, Path], folders: dict[str, Path]) -> list[str]:
    y = TOOLS_LETTER
    lines = ["@echo off", f'mount {y.lower()} "{tools}"']
    for letter, root in folders.items():
        lines.append(f'mount {letter} "{root}" >NUL')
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


class _Unlocked:
    """Unlocks the locked folders when the run ends, however it ends."""

    def __init__(self, roots: dict[str, Path]):
        self.roots = roots

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for root in self.roots.values():
            _set_immutable(root, False)


def run(case: Case, dos_dir: Path | None, workdir: Path, probe_dir: Path | None = None) -> Result:
    t0 = time.monotonic()
    if workdir.exists():
        _set_immutable(workdir, False)  # a locked folder of an earlier run
        shutil.rmtree(workdir)
    workdir.mkdir(parents=True)
    tools = workdir / "tools"
    tools.mkdir()
    probe_dir = probe_dir or (workdir / "probes")
    for probe in PROBES:
        shutil.copy(build_probe(probe, probe_dir), tools / probe)
    (tools / "FILL.COM").write_bytes(FILL_COM)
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

    locked = _make_locked_dirs(case, workdir)
    folders = _make_folder_dirs(case, workdir)
    config = DosboxConfig(machine=case.machine, cycles=case.cycles, ems=case.ems, umb=case.umb,
                          autoexec=_autoexec(case, tools, images, {**locked, **folders}))
    uses_keys = case.uses_keys()
    screenshot = None
    with Session(workdir, config, keys=uses_keys) as s, _Unlocked(locked):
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
