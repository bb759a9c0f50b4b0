"""Runs the benchmarks and writes their figures into bench/README.md, each
between its <!-- figures:NAME --> and <!-- /figures:NAME --> marks."""

from __future__ import annotations

import argparse
import datetime
import re
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True

import dos_bench  # noqa: E402
import fdos_bench  # noqa: E402
import fdos_scan_bench  # noqa: E402
import host_bench  # noqa: E402
import list_bench  # noqa: E402
import resident_bench  # noqa: E402
import size_bench  # noqa: E402
import wide_bench  # noqa: E402

README = HERE / "README.md"


def stamp(root: Path) -> str:
    commit = subprocess.run(["git", "-C", str(root), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "?"
    dirty = subprocess.run(["git", "-C", str(root), "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True).stdout.strip()
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return f"_Measured {when} on commit {commit}{' with local changes' if dirty else ''}._"


def put_section(text: str, name: str, body: str) -> str:
    begin, end = f"<!-- figures:{name} -->", f"<!-- /figures:{name} -->"
    pattern = re.compile(re.escape(begin) + ".*?" + re.escape(end), re.S)
    block = f"{begin}\n{body.strip()}\n{end}"
    if pattern.search(text):
        return pattern.sub(lambda _: block, text)
    return text.rstrip() + "\n\n" + block + "\n"


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", type=Path, required=True)
    ap.add_argument("--only", action="append", choices=["dos", "list", "fdscan", "wide", "host", "size", "resident", "fdos"])
    ap.add_argument("--no-readme", action="store_true", help="print the figures only")
    ap.add_argument("--trees", type=Path, default=Path("/tmp/kelvoran-bench"),
                    help="where the Linux trees are made (kept for later runs)")
    args = ap.parse_args()
    build = args.build.resolve()
    dos_dir = build / "dos"
    work = build / "bench"
    chosen = args.only or ["size", "dos", "list", "fdscan", "wide", "resident", "fdos", "host"]
    root = HERE.parent
    results = {}
    for name in chosen:
        t0 = time.monotonic()
        print(f"== {name}", flush=True)
        if name == "size":
            body = size_bench.figures(dos_dir)
        elif name == "dos":
            body = dos_bench.main(dos_dir / "KELVORAN.EXE", work / "dos")
        elif name == "list":
            body = list_bench.main(dos_dir / "KELVORAN.EXE", work / "list")
        elif name == "fdscan":
            body = fdos_scan_bench.main(dos_dir / "KELVORAN.EXE", work / "fdscan")
        elif name == "wide":
            body = wide_bench.main(dos_dir / "KELVORAN.EXE", work / "wide")
        elif name == "resident":
            body = resident_bench.main(dos_dir / "KELVORAN.EXE", work / "resident")
        elif name == "fdos":
            body = fdos_bench.main(dos_dir / "KELVORAN.EXE", work / "fdos")
        else:
            body = host_bench.main(build / "kelvoran", args.trees)
        body = stamp(root) + "\n\n" + body
        results[name] = body
        (work / "results").mkdir(parents=True, exist_ok=True)
        (work / "results" / f"{name}.md").write_text(body + "\n")
        print(body, flush=True)
        print(f"({time.monotonic() - t0:.0f} s)", flush=True)
    if not args.no_readme:
        text = README.read_text()
        for name, body in results.items():
            text = put_section(text, name, body)
        README.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
