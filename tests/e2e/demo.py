#!/usr/bin/python3
"""Starts DOSBox interactively on a demo disk: C: holds KELVORAN.EXE and a
small tree, and the batch installs the program with /R.

DOSBox's own output (SDL, sound) goes to dosbox.log in the work folder, so
the terminal stays quiet.  KELVORAN_DEMO_TOOLS names a folder that the demo
case mounts as Y: to load the screen probe and time the banner's snapshot."""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2]))  # for emulators/

from emulators import disks  # noqa: E402
from emulators.disks import DEMO_TREE  # noqa: E402
from emulators.dosbox import DosboxConfig  # noqa: E402

# The first screen: what to press, and the way out of DOSBox.
FIRST_SCREEN = [
    "KELVORAN demo: KELVORAN is now resident.",
    "  Alt+D  shows the disk usage of the current directory tree",
    "  Esc    closes the report and puts KELVORAN back to sleep",
    "  U      (in the report) removes KELVORAN from memory",
    "Type EXIT to leave DOSBox.",
]


def autoexec(image: Path, tools: str | None) -> list[str]:
    lines = ["@echo off", f'imgmount c "{image}" -t hdd -fs fat']
    if tools:
        lines += [f'mount y "{tools}"', r"Y:\SNAP /I 12 >NUL"]
    lines += ["c:", "cls"]
    lines += [f"echo {line}" if line else "echo." for line in FIRST_SCREEN]
    lines.append("echo.")
    if tools:
        # The banner ends at any key, so its snapshot comes from the timer.
        lines.append(r"Y:\SNAP /T 36 >NUL")
    lines.append("KELVORAN /R")
    return lines


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", type=Path, required=True, help="KELVORAN.EXE")
    ap.add_argument("--work-dir", type=Path, required=True)
    args = ap.parse_args()
    exe = args.exe.resolve()
    if not exe.exists():
        print(f"{exe} is not built", file=sys.stderr)
        return 1
    # DOSBox runs in the work folder: every path it is given is absolute.
    work = args.work_dir.resolve()
    work.mkdir(parents=True, exist_ok=True)
    tree = dict(DEMO_TREE)
    tree["KELVORAN.EXE"] = exe.read_bytes()
    mt = disks.Mtools(work)
    image = disks.build_image(disks.DiskSpec(tree=tree, size_mb=32, label="DEMO"),
                              work / "demo.img", mt, "c")
    config = DosboxConfig(cycles=20000,
                          autoexec=autoexec(image.resolve(), os.environ.get("KELVORAN_DEMO_TOOLS")))
    captures = work / "captures"
    captures.mkdir(exist_ok=True)
    conf = work / "dosbox.conf"
    conf.write_text(config.render(captures))
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    with open(work / "dosbox.log", "wb") as log:
        return subprocess.call(["dosbox", "-conf", str(conf), "-noconsole"], cwd=work, env=env,
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)


if __name__ == "__main__":
    sys.exit(main())
