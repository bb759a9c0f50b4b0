"""The foreground scan on FreeDOS under QEMU beside the minimal walker.

One FreeDOS session (kernel and FreeCOM, TCG): C: holds the bench tree of
dos_bench (2,000 files in 220 directories) below C:\\TREE and an empty
C:\\EMPTY. BPROBE times KELVORAN (Enter to report, then its own Esc) and
WALK in turns over the same tree, and once each in the empty directory.
QEMU's timer runs on the host's clock, so the times are real time spent
in a real DOS kernel: here DOS calls cost what they cost on a PC, and the
ratio to WALK (one call per entry) is the figure to watch.
"""

from __future__ import annotations

import re
import statistics
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # for emulators/

import dos_bench  # noqa: E402
from emulators import freedos_run  # noqa: E402
from emulators.disks import DIR  # noqa: E402

ROUNDS = 5
GOAL_RATIO = 1.5


def _case(probes: dict[str, Path]) -> freedos_run.FdosCase:
    tree = {f"TREE/{path}": content for path, content in dos_bench.bench_tree().items()}
    tree.update({"TREE": DIR, "EMPTY": DIR,
                 "BPROBE.COM": probes["BPROBE.COM"].read_bytes(),
                 "WALK.COM": probes["WALK.COM"].read_bytes()})
    commands = []
    for i in range(ROUNDS):
        commands.append(rf"C:\BPROBE /T C:\WT{i}.BIN C:\WALK.COM >A:\WALK{i}.OUT")
        commands.append(rf"C:\BPROBE /T C:\KT{i}.BIN C:\KELVORAN.EXE")
    commands += [r"cd \EMPTY", r"C:\BPROBE /T C:\WTE.BIN C:\WALK.COM >A:\WALKE.OUT",
                 r"C:\BPROBE /T C:\KTE.BIN C:\KELVORAN.EXE"]
    # The screen image goes to the root, so the tree stays as it was made.
    return freedos_run.FdosCase("fdos_scan", commands=commands, tree=tree, env={"TEMP": "C:\\"},
                         start_dir="C:\\TREE", programs=("KELVORAN.EXE",), size_mb=32,
                         exit_within_s=300)


def _record(result, name: str) -> dos_bench.ProbeRecord | None:
    entry = result.disk("c").entries.get(name)
    return None if entry is None else dos_bench.ProbeRecord.parse(entry.data)


def _tree_bytes_shown(rec: dos_bench.ProbeRecord) -> int | None:
    found = re.search(r"Directories use: +([\d,]+)", rec.screen().row_text(12))
    return int(found.group(1).replace(",", "")) if found else None


def main(kelvoran_exe: Path, work: Path) -> str:
    work = Path(work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    probes = dos_bench.build_probes(work / "probes")
    result = freedos_run.run(_case(probes), Path(kelvoran_exe).resolve().parent, work / "session", work / "fdos-probes")
    shape = dos_bench.tree_shape(dos_bench.bench_tree())
    walk = [_record(result, f"WT{i}.BIN") for i in range(ROUNDS)]
    scan = [_record(result, f"KT{i}.BIN") for i in range(ROUNDS)]
    walk_empty, scan_empty = _record(result, "WTE.BIN"), _record(result, "KTE.BIN")
    if None in walk or None in scan or walk_empty is None or scan_empty is None:
        return (f"The session did not leave every record (timed out: {result.timed_out}); "
                f"see {work / 'session'}.")
    walk_s = [r.seconds_to_end() for r in walk]
    scan_s = [r.seconds_to_report() for r in scan]
    if None in scan_s:
        return "KELVORAN showed no report in some run."
    walk_med, scan_med = statistics.median(walk_s), statistics.median(scan_s)
    empty_scan = scan_empty.seconds_to_report() or 0.0
    empty_walk = walk_empty.seconds_to_end()
    walk_line = result.outputs.get("WALK0.OUT", b"").decode("ascii", "replace").strip().splitlines()[0]
    shown = _tree_bytes_shown(scan[0])
    lines = [
        f"FreeDOS kernel 2040 and FreeCOM under `qemu-system-i386` (TCG, 16 MB); the bench tree of "
        f"the DOSBox figures ({shape.files:,} files in {shape.directories} directories, "
        f"{shape.names:,} names) below C:\\TREE on a 32 MB FAT16 disk, and an empty directory; "
        f"BPROBE times each run on the guest's timer, which follows the host's clock. "
        f"{ROUNDS} rounds, WALK and KELVORAN in turns.",
        "",
        "| run | median | min | max |",
        "|---|---:|---:|---:|",
        f"| WALK, bench tree, start to end | {walk_med:.3f} s | {min(walk_s):.3f} s | {max(walk_s):.3f} s |",
        f"| KELVORAN, bench tree, Enter to report | {scan_med:.3f} s | {min(scan_s):.3f} s | {max(scan_s):.3f} s |",
        f"| WALK, empty directory | {empty_walk:.3f} s | | |",
        f"| KELVORAN, empty directory, Enter to report | {empty_scan:.3f} s | | |",
        "",
        f"- KELVORAN to report / WALK: **{scan_med / walk_med:.2f}x**; goal {GOAL_RATIO}x: "
        f"{'within' if scan_med / walk_med <= GOAL_RATIO else 'over'}.",
        f"- The scan's own share (less the empty directory's run) / WALK's (likewise): "
        f"{(scan_med - empty_scan) / max(walk_med - empty_walk, 1e-6):.2f}x.",
        f"- WALK printed `{walk_line}`; the report shows {shown:,} bytes in the tree"
        f"{': the same' if f'bytes {shown}' in walk_line else ': NOT THE SAME'}."
        if shown is not None else f"- WALK printed `{walk_line}`; no tree figure read from the report.",
    ]
    return "\n".join(lines)


if __name__ == "__main__":
    print(main(Path(sys.argv[1]), Path(sys.argv[2])))
