"""KELVORAN.EXE's size: the file, and code and data from the linker map, by
source file; the largest objects of the data segment."""

from __future__ import annotations

import collections
import re
import subprocess
from pathlib import Path

OUTPUT_SECTIONS = (".header", ".text", ".data", ".bss")
INPUT_LINE = re.compile(r"^ (\.\S+|COMMON)?\s*0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)$")


def parse_map(map_path: Path) -> tuple[dict[str, int], dict[str, collections.Counter]]:
    """Output section sizes, and per output section the bytes of each input
    (source) file, split into rodata/data where it matters."""
    sizes: dict[str, int] = {}
    parts: dict[str, collections.Counter] = {s: collections.Counter() for s in OUTPUT_SECTIONS}
    current = None
    pending_name = None
    for line in map_path.read_text().splitlines():
        m = re.match(r"^(\.\w[\w.]*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)", line)
        if m and not line.startswith(" "):
            current = m.group(1) if m.group(1) in OUTPUT_SECTIONS else None
            if current:
                sizes[current] = int(m.group(3), 16)
            continue
        if not line.startswith(" ") and line.strip() and not line.startswith("*"):
            if re.match(r"^\.\S+$", line.strip()):
                current = line.strip() if line.strip() in OUTPUT_SECTIONS else None
                continue
        if current is None:
            continue
        stripped = line.strip()
        if re.match(r"^\.\S+$", stripped) and line.startswith(" ."):
            pending_name = stripped
            continue
        m = INPUT_LINE.match(line)
        if m is None:
            m2 = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(/\S+)$", line)
            if m2 and pending_name:
                name, size, path = pending_name, int(m2.group(2), 16), m2.group(3)
            else:
                pending_name = None
                continue
        else:
            name, size, path = m.group(1) or pending_name or "", int(m.group(3), 16), m.group(4)
        pending_name = None
        if not path.startswith("/") or size == 0:
            continue
        source = Path(re.sub(r"\(|\)", " ", path).split()[-1]).name
        source = re.sub(r"\.(cpp|S)\.o$", "", source)
        if current == ".data":
            kind = "rodata" if name.startswith(".rodata") else "data"
            parts[current][(source, kind)] += size
        else:
            parts[current][(source, "")] += size
    return sizes, parts


def resident_kernel_bytes(map_path: Path) -> int:
    """The .text.resident input sections: what stays in memory with the PSP."""
    total = 0
    for m in re.finditer(r"^ \.text\.resident\s*\n?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)",
                         map_path.read_text(), re.M):
        total += int(m.group(1), 16)
    return total


def largest_symbols(elf: Path, kinds: str, count: int) -> list[tuple[int, str]]:
    out = subprocess.run(["nm", "-C", "-S", "--size-sort", "--defined-only", str(elf)],
                         capture_output=True, text=True, check=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split(" ", 3)
        if len(parts) == 4 and parts[2] in kinds:
            rows.append((int(parts[1], 16), parts[3]))
    return sorted(rows, reverse=True)[:count]


def figures(dos_dir: Path) -> str:
    exe = dos_dir / "KELVORAN.EXE"
    elf = dos_dir / "kelvoran.elf"
    sizes, parts = parse_map(dos_dir / "kelvoran.map")
    file_bytes = exe.stat().st_size
    code = sizes.get(".text", 0)
    data = sizes.get(".data", 0)
    bss = sizes.get(".bss", 0)
    rodata = sum(v for (s, k), v in parts[".data"].items() if k == "rodata")
    syms = {name: None for _, name in []}
    nm = subprocess.run(["nm", str(elf)], capture_output=True, text=True, check=True).stdout
    for line in nm.splitlines():
        p = line.split()
        if len(p) == 3:
            syms[p[2]] = int(p[0], 16)
    stack_bytes = (syms.get("__stack_top", 0) - syms.get("__stack_bottom", 0))
    int_stack = (syms.get("__interrupt_stack_top", 0) - syms.get("__interrupt_stack_bottom", 0))
    out = []
    w = out.append
    w("| | bytes |")
    w("|---|---:|")
    w(f"| KELVORAN.EXE, the file | **{file_bytes:,}** |")
    w(f"| MZ header | {sizes.get('.header', 0):,} |")
    w(f"| code segment (.text) | {code:,} |")
    w(f"| of which the resident kernel (.text.resident, first in the segment) | "
      f"{resident_kernel_bytes(dos_dir / 'kelvoran.map'):,} |")
    w(f"| initialised data (.rodata {rodata:,} + .data {data - rodata:,}, guard bytes included) | {data:,} |")
    w(f"| zeroed data, not in the file (.bss, both stacks included) | {bss:,} |")
    w(f"| of which the program stack / the interrupt stack | {stack_bytes:,} / {int_stack:,} |")
    w(f"| data segment when loaded (DS = SS) | {data + bss:,} |")
    w(f"| memory at load: PSP 256 + code + data segment | {256 + code + data + bss:,} |")
    w("")
    w("Code by source file (largest first):")
    w("")
    w("| file | code bytes | read-only data | data |")
    w("|---|---:|---:|---:|")
    by_file = collections.defaultdict(lambda: [0, 0, 0])
    for (s, _), v in parts[".text"].items():
        by_file[s][0] += v
    for (s, k), v in parts[".data"].items():
        by_file[s][1 if k == "rodata" else 2] += v
    for s, (c, r, d) in sorted(by_file.items(), key=lambda kv: -kv[1][0]):
        w(f"| {s} | {c:,} | {r:,} | {d:,} |")
    w("")
    w("Largest objects in the data segment: " + ", ".join(
        f"`{name}` {size:,}" for size, name in largest_symbols(elf, "bBdDrR", 6)) + ".")
    w("")
    w("Largest functions: " + ", ".join(
        f"`{name[:60]}` {size:,}" for size, name in largest_symbols(elf, "tTwW", 8)) + ".")
    return "\n".join(out)


if __name__ == "__main__":
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--dos-dir", type=Path, required=True)
    print(figures(ap.parse_args().dos_dir))
