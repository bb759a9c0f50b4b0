#!/usr/bin/python3
"""The README's first command as a user runs it: scripts/run with a display
(an Xvfb of its own) starts the DOSBox demo; the first screen tells what to
press, Alt+D shows the report over it, Esc puts it back, EXIT leaves DOSBox.

The screen probe is loaded from Y: through KELVORAN_DEMO_TOOLS; its slots
are written out by typing SNAP /W at the prompt before EXIT.
Exit 0 passed, 1 failed, 77 skipped (no Xvfb, or the program is not built)."""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import time
import traceback
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2]))  # for emulators/

import harness  # noqa: E402
from demo import FIRST_SCREEN  # noqa: E402
from emulators import disks  # noqa: E402
from emulators.dosbox import Display, Key, Session, Snap, Type, Wait, build_probe, xvfb_usable  # noqa: E402
from emulators.dosbox_run import Result  # noqa: E402
from emulators.screen import Screen  # noqa: E402

SKIP_CODE = 77

# "banner" is the timed snapshot, the first slot.
KEYS = [Wait(5.0), Key("shift"), Wait(2.0), Snap("before"),
        Key("alt+d"), Wait(4.0), Snap("report"), Key("Escape"), Wait(1.5), Snap("after"),
        Type("Y:", enter=True), Type("SNAP /W", enter=True), Wait(1.0), Type("exit", enter=True)]


def run_demo(source: Path, build: Path, work: Path, probe_dir: Path) -> tuple[int, str, dict]:
    tools = work / "tools"
    tools.mkdir(parents=True)
    shutil.copy(build_probe("SNAP.COM", probe_dir), tools / "SNAP.COM")
    session = Session(work, config=None, keys=True)
    terminal = work / "terminal.txt"
    try:
        session.display = Display().start()
        env = dict(os.environ, DISPLAY=session.display.name, KELVORAN_BUILD_DIR=str(build),
                   KELVORAN_DEMO_TOOLS=str(tools))
        with open(terminal, "wb") as out:
            session.proc = subprocess.Popen([str(source / "scripts" / "run")], cwd=work, env=env,
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                            start_new_session=True)
        session._find_window(timeout_s=120.0)
        time.sleep(1.0)
        for step in KEYS:
            session.send(step)
        rc = session.wait_exit(30.0)
    finally:
        session.close()
    snaps = sorted((p for p in tools.iterdir() if p.name.startswith("SNAP") and p.suffix == ".BIN"),
                   key=lambda p: int(p.stem[4:]))
    names = ["banner"] + [s.name for s in KEYS if isinstance(s, Snap)]
    screens = {n: Screen.parse(p.read_bytes()) for n, p in zip(names, snaps)}
    return rc, terminal.read_text(errors="replace"), screens


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", type=Path, required=True, help="the repository")
    ap.add_argument("--build", type=Path, required=True, help="the build folder scripts/run builds in")
    ap.add_argument("--work-dir", type=Path, required=True)
    ap.add_argument("--probe-dir", type=Path, required=True)
    args = ap.parse_args()
    if not xvfb_usable():
        print("SKIP demo: Xvfb or xdotool missing")
        return SKIP_CODE
    if not (args.build / "dos" / "KELVORAN.EXE").exists():
        print("SKIP demo: KELVORAN.EXE not built")
        return SKIP_CODE
    work = args.work_dir.resolve()
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    try:
        rc, terminal, screens = run_demo(args.source.resolve(), args.build.resolve(), work,
                                         args.probe_dir.resolve())
    except Exception:
        traceback.print_exc()
        print(f"FAIL demo (run kept in {work})")
        return 1
    image = args.build.resolve() / "demo" / "demo.img"
    offset = disks.PARTITION_START_SECTOR * disks.SECTOR_BYTES
    # The checks read the demo's disk through mtools in this run's folder.
    disks.Mtools(work).add_drive("c", image, offset)
    result = Result(case=None, workdir=work, snaps=screens, snap_list=list(screens.values()),
                    disks={"c": disks.read_disk(image, offset)},
                    outputs={}, errorlevel=None, timed_out=rc is None, seconds=0.0)
    checks = [harness.ended_cleanly, *[harness.screen_has("banner", line) for line in FIRST_SCREEN],
              harness.screen_has("banner", "Installed."), harness.screen_lacks("banner", "Illegal"),
              harness.report_window_shown("report", before="before", foreground=False),
              harness.screens_equal("after", "before")]
    failures = []
    if rc not in (None, 0):
        failures.append(f"scripts/run ended with {rc}")
    if terminal.strip():
        failures.append(f"scripts/run printed on the terminal:\n{terminal}")
    for check in checks:
        try:
            check(result)
        except AssertionError as e:
            failures.append(f"{getattr(check, '__qualname__', check)}: {e}")
    for f in failures:
        print(f"check failed: {f}")
    print(f"{'FAIL' if failures else 'PASS'} demo (run in {work})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
