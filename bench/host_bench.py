"""The terminal front end's scan of large Linux trees beside
`du -s --apparent-size` (and gdu, when installed), warm cache: CPU time
and peak resident memory of each, and kelvoran's start-up on an empty
directory.

kelvoran runs on a pseudo-terminal of 80x25; the report counts as shown
when "Total Space on Disk:" has come out of the terminal, then Esc is sent
and the whole run is timed until the process has ended. One extra run under
tmux captures the report's text. The peak resident memory comes from one
more run of each under GNU time, which forks it from a process of its own:
wait4 here would report this Python's pages instead whenever they are more
(a process keeps the high-water mark of the one it was forked from across
its exec).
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
import tempfile
import termios
import time
from pathlib import Path

REPORT_MARK = b"Total Space on Disk:"
RUNS = 5
GOAL_RATIO = 1.0
CPU_GOAL_RATIO = 1.5
PEAK_GOAL_FILES = 1000000
PEAK_GOAL_MB = 150
STARTUP_GOAL_MS = 5


@dataclasses.dataclass
class TreeSpec:
    name: str
    top_dirs: int
    dirs_per_top: int
    files_per_dir: int      # in every directory below the start
    links: bool = False     # each top directory: a link back up, one to the next top directory
    chain: int = 0          # each top directory: this many levels of one directory below it
    system: str = ""        # an existing tree scanned as it stands instead
    tmpfs: bool = False     # made on a tmpfs (/dev/shm, or one the bench mounts as root)


    @property
    def directories(self) -> int:
        return self.top_dirs * (1 + self.dirs_per_top + self.chain)

    @property
    def files(self) -> int:
        return self.directories * self.files_per_dir


# 100,000 files in 5,000 directories; the second has the same files in
# 2,000 directories, which the directory list of one scan can hold; the
# third adds links that a walk following them would go round or count
# twice (kelvoran and du both take a link for a file of its own size).
# The fourth is one directory of 5,000 subdirectories three levels deep,
# then the system's /usr, 1,000,000 files in 10,000 directories on a tmpfs
# (where the disk does not set the pace), and an empty directory: the
# start-up.
TREES = [TreeSpec("files100k-dirs5000", 50, 99, 20),
         TreeSpec("files100k-dirs2000", 20, 99, 50),
         TreeSpec("files100k-dirs2000-links", 20, 99, 50, links=True),
         TreeSpec("dirs20000-deep3", 5000, 0, 0, chain=3),
         TreeSpec("usr", 0, 0, 0, system="/usr"),
         TreeSpec("files1m-dirs10000", 100, 99, 100, tmpfs=True),
         TreeSpec("empty", 0, 0, 0)]


def file_size(serial: int) -> int:
    return (serial * 7919) % 6000 + 100


def is_tmpfs(path: Path) -> bool:
    return subprocess.run(["stat", "-f", "-c", "%T", str(path)], capture_output=True,
                          text=True).stdout.strip() == "tmpfs"


def tmpfs_base(base: Path) -> tuple[Path | None, str]:
    """Where a tmpfs tree goes (the tmpfs the bench mounted before, else
    /dev/shm, else one it mounts as root), or None and why there is none."""
    mount = base / "tmpfs"
    if mount.is_dir() and is_tmpfs(mount):
        return mount, ""
    shm = Path("/dev/shm")
    if shm.is_dir() and os.access(shm, os.W_OK) and is_tmpfs(shm):
        return shm / "kelvoran-bench", ""
    if os.geteuid() != 0:
        return None, "no writable tmpfs at /dev/shm, and mounting one needs root"
    mount.mkdir(parents=True, exist_ok=True)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4g", "kelvoran-bench", str(mount)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        return None, f"mounting a tmpfs failed: {done.stderr.strip()}"
    return mount, ""


def make_tree(base: Path, spec: TreeSpec) -> tuple[Path, int]:
    """Creates the tree once (sparse files of set lengths); returns its root
    and the sum of the file lengths."""
    if spec.system:
        return Path(spec.system), 0
    root = base / spec.name
    stamp = base / f"{spec.name}.complete"
    total = sum(file_size(serial) for serial in range(spec.files))
    if spec.links:
        total += sum(len("..") + len(f"../D{(t + 1) % spec.top_dirs:03d}") for t in range(spec.top_dirs))
    if stamp.exists():
        return root, total
    if root.exists():
        shutil.rmtree(root)
    root.mkdir(parents=True)
    serial = 0
    for t in range(spec.top_dirs):
        top = root / f"D{t:03d}"
        chain = [top / "/".join(["C"] * (level + 1)) for level in range(spec.chain)]
        for d in [top] + [top / f"S{s:03d}" for s in range(spec.dirs_per_top)] + chain:
            d.mkdir(parents=True)
            for f in range(spec.files_per_dir):
                fd = os.open(d / f"F{f:03d}.DAT", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.ftruncate(fd, file_size(serial))
                os.close(fd)
                serial += 1
    if spec.links:
        for t in range(spec.top_dirs):
            (root / f"D{t:03d}" / "UP").symlink_to("..")
            (root / f"D{t:03d}" / "NEXT").symlink_to(f"../D{(t + 1) % spec.top_dirs:03d}")
    stamp.write_text("")
    return root, total


@dataclasses.dataclass
class Timed:
    wall_s: float
    cpu_s: float            # user + system
    peak_kb: int            # resident


def run_timed(argv: list[str], prefix: list[str] | None = None) -> Timed:
    argv = (prefix or []) + argv
    t0 = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0 and "du" not in argv[:len(prefix or []) + 1]:   # du says 1 over a file it may not read
        raise RuntimeError(f"{argv} ended with {child.returncode}")
    return Timed(time.perf_counter() - t0, usage.ru_utime + usage.ru_stime, usage.ru_maxrss)


GNU_TIME = "/usr/bin/time"


def peak_kb(run) -> int | None:
    """The peak resident memory of `run(prefix)` in KB, as GNU time reports
    it for the command after the prefix; None without GNU time."""
    if not os.access(GNU_TIME, os.X_OK):
        return None
    with tempfile.NamedTemporaryFile("r", suffix=".peak") as out:
        run([GNU_TIME, "-f", "%M", "-o", out.name])
        return int(out.read().split()[-1])


def run_du(root: Path, prefix: list[str] | None = None) -> Timed:
    return run_timed(["du", "-s", "--apparent-size", str(root)], prefix)


def run_gdu(root: Path, prefix: list[str] | None = None) -> Timed:
    return run_timed(["gdu", "-n", "-s", "-a", "-p", str(root)], prefix)


@dataclasses.dataclass
class KelvoranRun:
    to_report_s: float
    whole_s: float
    status: int
    cpu_s: float
    peak_kb: int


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
        _, status, usage = os.wait4(pid, 0)
        os.close(fd)
    t_end = time.perf_counter()
    if t_report is None:
        raise RuntimeError(f"kelvoran showed no report over {root} (status {status})")
    return KelvoranRun(t_report - t0, t_end - t0, os.waitstatus_to_exitcode(status),
                       usage.ru_utime + usage.ru_stime, usage.ru_maxrss)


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
    if spec.tmpfs:
        base, why = tmpfs_base(base)
        if base is None:
            return f"Tree `{spec.name}`: left out, {why}."
        base.mkdir(parents=True, exist_ok=True)
    root, total = make_tree(base, spec)
    gdu = shutil.which("gdu") is not None
    run_du(root)
    run_kelvoran(kelvoran, root)            # warms the cache and the binary
    du_s, gdu_s, kel = [], [], []
    for _ in range(RUNS):
        du_s.append(run_du(root))
        if gdu:
            gdu_s.append(run_gdu(root))
        kel.append(run_kelvoran(kelvoran, root))
    peaks = {"du": peak_kb(lambda prefix: run_du(root, prefix)),
             "gdu": peak_kb(lambda prefix: run_gdu(root, prefix)) if gdu else None,
             "kelvoran": peak_kb(lambda prefix: run_kelvoran(kelvoran, root, prefix=prefix))}
    rows = report_text(kelvoran, root)
    du_med = statistics.median(r.wall_s for r in du_s)
    du_cpu = statistics.median(r.cpu_s for r in du_s)
    rep_med = statistics.median(r.to_report_s for r in kel)
    whole_med = statistics.median(r.whole_s for r in kel)
    kel_cpu = statistics.median(r.cpu_s for r in kel)
    kel_peak = peaks["kelvoran"] if peaks["kelvoran"] is not None else max(r.peak_kb for r in kel)
    links = f", {2 * spec.top_dirs} symbolic links among them" if spec.links else ""
    if spec.system:
        head = f"Tree `{spec.system}` as it stands on this machine."
    else:
        head = (f"Tree `{spec.name}`: {spec.files:,} files in {spec.directories:,} directories "
                f"below the start{links}, {total:,} bytes of files and links (sparse).")
    out = [head, "", "| | median | min | max | CPU (user+sys), median | peak resident |",
           "|---|---:|---:|---:|---:|---:|"]

    def row(label, values, cpu, peak):
        out.append(f"| {label} | {statistics.median(values):.3f} s | {min(values):.3f} s | "
                   f"{max(values):.3f} s | {cpu} | {peak} |")

    def mb(name, runs):
        kb = peaks[name]
        if kb is None:
            return f"{max(r.peak_kb for r in runs) / 1024:.1f} MB (wait4, at least the bench's own)"
        return f"{kb / 1024:.1f} MB"

    row("`du -s --apparent-size`", [r.wall_s for r in du_s], f"{du_cpu:.3f} s", mb("du", du_s))
    if gdu:
        row("`gdu -n -s -a`", [r.wall_s for r in gdu_s], f"{statistics.median(r.cpu_s for r in gdu_s):.3f} s",
            mb("gdu", gdu_s))
    row("kelvoran, start to report on the terminal", [r.to_report_s for r in kel], "", "")
    row("kelvoran, whole run (Esc sent once the report shows)", [r.whole_s for r in kel], f"{kel_cpu:.3f} s",
        mb("kelvoran", kel))
    out.append("")
    ratio = rep_med / du_med
    cpu_ratio = kel_cpu / du_cpu if du_cpu > 0 else float("inf")
    out.append(f"- kelvoran to report / du: **{ratio:.2f}x** (whole run {whole_med / du_med:.2f}x; "
               f"CPU **{cpu_ratio:.2f}x** du's, goal {CPU_GOAL_RATIO}x); goal {GOAL_RATIO}x: "
               f"{'within' if ratio <= GOAL_RATIO else 'over'}.")
    if gdu:
        gdu_med = statistics.median(r.wall_s for r in gdu_s)
        out.append(f"- gdu / du: {gdu_med / du_med:.2f}x; kelvoran / gdu: **{rep_med / gdu_med:.2f}x** "
                   f"(goal at most 1).")
    if spec.files >= PEAK_GOAL_FILES:
        out.append(f"- kelvoran's peak resident memory: **{kel_peak / 1024:.1f} MB** "
                   f"(goal at most {PEAK_GOAL_MB} MB).")
    if spec.directories == 0 and not spec.system:
        out.append(f"- Start-up on an empty directory, to the report: **{rep_med * 1000:.1f} ms** "
                   f"(goal at most {STARTUP_GOAL_MS} ms).")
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
