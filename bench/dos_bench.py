"""The scan in DOSBox at a fixed 3000 cycles, beside a minimal walker.

One DOSBox session, two FAT16 images: C: holds the bench tree (2,000 files
in 220 directories), D: is empty (what start-up, the windows and the report
cost without any entry). BPROBE.COM starts each program and measures it in
emulated time; /T runs give the times, /C runs the call counts.
"""

from __future__ import annotations

import dataclasses
import re
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # for emulators/

from emulators import dosbox_run  # noqa: E402
from emulators.disks import DIR, DiskSpec  # noqa: E402
from emulators.screen import Screen  # noqa: E402

CYCLES = 3000
TIMER_HZ = 1193182
TICK_COUNTS = 65536
TIME_REPEATS = 3
GOAL_SECONDS = 0.3

TOP_DIRS = 10
TREE_DIRS = 220            # the start directory included
TREE_FILES = 2000

KEY_POLL_NAMES = 16       # the walk looks at the keyboard after so many names

PROBES = {"BPROBE.COM": "bprobe.S", "WALK.COM": "walk.S", "MCBWALK.COM": "mcbwalk.S"}


# ------------------------------------------------------------------ the tree

def bench_tree() -> dict:
    """Root with 10 directories, 209 below them, 2,000 files spread over all
    220 directories (9 or 10 each), sizes 100 to 6,099 bytes."""
    dirs = [""]
    tops = [f"DIR{t:02d}" for t in range(TOP_DIRS)]
    dirs += tops
    below = TREE_DIRS - 1 - TOP_DIRS
    for n in range(below):
        top = tops[n % TOP_DIRS]
        dirs.append(f"{top}/SUB{n // TOP_DIRS:02d}")
    files_per_dir = [TREE_FILES // TREE_DIRS] * TREE_DIRS
    for i in range(TREE_FILES - sum(files_per_dir)):
        files_per_dir[i] += 1
    tree: dict = {}
    serial = 0
    for d, count in zip(dirs, files_per_dir):
        if d:
            tree[d] = DIR
        for _ in range(count):
            name = f"F{serial:04d}.DAT"
            tree[f"{d}/{name}" if d else name] = (serial * 7919) % 6000 + 100
            serial += 1
    return tree


@dataclasses.dataclass
class TreeShape:
    directories: int       # the start directory included
    files: int
    names: int             # what the enumerations return: files and subdirectories
    bytes: int
    key_polls: int         # one per directory, one more per 16 names in each


def tree_shape(tree: dict) -> TreeShape:
    dirs = sum(1 for v in tree.values() if v is DIR) + 1
    files = [v for v in tree.values() if v is not DIR]
    names_in: dict[str, int] = {}
    for path in tree:
        parent = path.rpartition("/")[0]
        names_in[parent] = names_in.get(parent, 0) + 1
    polls = dirs + sum(count // KEY_POLL_NAMES for count in names_in.values())
    return TreeShape(dirs, len(files), len(files) + dirs - 1, sum(files), polls)


# ------------------------------------------------------------------ probes

def build_probes(out_dir: Path) -> dict[str, Path]:
    out_dir.mkdir(parents=True, exist_ok=True)
    built = {}
    for name, source in PROBES.items():
        src = HERE / source
        out = out_dir / name
        if not out.exists() or out.stat().st_mtime < src.stat().st_mtime:
            with tempfile.TemporaryDirectory(dir=out_dir) as tmp:
                obj = Path(tmp) / "probe.o"
                subprocess.run(["as", "--32", "-o", str(obj), str(src)], check=True, timeout=60)
                subprocess.run(["ld", "-m", "elf_i386", "-Ttext", "0x100", "--oformat", "binary",
                                "-o", str(out), str(obj)], check=True, timeout=60)
        built[name] = out
    return built


def stage_programs(kelvoran_exe: Path, work: Path) -> Path:
    """The folder that becomes Y:: the probes and KELVORAN.EXE."""
    stage = work / "stage"
    stage.mkdir(parents=True, exist_ok=True)
    for name, path in build_probes(work / "probes").items():
        (stage / name).write_bytes(path.read_bytes())
    (stage / "KELVORAN.EXE").write_bytes(kelvoran_exe.read_bytes())
    return stage


# ------------------------------------------------------------------ records

@dataclasses.dataclass
class ProbeRecord:
    mode: str
    start: int             # timer counts since midnight
    report: int | None
    end: int
    exit_code: int
    exec_error: int
    escapes: int
    counts21: list[list[int]]   # [phase][AH]
    counts10: list[list[int]]
    counts16: list[list[int]]
    first21: list[int | None]   # phase 0, timer counts
    last21: list[int | None]
    report_screen: bytes
    chdir_first: int | None
    chdir_last: int | None
    probe_segment: int
    hotkey: int | None
    alloc_calls: int = 0       # INT 21h 48h before the report
    alloc_paragraphs: int = 0  # BX of the last of them
    samples: list[tuple[int, int]] = dataclasses.field(default_factory=list)  # (CS, IP)

    @staticmethod
    def parse(data: bytes) -> "ProbeRecord":
        if data[:4] != b"KVBP":
            raise ValueError("not a BPROBE record")
        version, mode = struct.unpack_from("<HH", data, 4)
        s_t, s_c, r_t, r_c, e_t, e_c = struct.unpack_from("<6I", data, 8)
        exit_code, exec_error, seen, escapes, n_samples, probe_cs = struct.unpack_from("<6H", data, 32)
        cf_t, cf_c, cl_t, cl_c, hk_t, hk_c = struct.unpack_from("<6I", data, 44)
        at = 68

        def table():
            nonlocal at
            values = struct.unpack_from("<512I", data, at)
            at += 2048
            return [list(values[:256]), list(values[256:])]

        c21, c10, c16 = table(), table(), table()

        def times():
            nonlocal at
            out = []
            for ah in range(256):
                ticks, counts, _ = struct.unpack_from("<IHH", data, at + ah * 8)
                out.append(ticks * TICK_COUNTS + counts)
            at += 256 * 8
            return out

        first, last = times(), times()
        first = [t if c21[0][ah] else None for ah, t in enumerate(first)]
        last = [t if c21[0][ah] else None for ah, t in enumerate(last)]
        screen = bytes(data[at:at + 4000])
        at += 4000
        alloc_calls, alloc_paragraphs = struct.unpack_from("<HH", data, at)
        at += 4
        samples = [(cs, ip) for ip, cs in struct.iter_unpack("<HH", data[at:at + 4 * n_samples])]

        def when(ticks, counts):
            return ticks * TICK_COUNTS + counts

        return ProbeRecord(chr(mode), when(s_t, s_c), when(r_t, r_c) if seen else None, when(e_t, e_c),
                           exit_code & 0xFF, exec_error, escapes, c21, c10, c16, first, last, screen,
                           when(cf_t, cf_c) if cf_t else None, when(cl_t, cl_c) if cl_t else None,
                           probe_cs, when(hk_t, hk_c) if hk_t else None, alloc_calls, alloc_paragraphs,
                           samples)

    def seconds_to_report(self) -> float | None:
        return None if self.report is None else (self.report - self.start) / TIMER_HZ

    def seconds_to_end(self) -> float:
        return (self.end - self.start) / TIMER_HZ

    def screen(self) -> Screen:
        return Screen(self.report_screen, 0, 0, 0, 0, 3, 0, 24, 0, 0, 0)


# ------------------------------------------------------------------ the run

def commands() -> list[str]:
    run = []
    run.append(r"md Y:\TEMP")
    for i in range(TIME_REPEATS):
        run.append(rf"Y:\BPROBE /T Y:\WT{i}.BIN Y:\WALK.COM >Y:\WALKT{i}.OUT")
        run.append(rf"Y:\BPROBE /T Y:\KT{i}.BIN Y:\KELVORAN.EXE")
    run.append(r"Y:\BPROBE /C Y:\WC.BIN Y:\WALK.COM >Y:\WALKC.OUT")
    run.append(r"Y:\BPROBE /C Y:\KC.BIN Y:\KELVORAN.EXE")
    run.append(r"Y:\BPROBE /P Y:\KP.BIN Y:\KELVORAN.EXE")
    run.append("D:")
    run.append(r"Y:\BPROBE /T Y:\KT_E.BIN Y:\KELVORAN.EXE")
    run.append(r"Y:\BPROBE /C Y:\KC_E.BIN Y:\KELVORAN.EXE")
    run.append(r"Y:\BPROBE /P Y:\KP_E.BIN Y:\KELVORAN.EXE")
    run.append(r"Y:\BPROBE /T Y:\WT_E.BIN Y:\WALK.COM >Y:\WALKT_E.OUT")
    run.append(r"Y:\BPROBE /C Y:\WC_E.BIN Y:\WALK.COM >Y:\WALKC_E.OUT")
    run.append("C:")
    return run


def run_session(kelvoran_exe: Path, work: Path, tree: dict) -> dosbox_run.Result:
    stage = stage_programs(kelvoran_exe, work)
    case = dosbox_run.Case(
        "bench_scan",
        commands=commands(),
        disks={"c": DiskSpec(tree=tree, size_mb=32, label="BENCH"),
               "d": DiskSpec(size_mb=4, label="EMPTY")},
        env={"TEMP": r"Y:\TEMP"},
        programs=["KELVORAN.EXE", "BPROBE.COM", "WALK.COM"],
        cycles=CYCLES,
        snap=False, final_snap=False,
        timeout_s=1500, exit_within_s=1400)
    return dosbox_run.run(case, stage, work / "session")


# ------------------------------------------------------------------ figures

INT21_NAMES = {
    0x0E: "select drive", 0x19: "current drive", 0x1A: "set DTA", 0x25: "set vector",
    0x2A: "date", 0x2F: "get DTA", 0x30: "version", 0x35: "get vector", 0x36: "free space",
    0x3B: "chdir", 0x3C: "create", 0x3E: "close", 0x40: "write", 0x41: "delete",
    0x43: "attributes", 0x44: "ioctl", 0x47: "current dir", 0x48: "allocate", 0x4A: "resize",
    0x4B: "exec", 0x4C: "exit", 0x4E: "find first", 0x4F: "find next", 0x50: "set PSP",
    0x51: "get PSP", 0x59: "extended error", 0x62: "get PSP", 0x09: "print", 0x02: "char out",
}


def scan_expected(shape: TreeShape) -> dict[tuple[int, int], int]:
    """The calls the walk is meant to make over a tree whose directories all
    hold something: (interrupt, AH) -> count. One enumeration per directory
    (a find-first, then a find-next per entry, the last one answering "no
    more files"; the transfer address set once for all of them); DOS returns
    "." and ".." to the enumeration of every subdirectory, one step each; no
    change of directory."""
    d, n = shape.directories, shape.names
    s = d - 1
    return {(0x21, 0x4E): d,
            (0x21, 0x4F): n + 2 * s,
            (0x21, 0x1A): 1,
            (0x16, None): shape.key_polls}


EMPTY = TreeShape(1, 0, 0, 0, 1)


def calls_by_function(rec: ProbeRecord, phase: int = 0) -> dict[tuple[int, int], int]:
    out = {}
    for number, table in ((0x21, rec.counts21), (0x10, rec.counts10), (0x16, rec.counts16)):
        for ah, count in enumerate(table[phase]):
            if count:
                out[(number, ah)] = count
    return out


def call_name(key: tuple[int, int]) -> str:
    number, ah = key
    if number == 0x21:
        return f"INT 21h {ah:02X}h {INT21_NAMES.get(ah, '')}".rstrip()
    if number == 0x16:
        return f"INT 16h {ah:02X}h"
    return f"INT 10h {ah:02X}h"


def fmt_s(seconds: float | None) -> str:
    return "-" if seconds is None else f"{seconds:.3f} s"


def report_check(rec: ProbeRecord, result: dosbox_run.Result, tree: dict) -> str:
    """The report's figures against the disk as read back and the tree the
    bench wrote on it (no hidden or system files, the scan's start its root)."""
    rows = {row: rec.screen().row_text(row) for row in (8, 9, 11, 12)}
    shown = [re.search(r"Total Space on Disk: +([\d,]+)", rows[8]),
             re.search(r"Free  Space on Disk: +([\d,]+)", rows[9]),
             re.search(r"Current Directory: +([\d,]+)", rows[11]),
             re.search(r"(\d+) Directories use: +([\d,]+)", rows[12])]
    if not all(shown):
        return "REPORT NOT FOUND in the probe's screen"
    disk = result.disk("c")
    shape = tree_shape(tree)
    root_bytes = sum(size for path, size in tree.items() if size is not DIR and "/" not in path)
    want = {"total": (shown[0].group(1), disk.total_bytes), "free": (shown[1].group(1), disk.free_bytes),
            "current directory": (shown[2].group(1), root_bytes),
            "directories": (shown[3].group(1), shape.directories), "tree": (shown[3].group(2), shape.bytes)}
    bad = [f"{name}: shown {text}, on the disk {value:,}" for name, (text, value) in want.items()
           if int(text.replace(",", "")) != value]
    return "REPORT DIFFERS FROM THE DISK: " + "; ".join(bad) if bad else "the report's figures match the disk"


def figures(result: dosbox_run.Result, shape: TreeShape) -> str:
    rec = {}
    for name, data in result.outputs.items():
        if name.endswith(".BIN"):
            rec[name[:-4]] = ProbeRecord.parse(data)
    missing = [k for k in [f"KT{i}" for i in range(TIME_REPEATS)] + ["KC", "KT_E", "KC_E", "WC", "WC_E"]
               if k not in rec]
    if missing:
        raise RuntimeError(f"no records for {missing}; outputs: {sorted(result.outputs)}")
    out = []
    w = lambda s="": out.append(s)

    kelv_t = [rec[f"KT{i}"] for i in range(TIME_REPEATS)]
    walk_t = [rec[f"WT{i}"] for i in range(TIME_REPEATS)]
    kelv_e, walk_e = rec["KT_E"], rec["WT_E"]
    to_report = [r.seconds_to_report() for r in kelv_t]
    w(f"Tree: {shape.files:,} files in {shape.directories} directories "
      f"({shape.names:,} names), {shape.bytes:,} bytes; "
      f"DOSBox 0.74-3, `cycles=fixed {CYCLES}`, core normal.")
    w()
    w("| run | Enter to report | Enter to exit |")
    w("|---|---|---|")
    for i, r in enumerate(kelv_t):
        w(f"| KELVORAN, bench tree, run {i + 1} | {fmt_s(r.seconds_to_report())} | {fmt_s(r.seconds_to_end())} |")
    w(f"| KELVORAN, empty disk | {fmt_s(kelv_e.seconds_to_report())} | {fmt_s(kelv_e.seconds_to_end())} |")
    for i, r in enumerate(walk_t):
        w(f"| WALK, bench tree, run {i + 1} | - | {fmt_s(r.seconds_to_end())} |")
    w(f"| WALK, empty disk | - | {fmt_s(walk_e.seconds_to_end())} |")
    w()
    best = min(t for t in to_report if t is not None) if any(t is not None for t in to_report) else None
    if best is not None and kelv_e.seconds_to_report() is not None:
        scan = best - kelv_e.seconds_to_report()
        walk = min(r.seconds_to_end() for r in walk_t) - walk_e.seconds_to_end()
        per_entry = scan * CYCLES * 1000 / shape.names
        verdict = "within" if best <= GOAL_SECONDS else "over"
        w(f"- Enter to report: **{best:.3f} s** ({best * 18.2065:.1f} ticks), goal {GOAL_SECONDS} s: {verdict}.")
        w(f"- The scan's share (bench tree minus empty disk): {scan:.3f} s, "
          f"about {per_entry:,.0f} emulated cycles (about as many instructions) per name "
          f"({shape.names:,} names).")
        w(f"- WALK over the same tree (minus empty disk): {walk:.3f} s, "
          f"{walk * CYCLES * 1000 / shape.names:,.0f} cycles per name: "
          f"the scan takes {scan / walk if walk > 0 else float('inf'):.1f} times as long.")
    walk_line = next(iter(result.outputs.get("WALKT0.OUT", b"").decode("cp437", "replace").splitlines()), "")
    w(f"- {report_check(kelv_t[0], result, bench_tree())}; WALK printed `{walk_line}`.")
    w()

    # Calls.
    full = calls_by_function(rec["KC"])
    empty = calls_by_function(rec["KC_E"])
    expected_full = scan_expected(shape)
    expected_empty = scan_expected(EMPTY)
    w("Calls before the report (INT 21h and INT 10h by AH; INT 16h all functions together), "
      "bench tree against the empty disk; *meant* is what the walk should make "
      "over the tree's entries (the difference between the two disks).")
    w()
    w("| call | bench tree | empty disk | difference | meant | per name |")
    w("|---|---:|---:|---:|---:|---:|")
    keys = sorted(set(full) | set(empty) | {k for k in expected_full if k[1] is not None})
    k16_full = sum(v for k, v in full.items() if k[0] == 0x16)
    k16_empty = sum(v for k, v in empty.items() if k[0] == 0x16)
    extra = []
    for key in keys:
        if key[0] == 0x16:
            continue
        a, b = full.get(key, 0), empty.get(key, 0)
        meant = expected_full.get(key, 0) - expected_empty.get(key, 0)
        w(f"| {call_name(key)} | {a:,} | {b:,} | {a - b:,} | {meant:,} | {(a - b) / shape.names:.2f} |")
        if a - b != meant:
            extra.append((key, a - b - meant))
    meant16 = expected_full[(0x16, None)] - expected_empty[(0x16, None)]
    w(f"| INT 16h (all) | {k16_full:,} | {k16_empty:,} | {k16_full - k16_empty:,} | {meant16:,} | "
      f"{(k16_full - k16_empty) / shape.names:.2f} |")
    if k16_full - k16_empty != meant16:
        extra.append(((0x16, None), k16_full - k16_empty - meant16))
    w()
    if extra:
        w("Beyond (or short of) what the walk is meant to make: " + ", ".join(
            f"{'INT 16h' if k[1] is None else call_name(k)}: {d:+,} "
            f"({d / shape.directories:+.2f} per directory, {d / shape.names:+.2f} per name)"
            for k, d in extra) + ".")
    else:
        w("No call beyond those the walk is meant to make.")
    w()
    walk_full, walk_empty = calls_by_function(rec["WC"]), calls_by_function(rec["WC_E"])
    w("WALK's calls, bench tree minus empty disk: " + ", ".join(
        f"{call_name(k)} {walk_full.get(k, 0) - walk_empty.get(k, 0):,}"
        for k in sorted(set(walk_full) | set(walk_empty))
        if walk_full.get(k, 0) != walk_empty.get(k, 0)) + ".")
    return "\n".join(out)


def symbols(elf: Path) -> list[tuple[int, str]]:
    out = subprocess.run(["nm", "-n", "-C", "--defined-only", str(elf)], capture_output=True,
                         text=True, check=True).stdout
    syms = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tTwW":
            syms.append((int(parts[0], 16), parts[2]))
    return syms


def profile(rec: ProbeRecord, elf: Path, top: int = 18) -> str:
    import bisect
    import collections
    if not rec.samples:
        return "No samples came back."
    by_segment = collections.Counter(cs for cs, _ in rec.samples)
    program_cs = max((cs for cs in by_segment if cs < 0xA000 and cs != rec.probe_segment),
                     key=lambda cs: by_segment[cs], default=None)
    syms = symbols(elf) if elf.exists() else []
    addrs = [a for a, _ in syms]
    funcs = collections.Counter()
    other = collections.Counter()
    for cs, ip in rec.samples:
        if cs == program_cs and syms:
            i = bisect.bisect_right(addrs, ip) - 1
            funcs[syms[i][1] if i >= 0 else "?"] += 1
        elif cs == rec.probe_segment:
            other["BPROBE's own hooks"] += 1
        elif cs >= 0xF000:
            other["DOSBox's BIOS and DOS (F000h)"] += 1
        else:
            other[f"segment {cs:04X}h"] += 1
    total = len(rec.samples)
    lines = [f"{total:,} samples at 1,000 per second of emulated time "
             f"({rec.seconds_to_end():.2f} s, Enter to exit; the report waits for no key). "
             f"Program segment {program_cs:04X}h." if program_cs is not None else "",
             "", "| where | samples | share |", "|---|---:|---:|"]
    for name, n in funcs.most_common(top):
        lines.append(f"| `{name[:90]}` | {n:,} | {100 * n / total:.1f}% |")
    rest = sum(funcs.values()) - sum(n for _, n in funcs.most_common(top))
    if rest:
        lines.append(f"| other functions of the program | {rest:,} | {100 * rest / total:.1f}% |")
    for name, n in other.most_common():
        lines.append(f"| {name} | {n:,} | {100 * n / total:.1f}% |")
    return "\n".join(lines)


def main(kelvoran_exe: Path, work: Path) -> str:
    kelvoran_exe, work = kelvoran_exe.resolve(), work.resolve()
    tree = bench_tree()
    shape = tree_shape(tree)
    result = run_session(kelvoran_exe, work, tree)
    if result.timed_out:
        raise RuntimeError(f"DOSBox did not finish; see {result.workdir}")
    text = figures(result, shape)
    if "KP.BIN" in result.outputs:
        text += "\n\nWhere the emulated time goes, bench tree (CS:IP sampled from the timer):\n\n"
        text += profile(ProbeRecord.parse(result.outputs["KP.BIN"]), kelvoran_exe.parent / "kelvoran.elf")
    if "KP_E.BIN" in result.outputs:
        text += ("\n\nThe same over the empty disk (start-up, the scanning window, the report; "
                 "what every scan costs besides its entries):\n\n")
        text += profile(ProbeRecord.parse(result.outputs["KP_E.BIN"]), kelvoran_exe.parent / "kelvoran.elf", top=10)
    return text


def run_from_command_line(bench_main) -> None:
    """A bench run by hand: --exe KELVORAN.EXE --work DIR, its figures printed."""
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", type=Path, required=True)
    ap.add_argument("--work", type=Path, required=True)
    args = ap.parse_args()
    print(bench_main(args.exe, args.work))


if __name__ == "__main__":
    run_from_command_line(main)
