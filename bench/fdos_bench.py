"""The resident program on FreeDOS under QEMU (TCG): the time from Alt+D to
the report window over each kind of wait, in timer ticks of the guest (the
BIOS count at 0040:006C) and in milliseconds of the wall clock.

The D of Alt+D goes down while the harness watches the screen from outside
(guest memory read every 10 ms without stopping the machine); the report
counts as up once its frame's corner is drawn.  Then Esc, and the next
activation once the screen is back.  The tree is the e2e demo tree (a few
files), so the figures are mostly the wake-up and the swap file.
"""

from __future__ import annotations

import concurrent.futures
import dataclasses
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # for emulators/

from emulators import freedos_run  # noqa: E402
from emulators.disks import DEMO_TREE  # noqa: E402
from emulators.dosbox import Type, Wait  # noqa: E402
from emulators.dosbox_run import FromImage  # noqa: E402
from emulators.freedos_run import BANNER_DONE, LONG_TEXT, RESIDENT  # noqa: E402
from emulators.qemu import CHORD_GAP_S, HOLD_S, Until  # noqa: E402

ROUNDS = 5
BUSY_ROUNDS = 3   # while one COPY or TYPE lasts
GIVE_UP_S = 10.0
POLL_S = 0.01
FRAME_CORNER = (7, 18, 0xD5, 0x74)   # row, column, character, attribute


def _report_up(m) -> tuple[bool, int]:
    s = m.peek()
    row, col, ch, attr = FRAME_CORNER
    return (s.char(row, col) == ch and s.attr(row, col) == attr), s.ticks


@dataclasses.dataclass
class Measure:
    """Alt+D `rounds` times: ticks and milliseconds from the D to the window
    (None: no window within GIVE_UP_S), and from the Esc to the screen given
    back."""
    rounds: int
    figures: list = dataclasses.field(default_factory=list)
    back: list = dataclasses.field(default_factory=list)

    def __call__(self, m):
        for _ in range(self.rounds):
            m._event("alt", True)
            time.sleep(CHORD_GAP_S)
            m._event("d", True)
            t0 = time.monotonic()
            _, ticks0 = _report_up(m)
            released, up, ticks = False, False, ticks0
            while time.monotonic() - t0 < GIVE_UP_S:
                if not released and time.monotonic() - t0 >= HOLD_S:
                    m._event("d", False)
                    time.sleep(CHORD_GAP_S)
                    m._event("alt", False)
                    released = True
                up, ticks = _report_up(m)
                if up:
                    break
                time.sleep(POLL_S)
            wall_ms = (time.monotonic() - t0) * 1000
            if not released:
                m._event("d", False)
                m._event("alt", False)
            if not up:
                self.figures.append(None)
                return
            self.figures.append((ticks - ticks0, wall_ms))
            time.sleep(0.3)
            _, ticks0 = _report_up(m)
            m._event("esc", True)
            t0 = time.monotonic()
            up, ticks, released = True, ticks0, False
            while up and time.monotonic() - t0 < GIVE_UP_S:
                if not released and time.monotonic() - t0 >= HOLD_S:
                    m._event("esc", False)
                    released = True
                up, ticks = _report_up(m)
                if up:
                    time.sleep(POLL_S)
            self.back.append(None if up else (ticks - ticks0, (time.monotonic() - t0) * 1000))
            if not released:
                time.sleep(HOLD_S)
                m._event("esc", False)
            time.sleep(1.0)


def _kinds():
    """(name, commands, keys before, keys after, rounds)."""
    shell = [RESIDENT, r"A:\COMMAND"]
    return [
        ("shell prompt (InDOS 1: INT 28h)", shell, [], [Type("exit", enter=True)], ROUNDS),
        ("INT 16h AH=00h (TESTPROG /B)", [RESIDENT, r"C:\TESTPROG /B A:\TP.OUT"], [], [Type("q")], ROUNDS),
        ("INT 21h AH=08h (TESTPROG)", [RESIDENT, r"C:\TESTPROG A:\TP.OUT"], [], [Type("q")], ROUNDS),
        ("INT 21h AH=0Ah (LINEIN)", [RESIDENT, r"C:\LINEIN A:\LINE.TXT"], [], [Type("x", enter=True)],
         ROUNDS),
        ("DEBUG at its prompt", [RESIDENT, r"C:\DEBUG"], [Wait(1.0)], [Type("q", enter=True)], ROUNDS),
        ("during COPY of 16 MB", shell, [Type(r"copy C:\BIG.DAT C:\BIG2.DAT", enter=True), Wait(0.5)],
         [Until("copied", 60.0), Type("exit", enter=True)], BUSY_ROUNDS),
        ("during TYPE of 400 KB", shell, [Type(r"type C:\LONG.TXT", enter=True), Wait(1.0)],
         [Until("line 05999", 60.0), Type("exit", enter=True)], BUSY_ROUNDS),
    ]


def _run_kind(index: int, kind, dos_dir: Path, work: Path):
    name, commands, before, after, rounds = kind
    measure = Measure(rounds)
    tree = {**DEMO_TREE, "DEBUG.COM": FromImage("DEBUG.COM"), "BIG.DAT": 16_000_000,
            "LONG.TXT": LONG_TEXT}
    case = freedos_run.FdosCase(f"bench{index}", commands=commands, tree=tree, size_mb=48,
                         keys=[*BANNER_DONE, *before, measure, *after], exit_within_s=60)
    result = freedos_run.run(case, dos_dir, work / f"kind{index}", work / "probes")
    return name, measure.figures, measure.back, result.timed_out


def _cell(figures, missing: str = "no window within 10 s") -> str:
    got = [f for f in figures if f is not None]
    if not got:
        return missing
    ticks = [t for t, _ in got]
    ms = [w for _, w in got]
    text = (f"{statistics.median(ticks):.0f} ticks median ({min(ticks)} to {max(ticks)}); "
            f"{statistics.median(ms):.0f} ms median ({min(ms):.0f} to {max(ms):.0f})")
    if None in figures:
        text += "; then no window within 10 s"
    return text


def main(kelvoran_exe: Path, work: Path) -> str:
    dos_dir = Path(kelvoran_exe).parent
    work.mkdir(parents=True, exist_ok=True)
    kinds = _kinds()
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(kinds)) as pool:
        results = list(pool.map(lambda a: _run_kind(*a), [(i, k, dos_dir, work) for i, k in enumerate(kinds)]))
    lines = ["FreeDOS kernel 2040 and FreeCOM under `qemu-system-i386` (TCG, 16 MB, no EMS: the swap "
             "file on C:), all kinds at once; the e2e demo tree; Alt+D pressed as a person does "
             f"(Alt, 40 ms, D held {HOLD_S * 1000:.0f} ms), the screen polled every 10 ms from outside.",
             f"Esc to the screen given back: from Esc's make (held {HOLD_S * 1000:.0f} ms) to the "
             "report's corner gone.",
             "", "| the interrupted program waits in | rounds | Alt+D to report | Esc to screen back |",
             "|---|---:|---|---|"]
    for name, figures, back, timed_out in results:
        lines.append(f"| {name} | {len(figures)} | {_cell(figures)} | {_cell(back, 'not back within 10 s')}"
                     f"{' (the batch did not end)' if timed_out else ''} |")
    return "\n".join(lines)


if __name__ == "__main__":
    print(main(Path(sys.argv[1]), Path(sys.argv[2])))
