"""The terminal front end's scan of a large Linux tree beside
`du -s --apparent-size`, warm cache.

kelvoran runs on a pseudo-terminal of 80x25; the report counts as shown
when "Total Space on Disk:" has come out of the terminal, then Esc is sent
and the whole run is timed until the process has ended. One extra run under
tmux captures the report's text.
"""

from __future__ import annotations

import dataclasses
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import termios
import time
from pathlib import Path

REPORT_MARK = b"Total Space on Disk:"
RUNS = 5
GOAL_RATIO = 1.0


@dataclasses.dataclass
class TreeSpec:
    name: str
    top_dirs: int
    dirs_per_top: int
    files_per_dir: int      # in every directory below the start
    links: bool = False     # each top directory: a link back up, one to the next top directory


    @property
    def directories(self) -> int:
        return self.top_dirs * (1 + self.dirs_per_top)

    @property
    def files(self) -> int:
        return self.directories * self.files_per_dir


# 100,000 files in 5,000 directories; the second has the same files in
# 2,000 directories, which the directory list of one scan can hold; the
# third adds links that a walk following them would go round or count
# twice (kelvoran and du both take a link for a file of its own size).
TREES = [TreeSpec("files100k-dirs5000", 50, 99, 20),
         TreeSpec("files100k-dirs2000", 20, 99, 50),
         TreeSpec("files100k-dirs2000-links", 20, 99, 50, links=True)]


def file_size(serial: int) -> int:
    return (serial * 7919) % 6000 + 100


def make_tree(base: Path, spec: TreeSpec) -> tuple[Path, int]:
    """Creates the tree once (sparse files of set lengths); returns its root
    and the sum of the file lengths."""
    root = base / spec.name
    stamp = base / f"{spec.name}.complete"
    total = sum(file_size(serial) for serial in range(spec.files))
    if spec.links:
        total += sum(len("..") + len(f"../D{(t + 1) % spec.top_dirs:03d}") for t in range(spec.top_dirs))
    if stamp.exists():
        return root, total
    if root.exists():
        shutil.rmtree(root)
    serial = 0
    for t in range(spec.top_dirs):
        top = root / f"D{t:03d}"
        for d in [top] + [top / f"S{s:03d}" for s in range(spec.dirs_per_top)]:
            d.mkdir(parents=True)
            for f in range(spec.files_per_dir):
                with open(d / f"F{f:03d}.DAT", "wb") as fh:
                    fh.truncate(file_size(serial))
                serial += 1
    if spec.links:
        for t in range(spec.top_dirs):
            (root / f"D{t:03d}" / "UP").symlink_to("..")
            (root / f"D{t:03d}" / "NEXT").symlink_to(f"../D{(t + 1) % spec.top_dirs:03d}")
    stamp.write_text("")
    return root, total


def run_du(root: Path) -> float:
    t0 = time.perf_counter()
    subprocess.run(["du", "-s", "--apparent-size", str(root)], check=True,
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - t0


@dataclasses.dataclass
class KelvoranRun:
    to_report_s: float
    whole_s: float
    status: int


def run_kelvoran(kelvoran: Path, root: Path, timeout_s: float = 300,
                 prefix: list[str] | None = None) -> KelvoranRun:
    t0 = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        argv = (prefix or []) + [str(kelvoran), "--drive", str(root)]
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    seen = b""
    t_report = None
    deadline = t0 + timeout_s
    try:
        while time.perf_counter() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            if t_report is None:
                seen = (seen + chunk)[-4096:]
                if REPORT_MARK in seen:
                    t_report = time.perf_counter()
                    os.write(fd, b"\x1b")
        else:
            os.kill(pid, signal.SIGKILL)
    finally:
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    t_end = time.perf_counter()
    if t_report is None:
        raise RuntimeError(f"kelvoran showed no report over {root} (status {status})")
    return KelvoranRun(t_report - t0, t_end - t0, os.waitstatus_to_exitcode(status))


def report_text(kelvoran: Path, root: Path) -> list[str]:
    """The report's rows, from one run under a private tmux server."""
    server = f"kvbench{os.getpid()}"
    tmux = ["tmux", "-L", server, "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "b",
                           f"{kelvoran} --drive {root}"], check=True)
    try:
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline:
            text = subprocess.run(tmux + ["capture-pane", "-p", "-t", "b"], capture_output=True,
                                  text=True).stdout
            if "Total Space on Disk:" in text:
                return [line.rstrip() for line in text.splitlines()[6:15]]
            time.sleep(0.2)
        return ["(no report within 300 s)"]
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)


def bench_tree(kelvoran: Path, base: Path, spec: TreeSpec) -> str:
    root, total = make_tree(base, spec)
    run_du(root)
    run_kelvoran(kelvoran, root)            # warms the cache and the binary
    du_s, kel = [], []
    for _ in range(RUNS):
        du_s.append(run_du(root))
        kel.append(run_kelvoran(kelvoran, root))
    rows = report_text(kelvoran, root)
    du_med = statistics.median(du_s)
    rep_med = statistics.median(r.to_report_s for r in kel)
    whole_med = statistics.median(r.whole_s for r in kel)
    links = f", {2 * spec.top_dirs} symbolic links among them" if spec.links else ""
    out = [f"Tree `{spec.name}`: {spec.files:,} files in {spec.directories:,} directories "
           f"below the start{links}, {total:,} bytes of files and links (sparse).", "",
           "| | median | min | max |", "|---|---:|---:|---:|"]

    def row(label, values):
        out.append(f"| {label} | {statistics.median(values):.3f} s | {min(values):.3f} s | {max(values):.3f} s |")

    row("`du -s --apparent-size`", du_s)
    row("kelvoran, start to report on the terminal", [r.to_report_s for r in kel])
    row("kelvoran, whole run (Esc sent once the report shows)", [r.whole_s for r in kel])
    out.append("")
    ratio = rep_med / du_med
    out.append(f"- kelvoran to report / du: **{ratio:.1f}x** (whole run {whole_med / du_med:.1f}x); "
               f"goal {GOAL_RATIO}x: {'within' if ratio <= GOAL_RATIO else 'over'}.")
    out.append(f"- Exit status of the runs: {sorted(set(r.status for r in kel))}.")
    import re
    cut = next((m for m in (re.search(r"%?(\d+)\+Directories", row) for row in rows) if m), None)
    if cut:
        out.append(f"- **The listing stopped at {int(cut.group(1)) - 1:,} of {spec.directories:,} "
                   f"directories** (the directory list was full; the report shows the count with \"+\"): "
                   f"kelvoran covered only part of the tree, so this ratio is not like for like.")
    out.append("- The report as shown (rows 7 to 15):")
    out.append("")
    out.append("```")
    out += rows
    out.append("```")
    return "\n".join(out)


def main(kelvoran: Path, base: Path, trees: list[TreeSpec] = TREES) -> str:
    base.mkdir(parents=True, exist_ok=True)
    load = os.getloadavg()[0]
    parts = [f"{RUNS} runs each after one warm-up run, alternating; {os.cpu_count()} cores "
             f"shared with other work (load average {load:.1f} at the start)."]
    for spec in trees:
        parts.append(bench_tree(kelvoran.resolve(), base, spec))
    return "\n\n".join(parts)


if __name__ == "__main__":
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--kelvoran", type=Path, required=True)
    ap.add_argument("--trees", type=Path, default=Path("/tmp/kelvoran-bench"))
    args = ap.parse_args()
    print(main(args.kelvoran, args.trees))
