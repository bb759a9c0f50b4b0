"""The checks of the FreeDOS cases (fdos_cases.py) over what a run under
QEMU gave back.  The run itself, its FdosCase and its FdosResult are
emulators/freedos_run.py.
"""

from __future__ import annotations

import dataclasses
import re
import subprocess
import tempfile
from typing import Callable

from emulators import disks
from emulators.freedos_run import FdosResult
from harness import mtools_space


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
    m = re.search(re.escape(label) + r" +([\d,]+)", s.row_text(row))
    if not m:
        raise AssertionError(f"no {label!r} line on {snap!r}:\n{s.dump()}")
    return int(m.group(1).replace(",", ""))


def total_matches_mtools(snap: str = "report", drive: str = "c"):
    """The report's disk size is the data area's clusters as mtools reads the
    boot sector: every cluster, FAT32's root directory's included."""
    def check(r: FdosResult):
        shown = _report_figure(r, snap, 8, "Total Space on Disk:")
        total = mtools_space(r, drive)[0]
        if shown != total:
            raise AssertionError(f"report shows a disk of {shown} bytes, mtools {total}")
    return check


def free_matches_mtools(snap: str = "report", drive: str = "c"):
    """The report's free-space figure is what mtools says is free."""
    def check(r: FdosResult):
        shown = _report_figure(r, snap, 9, "Free  Space on Disk:")
        free = mtools_space(r, drive)[1]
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
        from emulators.qemu import SOUND_RATE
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
