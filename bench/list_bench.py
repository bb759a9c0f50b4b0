"""The list of where the space went in DOSBox at 3000 cycles: how soon the
window stands after Enter in the report, after Enter on a subdirectory and
after Backspace, over a tree of 2,000 directories (40 of 49 each, a file in
every one), in the foreground (the list in a DOS block) and resident (the
pool inside the image).

The window is snapshotted at fixed delays after each key (0.05 s, 0.1 s and
1 s: SNAP keeps 12 a run) and each snapshot compared with the last: the first
delay whose screen is already the settled one bounds the time from above,
the keys' and the snapshots' own latency included. Emulated time runs with
real time at fixed cycles, so the delays are emulated seconds too.

Then `kelvoran` (beside the DOS build, in the build directory) over /usr in a
private tmux server: the time from Enter in the report, and from Enter on
the largest subdirectory, to the list's first line on the pane, tmux's own
send and capture included (a few milliseconds); the median of 3 runs.
"""

from __future__ import annotations

import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # for emulators/

import dos_bench  # noqa: E402
from emulators import dosbox_run  # noqa: E402
from emulators.disks import DiskSpec  # noqa: E402
from emulators.dosbox import Key, Snap, Wait  # noqa: E402

CYCLES = 3000
DELAYS = (0.05, 0.1, 1.0)
GOAL_S = 0.1
# Each step: its key and what it does.
STEPS = (("Return", "Enter in the report: the list opens"),
         ("Return", "Enter on the largest subdirectory"),
         ("BackSpace", "Backspace: back up"))
SCAN_WAIT_S = 30.0


def list_tree() -> dict:
    tree = {f"T{t:02d}/S{n:02d}/F.DAT": 100 + t * 50 + n for t in range(40) for n in range(49)}
    tree.update({f"T{t:02d}/G.DAT": 1000 + t for t in range(40)})
    return tree


def keys(resident: bool) -> list:
    steps = [Wait(3.0), Key("shift"), Wait(1.0), Key("alt+d")] if resident else []
    steps += [Wait(SCAN_WAIT_S)]
    for n, (key, _) in enumerate(STEPS):
        if n == 1:
            steps.append(Key("Down"))
            steps.append(Wait(0.5))
        steps.append(Key(key))
        waited = 0.0
        for i, delay in enumerate(DELAYS):
            steps += [Wait(delay - waited), Snap(f"s{n}d{i}")]
            waited = delay
    steps += [Key("Escape"), Wait(0.5), Key("Escape"), Wait(1.0)]
    if resident:
        steps += [Key("q"), Wait(1.0)]
    return steps


def session(kelvoran_exe: Path, work: Path, resident: bool) -> dosbox_run.Result:
    commands = [r"Y:\KELVORAN /R", r"Y:\TESTPROG /P Y:\TESTPROG.OUT"] if resident else [r"Y:\KELVORAN"]
    case = dosbox_run.Case(f"list_{'resident' if resident else 'foreground'}", description="", cycles=CYCLES,
                           disks={"c": DiskSpec(tree=list_tree(), size_mb=32, label="LIST")},
                           programs=[kelvoran_exe.name], commands=commands, keys=keys(resident),
                           checks=[], timeout_s=240)
    return dosbox_run.run(case, kelvoran_exe.parent, work, None)


def settled_within(result: dosbox_run.Result, n: int) -> str:
    last = result.snap(f"s{n}d{len(DELAYS) - 1}")
    if "files here" not in last.row_text(4):
        return "not shown"
    for i, delay in enumerate(DELAYS):
        if result.snap(f"s{n}d{i}").cells == last.cells:
            return f"{delay:.2f} s"
    return f"over {DELAYS[-1]:.2f} s"


HOST_TREE = "/usr"
HOST_GOAL_S = 0.05


def host_times(frontend: Path) -> tuple[float, float]:
    """One run of kelvoran over HOST_TREE: (Enter in the report, Enter on the
    largest subdirectory) to the list's lines on the pane, in seconds."""
    # A server of its own for each run: the last one's may still be going down.
    tmux = ["tmux", "-L", f"kelvoran-list-bench-{os.getpid()}-{time.monotonic_ns()}", "-f", "/dev/null"]

    def pane() -> str:
        return subprocess.run([*tmux, "capture-pane", "-p", "-t", "k"], capture_output=True, text=True).stdout

    def until(test, limit_s: float) -> float:
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            if test(pane()):
                return time.monotonic()
        raise RuntimeError(f"kelvoran over {HOST_TREE}: nothing came\n{pane()}")

    subprocess.run([*tmux, "new-session", "-d", "-x", "100", "-y", "30", "-s", "k",
                    f"TERM=xterm {frontend} {HOST_TREE}; sleep 60"], check=True)
    try:
        until(lambda text: "Directories use" in text, 60)
        time.sleep(0.3)
        start = time.monotonic()
        subprocess.run([*tmux, "send-keys", "-t", "k", "Enter"], check=True)
        opened = until(lambda text: "files here" in text, 10) - start
        time.sleep(0.3)
        subprocess.run([*tmux, "send-keys", "-t", "k", "Down"], check=True)
        time.sleep(0.3)
        title = pane().splitlines()[2]
        start = time.monotonic()
        subprocess.run([*tmux, "send-keys", "-t", "k", "Enter"], check=True)
        entered = until(lambda text: text.splitlines()[2] != title and "files here" in text, 10) - start
        return opened, entered
    finally:
        subprocess.run([*tmux, "kill-server"], capture_output=True)


def main(kelvoran_exe: Path, work: Path) -> str:
    kelvoran_exe, work = kelvoran_exe.resolve(), work.resolve()
    out = [f"Tree: 2,000 directories (40 of 49 each), a file in each; DOSBox 0.74-3, `cycles=fixed {CYCLES}`. "
           f"The window settled within (goal {GOAL_S} s):", "",
           "| step | foreground | resident |", "|---|---|---|"]
    results = {}
    for resident in (False, True):
        results[resident] = session(kelvoran_exe, work / ("resident" if resident else "foreground"), resident)
        if results[resident].timed_out:
            raise RuntimeError(f"DOSBox did not finish; see {results[resident].workdir}")
    for n, (_, what) in enumerate(STEPS):
        out.append(f"| {what} | {settled_within(results[False], n)} | {settled_within(results[True], n)} |")
    frontend = kelvoran_exe.parent.parent / "kelvoran"
    if frontend.exists():
        runs = [host_times(frontend) for _ in range(3)]
        directories = sum(1 for _ in os.walk(HOST_TREE))
        out += ["", f"`kelvoran` over {HOST_TREE} ({directories:,} directories), median of 3 (goal {HOST_GOAL_S} s): "
                f"Enter in the report to the list {statistics.median(r[0] for r in runs) * 1000:.0f} ms, "
                f"Enter on the largest subdirectory {statistics.median(r[1] for r in runs) * 1000:.0f} ms."]
    return "\n".join(out)


if __name__ == "__main__":
    dos_bench.run_from_command_line(main)
