#!/usr/bin/python3
"""Runs one end-to-end case (or --list them): exit 0 passed, 1 failed,
77 skipped (the program under test is not built).  --suite fdos: the
FreeDOS cases under QEMU (fdos_cases.py) instead of the DOSBox ones."""

from __future__ import annotations

import argparse
import sys
import tempfile
import traceback
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2]))  # for emulators/

import fdos  # noqa: E402
import fdos_cases  # noqa: E402
import harness  # noqa: E402
from cases import CASES  # noqa: E402
from emulators import dosbox_run, freedos_run  # noqa: E402

SUITES = {"dosbox": (CASES, dosbox_run.run, harness.ended_cleanly, "DOSBox"),
          "fdos": (fdos_cases.CASES, freedos_run.run, fdos.batch_ended, "QEMU")}

SKIP_CODE = 77


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("case", nargs="?")
    ap.add_argument("--dos-dir", type=Path, help="folder with the built DOS programs")
    ap.add_argument("--work-dir", type=Path, help="kept after the run (default: a temp dir, kept on failure)")
    ap.add_argument("--probe-dir", type=Path, help="prebuilt SNAP.COM/TESTPROG.COM (built on demand)")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--names", action="store_true", help="case names only, for CTest")
    ap.add_argument("--dump", action="store_true", help="print every snapshot")
    ap.add_argument("--suite", choices=sorted(SUITES), default="dosbox")
    args = ap.parse_args()
    cases, run, ended, emulator = SUITES[args.suite]
    if args.names:
        print(";".join(cases))
        return 0
    if args.list or not args.case:
        for name, c in cases.items():
            print(f"{name:28s} {c.description}")
        return 0
    case = cases.get(args.case)
    if case is None:
        print(f"unknown case {args.case}; --list shows them", file=sys.stderr)
        return 2
    temp = args.work_dir is None
    workdir = args.work_dir or Path(tempfile.mkdtemp(prefix=f"kelvoran-e2e-{case.name}-"))
    try:
        result = run(case, args.dos_dir, workdir, args.probe_dir)
    except dosbox_run.Skip as e:
        print(f"SKIP {case.name}: {e}")
        return SKIP_CODE
    except Exception:
        traceback.print_exc()
        print(f"FAIL {case.name} (run kept in {workdir})")
        return 1
    if args.dump:
        for name, s in result.snaps.items():
            print(f"--- {name}\n{s.dump()}")
    failures = []
    checks = case.checks
    if result.timed_out:
        checks = [ended]
        print(f"{emulator} had to be ended: the other checks are not run")
    for check in checks:
        try:
            check(result)
        except AssertionError as e:
            failures.append(f"{getattr(check, '__qualname__', check)}: {e}")
    if failures:
        for f in failures:
            print(f"check failed: {f}")
        print(f"FAIL {case.name} in {result.seconds:.1f} s (run kept in {workdir})")
        return 1
    print(f"PASS {case.name} in {result.seconds:.1f} s")
    if temp:
        import shutil
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
