#!/usr/bin/python3
"""Starts DOSBox interactively on a demo disk: C: holds KELVORAN.EXE and a
small tree, and the batch installs the program with /R."""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))

import disks  # noqa: E402
from cases import DEMO_TREE  # noqa: E402
from dosbox import DosboxConfig  # noqa: E402


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", type=Path, required=True, help="KELVORAN.EXE")
    ap.add_argument("--work-dir", type=Path, required=True)
    args = ap.parse_args()
    if not args.exe.exists():
        print(f"{args.exe} is not built", file=sys.stderr)
        return 1
    work = args.work_dir
    work.mkdir(parents=True, exist_ok=True)
    tree = dict(DEMO_TREE)
    tree["KELVORAN.EXE"] = args.exe.read_bytes()
    mt = disks.Mtools(work)
    image = disks.build_image(disks.DiskSpec(tree=tree, size_mb=32, label="DEMO"),
                              work / "demo.img", mt, "c")
    config = DosboxConfig(cycles=20000, autoexec=[
        "@echo off",
        f'imgmount c "{image}" -t hdd -fs fat',
        "c:",
        "cls",
        "echo KELVORAN demo: Alt+D shows the disk usage of the current directory tree.",
        "echo.",
        "KELVORAN /R",
    ])
    conf = work / "dosbox.conf"
    conf.write_text(config.render(work))
    env = dict(os.environ)
    return subprocess.call(["dosbox", "-conf", str(conf)], cwd=work, env=env)


if __name__ == "__main__":
    sys.exit(main())
