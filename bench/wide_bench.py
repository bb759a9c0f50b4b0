"""The foreground scan of 20,000 directories in DOSBox: time and memory.

One DOSBox session: C: holds 100 directories of 199 empty subdirectories
each (20,001 directories with the root), D: is empty (start-up, the windows
and the report without any entry). BPROBE.COM times each run in emulated
time and keeps the paragraphs of the program's last INT 21h 48h before the
report: the block the directory list takes. MEM, before the runs, gives the
free conventional memory the program starts from.

At 3000 cycles such a tree takes minutes of emulated time; the cycle setting
below keeps it to seconds, and the per-directory cost in cycles is what
compares with the bench tree's.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # for emulators/

import dos_bench  # noqa: E402
from emulators import dosbox_run  # noqa: E402
from emulators.disks import DIR, DiskSpec  # noqa: E402

CYCLES = 50000
TOP_DIRS = 100
SUBS_PER_TOP = 199
LIST_RECORD_HEAD_BYTES = 4       # the parent's index before the name


def wide_tree() -> dict:
    tree: dict = {}
    for t in range(TOP_DIRS):
        top = f"T{t:03d}"
        tree[top] = DIR
        for s in range(SUBS_PER_TOP):
            tree[f"{top}/S{s:03d}"] = DIR
    return tree


def list_bytes(tree: dict) -> int:
    """What the records of the whole tree take: parent, name, NUL; the start
    directory's record has an empty name."""
    names = [path.rsplit("/", 1)[-1] for path in tree]
    return sum(LIST_RECORD_HEAD_BYTES + len(n) + 1 for n in names) + LIST_RECORD_HEAD_BYTES + 1


def commands() -> list[str]:
    return [r"md Y:\TEMP",
            r"mem >Y:\MEM.OUT",
            r"Y:\BPROBE /T Y:\W20.BIN Y:\KELVORAN.EXE",
            "D:",
            r"Y:\BPROBE /T Y:\W20_E.BIN Y:\KELVORAN.EXE",
            "C:"]


def run_session(kelvoran_exe: Path, work: Path, tree: dict) -> dosbox_run.Result:
    stage = dos_bench.stage_programs(kelvoran_exe, work)
    case = dosbox_run.Case(
        "bench_wide",
        commands=commands(),
        disks={"c": DiskSpec(tree=tree, size_mb=64, label="WIDE"),
               "d": DiskSpec(size_mb=4, label="EMPTY")},
        env={"TEMP": r"Y:\TEMP"},
        programs=["KELVORAN.EXE", "BPROBE.COM"],
        cycles=CYCLES,
        snap=False, final_snap=False,
        timeout_s=900, exit_within_s=800)
    return dosbox_run.run(case, stage, work / "session")


def screen_line(rec: dos_bench.ProbeRecord, pattern: str) -> str:
    for line in rec.screen().lines():
        m = re.search(pattern, line)
        if m:
            return m.group(0).strip()
    return "(not on the screen)"


def figures(result: dosbox_run.Result, tree: dict) -> str:
    records = {name[:-4]: dos_bench.ProbeRecord.parse(data)
               for name, data in result.outputs.items() if name.endswith(".BIN")}
    if "W20" not in records or "W20_E" not in records:
        raise RuntimeError(f"no records; outputs: {sorted(result.outputs)}")
    rec, empty = records["W20"], records["W20_E"]
    dirs = len(tree) + 1
    out = []
    w = out.append
    w(f"Tree: {dirs:,} directories (the root, {TOP_DIRS} below it, {SUBS_PER_TOP} empty ones in each), "
      f"no files, on a 64 MB FAT16 image; DOSBox 0.74-3, `cycles=fixed {CYCLES}`, core normal.")
    w("")
    to_report, to_report_empty = rec.seconds_to_report(), empty.seconds_to_report()
    w(f"- Enter to report: **{dos_bench.fmt_s(to_report)}** of emulated time "
      f"(empty disk: {dos_bench.fmt_s(to_report_empty)}); Enter to exit {dos_bench.fmt_s(rec.seconds_to_end())}.")
    if to_report is not None and to_report_empty is not None:
        scan = to_report - to_report_empty
        per_dir = scan * CYCLES * 1000 / (dirs - 1)
        w(f"- The scan's share: {scan:.3f} s, about {per_dir:,.0f} emulated cycles per directory; "
          f"at `cycles=fixed {dos_bench.CYCLES}` that would be {scan * CYCLES / dos_bench.CYCLES:.1f} s.")
    w(f"- The report reads `{screen_line(rec, r'[0-9+]+ Directories use:[^│]*')}` and "
      f"`{screen_line(rec, r'Total Space on Disk:[^│]*')}`.")
    block = rec.alloc_paragraphs * 16
    w(f"- The directory list's DOS block: {rec.alloc_calls} INT 21h 48h calls before the report, "
      f"the last for {rec.alloc_paragraphs:,} paragraphs = **{block:,} bytes**; the tree's records take "
      f"{list_bytes(tree):,} bytes of it ({100 * list_bytes(tree) / block:.0f}%)." if block else
      "- The program asked for no DOS block (INT 21h 48h) before the report.")
    mem = result.outputs.get("MEM.OUT", b"").decode("cp437", "replace")
    free = [line.strip() for line in mem.splitlines() if "free" in line.lower()]
    conventional = re.search(r"(\d+) Kb free conventional", mem)
    if free:
        w(f"- MEM before the runs: `{'`; `'.join(free)}`.")
    if conventional and block:
        rest = int(conventional.group(1)) * 1024 - block
        w(f"- While the report shows, the list's block holds the largest free block whole; the free "
          f"conventional memory before less that block is {rest:,} bytes (the program's own block, "
          f"shrunk, and whatever lies outside the largest block).")
    return "\n".join(out)


def main(kelvoran_exe: Path, work: Path) -> str:
    kelvoran_exe, work = kelvoran_exe.resolve(), work.resolve()
    tree = wide_tree()
    result = run_session(kelvoran_exe, work, tree)
    if result.timed_out:
        raise RuntimeError(f"DOSBox did not finish; see {result.workdir}")
    return figures(result, tree)


if __name__ == "__main__":
    dos_bench.run_from_command_line(main)
