"""The resident program in DOSBox at a fixed 3000 cycles: conventional
memory held while asleep (the memory-control-block chain before and after
KELVORAN /R), the time from Alt+D to the report over the bench tree with
the image in expanded memory and in the swap file, and the image's size.

Alt+D is typed under Xvfb while TESTPROG /P polls the keyboard. BPROBE is
resident below KELVORAN (/I before KELVORAN /R, so that the pop-up's
swapping leaves it alone; /A after it hooks INT 9 on top): it notes the time
of the hot key's make code and of the report, puts Esc into the key buffer
once the report shows, and /W writes the record after TESTPROG has ended.
"""

from __future__ import annotations

import dataclasses
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # for emulators/

import dos_bench  # noqa: E402
from emulators import dosbox_run  # noqa: E402
from emulators.disks import DiskSpec  # noqa: E402
from emulators.dosbox import Key, Wait  # noqa: E402

ACTIVATIONS = 2


@dataclasses.dataclass
class Block:
    segment: int
    owner: int
    paragraphs: int
    name: str


def parse_mcbs(text: str) -> tuple[int, list[Block], int, int | None]:
    """(own PSP, blocks, largest free paragraphs, free EMS pages)."""
    own, blocks, largest, ems = 0, [], 0, None
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "self":
            own = int(words[1], 16)
        elif words[0] in ("M", "Z") and len(words) >= 4:
            blocks.append(Block(int(words[1], 16), int(words[2], 16), int(words[3], 16),
                                " ".join(words[4:])))
        elif words[0] == "largest":
            largest = int(words[1], 16)
        elif words[:2] == ["ems", "free"]:
            ems = int(words[2], 16)
    return own, blocks, largest, ems


UPPER_MEMORY_SEGMENT = 0xA000


def held_by_others(before: str, after: str) -> tuple[int, int, list[str]]:
    """Bytes (block headers included) that blocks new since `before` hold in
    conventional and in upper memory, not counting the walker's own blocks."""
    own0, b0, _, _ = parse_mcbs(before)
    own1, b1, _, _ = parse_mcbs(after)
    old = {(b.segment, b.owner, b.paragraphs) for b in b0 if b.owner not in (own0, 0)}
    held, lines = [0, 0], []
    for b in b1:
        if b.owner in (own1, 0) or (b.segment, b.owner, b.paragraphs) in old:
            continue
        upper = b.segment >= UPPER_MEMORY_SEGMENT
        held[upper] += (b.paragraphs + 1) * 16
        lines.append(f"{'upper' if upper else 'conventional'} block {b.segment:04X}h owner "
                     f"{b.owner:04X}h {b.paragraphs * 16:,} bytes + 16 header {b.name}".rstrip())
    return held[0], held[1], lines


def run_session(kelvoran_exe: Path, work: Path, tree: dict, ems: bool, umb: bool) -> dosbox_run.Result:
    stage = dos_bench.stage_programs(kelvoran_exe, work)
    commands = [r"md Y:\TEMP", r"Y:\BPROBE /I >NUL", r"Y:\MCBWALK >Y:\MEM0.TXT", r"Y:\KELVORAN /R",
                r"Y:\MCBWALK >Y:\MEM1.TXT"]
    keys = [Wait(4.0), Key("shift"), Wait(4.0)]
    for i in range(ACTIVATIONS):
        commands += [r"Y:\BPROBE /A", rf"Y:\TESTPROG /P Y:\TP{i}.OUT", rf"Y:\BPROBE /W Y:\HK{i}.BIN"]
        keys += [Key("alt+d"), Wait(14.0), Key("q"), Wait(3.0)]
    commands.append(r"Y:\MCBWALK >Y:\MEM2.TXT")
    case = dosbox_run.Case(
        f"bench_resident_{'ems' if ems else 'swap'}{'' if umb else '_low'}",
        commands=commands,
        disks={"c": DiskSpec(tree=tree, size_mb=32, label="BENCH")},
        env={"TEMP": r"Y:\TEMP"},
        programs=["KELVORAN.EXE", "BPROBE.COM", "MCBWALK.COM"],
        cycles=dos_bench.CYCLES, ems=ems, umb=umb,
        snap=False, final_snap=False, keys=keys,
        timeout_s=300, exit_within_s=60)
    return dosbox_run.run(case, stage, work / f"session-{case.name}")


def main(kelvoran_exe: Path, work: Path) -> str:
    kelvoran_exe, work = kelvoran_exe.resolve(), work.resolve()
    tree = dos_bench.bench_tree()
    shape = dos_bench.tree_shape(tree)
    out = [f"Bench tree as above ({shape.files:,} files in {shape.directories} directories), "
           f"`cycles=fixed {dos_bench.CYCLES}`; Alt+D over TESTPROG /P (polling INT 16h).", ""]
    rows = ["| storage | upper memory (umb) | conventional memory held asleep | upper memory held | "
            "image storage | Alt+D to report |",
            "|---|---|---:|---:|---|---|"]
    notes = []
    for ems, umb in ((True, True), (False, True), (True, False), (False, False)):
        label = "EMS" if ems else "swap file"
        place = "yes" if umb else "no"
        try:
            result = run_session(kelvoran_exe, work, tree, ems, umb)
        except Exception as e:  # the run failed: say so in the figures
            rows.append(f"| {label} | {place} | run failed: {str(e).splitlines()[0][:120]} | | | |")
            continue
        mem0 = result.outputs.get("MEM0.TXT", b"").decode("cp437", "replace")
        mem1 = result.outputs.get("MEM1.TXT", b"").decode("cp437", "replace")
        held, held_upper, blocks = held_by_others(mem0, mem1) if mem0 and mem1 else (None, None, [])
        _, _, largest0, ems0 = parse_mcbs(mem0)
        _, _, largest1, ems1 = parse_mcbs(mem1)
        storage = "-"
        if ems and ems0 is not None and ems1 is not None:
            storage = f"{ems0 - ems1} EMS pages ({(ems0 - ems1) * 16:,} KB)"
        if not ems:
            swap = {p: e for p, e in result.disk("c").entries.items() if p.upper() == "KELVORAN.TMP"}
            if swap:
                entry = next(iter(swap.values()))
                storage = (f"C:\\KELVORAN.TMP {entry.size:,} bytes ({entry.attr_text}), "
                           f"twice an image of {entry.size // 2:,}")
            else:
                storage = "no C:\\KELVORAN.TMP"

        times = []
        for i in range(ACTIVATIONS):
            data = result.outputs.get(f"HK{i}.BIN")
            if data is None:
                times.append("no pop-up: TESTPROG never ended" if result.timed_out else "no record")
                continue
            rec = dos_bench.ProbeRecord.parse(data)
            if rec.hotkey is None:
                times.append("no Alt+D seen")
            elif rec.report is None:
                times.append("no report")
            else:
                s = (rec.report - rec.hotkey) / dos_bench.TIMER_HZ
                times.append(f"{s:.3f} s ({s * 18.2065:.1f} ticks)")
        rows.append(f"| {label} | {place} | {held:,} bytes | {held_upper:,} bytes |" if held is not None
                    else f"| {label} | {place} | - | - |")
        rows[-1] += f" {storage} | {'; '.join(times)} |"
        notes.append(f"- {label}, umb {place}: largest free block {largest0 * 16:,} bytes before /R, "
                     f"{largest1 * 16:,} after; " + "; ".join(blocks or ["no new block"]) + ".")
        if result.timed_out:
            notes.append(f"- {label}, umb {place}: DOSBox had to be ended (see {result.workdir}).")
    return "\n".join(out + rows + [""] + notes)


if __name__ == "__main__":
    dos_bench.run_from_command_line(main)
