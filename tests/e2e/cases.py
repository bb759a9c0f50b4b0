"""The end-to-end cases, one table entry each.

A case names its fixture disks (trees of emulators/disks.py), its
environment, the DOS commands run from the batch (the program under test is
on Y:), a key script with named snapshots, and checks: callables over the
Result of emulators/dosbox_run.py (see harness.py for the ready-made ones;
any function raising AssertionError will do).  Cases whose program is not
built are skipped.
"""

from __future__ import annotations

from emulators.disks import DEMO_TREE, DIR, D, DiskSpec, F, Mtools, minfo_figures
from emulators.dosbox import Key, Mouse, Press, Snap, Type, Wait
from fdos import fsck_clean, ignoring_rows
from emulators.dosbox_run import Case, FromImage, Program, Result, Unpacked
from harness import (Window, _cell_diff, window_shown, ended_cleanly, errorlevel_is,
                     file_absent, file_exists, folder_tree_matches, free_bytes_is, mouse_kept_over_popup,
                     largest_files_match, list_matches_disk, no_fatal_error,
                     report_matches_disk, report_window_shown, scan_window_shown, screen_has, screen_image_of,
                     screen_lacks, screens_equal, testprog_passed, testprog_screen, with_text)

# Files at every level, two directories of the same bytes, an empty one, a
# hidden one the scan leaves out and a zero-byte file; 12 files, so the ten
# largest leave two out.
LIST_TREE = {
    "ROOT.TXT": 1200, "BIG/A.DAT": 30000, "BIG/SUB/B.DAT": 12000, "BIG/SUB/DEEP/C.DAT": 5000,
    "BIG/SUB/DEEP/ZERO.DAT": 0, "BIG/OTHER/D.DAT": 700, "MID/E.DAT": 20000, "MID2/F.DAT": 20000,
    "EMPTY": DIR, "HID": D("H"), "HID/G.DAT": 90000, "MID/SMALL1.DAT": 10, "MID/SMALL2.DAT": 20,
    "MID/SMALL3.DAT": 30,
}

# Enter from the report, two levels down and back up, Tab to the files, Esc
# to the report, Esc to the program; a snapshot at each stop.
LIST_KEYS = [Key("Return"), Wait(1.0), Snap("list"), Key("Down"), Key("Return"), Wait(1.0), Snap("down1"),
             Key("Return"), Wait(0.5), Key("Down"), Key("Return"), Wait(1.0), Snap("down2"), Key("BackSpace"),
             Key("Left"), Wait(1.0), Snap("up2"), Key("Tab"), Wait(1.0), Snap("files"), Key("Escape"),
             Wait(1.0), Snap("report_again"), Key("Escape"), Wait(1.0)]
LIST_CHECKS = [list_matches_disk("list"), list_matches_disk("down1", "BIG"), list_matches_disk("down2", "BIG\\SUB"),
               list_matches_disk("up2"), screen_has("up2", "BIG", row=5, col=5, attr=0x1F),
               largest_files_match("files"), screens_equal("report_again", "report")]

# 30 directories of 100 each: 3,031 with the root, a count of four digits.
WIDE_TREE = {
    **{f"T{t:02d}/S{n:03d}": DIR for t in range(30) for n in range(100)},
    **{f"T{t:02d}/S000/F.DAT": 100 for t in range(30)},
}

# 40 directories of 100 each: 4,041 with the root, more than the list's
# pool inside the image holds; a foreground run lists them all.
WIDER_TREE = {
    **{f"T{t:02d}/S{n:03d}": DIR for t in range(40) for n in range(100)},
    **{f"T{t:02d}/S099/F.DAT": 100 for t in range(40)},
}

# Eight levels of 8-character names: the eighth lies deeper than the 64
# characters DOS keeps of a current directory.
DEEP_NAMES = ["AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF", "GGGGGGGG", "HHHHHHHH"]
DEEP_TREE = {"/".join(DEEP_NAMES[:level]) + "/F.DAT": 1000 * level for level in range(1, 9)}

MANY_DIRS_TREE = {
    **{f"D{i:02d}/F{i:02d}.DAT": 1000 + i for i in range(12)},
    "D03/SUB/DEEP/X.DAT": 5555,
    "D04/HID.DAT": F(9999, "H"),
    "D05/SYS.DAT": F(8888, "S"),
    "D06/RO.DAT": F(7777, "R"),
    "HIDDEN": D("H"),
    "HIDDEN/INSIDE.DAT": 6666,
    "READONLY": D("R"),
    "READONLY/INSIDE.DAT": 4444,
    "ARCHIVE": D("A"),
    "ARCHIVE/INSIDE.DAT": 3333,
    "ROOT.TXT": 123,
}

# 1,041 directories under C:\TREE (40 of 25 each), a file in each leaf: at 150
# cycles a scan of some ten seconds, long enough to look at and stop.
SCAN_TREE = {f"TREE/A{i // 25:02d}/B{i % 25:02d}/F.DAT": 100 + i for i in range(1000)}

# A known screen under the program: FILL's pattern and cursor, then the
# snapshot "before" (first in slot order).
OVER_KNOWN_SCREEN = [r"Y:\FILL", r"Y:\SNAP /S"]
ECHOED_SCREEN = ["echo KELVORAN END-TO-END: THE SCREEN BEFORE THE PROGRAM",
                 "echo second line, lower case and digits 0123456789", r"Y:\SNAP /S"]


# ------------------------------------------------------------- harness self-tests

def _assert(condition: bool, message: str):
    if not condition:
        raise AssertionError(message)


def _snapshot_is_testprog(name: str, mono: bool = False):
    def check(r: Result):
        s = r.snap(name)
        want = testprog_screen()
        if s.cells != want:
            diff = next(i for i in range(4000) if s.cells[i] != want[i])
            raise AssertionError(f"snapshot {name!r} differs from the pattern at byte {diff}:\n{s.dump()}")
        if (s.cursor_row, s.cursor_col) != (12, 40):
            raise AssertionError(f"cursor at {s.cursor_row},{s.cursor_col}, expected 12,40")
        if s.video_mode != (7 if mono else 3):
            raise AssertionError(f"video mode {s.video_mode:02X}")
    return check


def _echo_on_final(r: Result):
    s = r.snap("final")
    if s.row_text(1).rstrip() != "HELLO FROM THE BATCH":
        raise AssertionError(f"row 1 is {s.row_text(1)!r}:\n{s.dump()}")
    if s.attr(1, 1) != 0x07 or (s.cursor_row, s.cursor_col) != (1, 0):
        raise AssertionError(f"attr {s.attr(1, 1):02X}, cursor {s.cursor_row},{s.cursor_col}")


def _disk_changes(r: Result):
    c = r.disk("c")
    assert c.get("NEWDIR\\HI.TXT").data == b"hi\r\n", c.get("NEWDIR\\HI.TXT").data
    assert not c.exists("OLD.TXT"), "OLD.TXT was deleted"
    hidden = c.get("KEEP\\HIDDEN.DAT")
    assert hidden.attr_text == "H" and hidden.size == 2000, (hidden.attr_text, hidden.size)
    assert c.get("RO.TXT").attr_text == "RA", c.get("RO.TXT").attr_text


def _dos_free_matches(letter: str):
    """What DOS's DIR says is free on the drive equals the FAT's free clusters."""
    def check(r: Result):
        text = r.output_text(f"DIR_{letter}.TXT")
        lines = [l for l in text.splitlines() if "free" in l.lower()]
        assert lines, text
        digits = "".join(ch for ch in lines[-1].split("Bytes")[-2] if ch.isdigit()) \
            if "Bytes" in lines[-1] else "".join(ch for ch in lines[-1] if ch.isdigit())
        want = r.disk(letter).free_bytes
        if int(digits) != want:
            raise AssertionError(f"DIR reports {digits} free, the FAT {want}:\n{text}")
    return check


def _fat_reader_agrees_with_mtools(letter: str):
    def check(r: Result):
        fig = minfo_figures(Mtools(r.workdir), letter)
        d = r.disk(letter)
        got = (fig["bytes free"], fig["cluster size"] * fig["sector size"])
        want = (d.free_bytes, d.cluster_bytes)
        if got != want:
            raise AssertionError(f"mtools: free, cluster bytes {got}; FAT reader {want}")
    return check


def _copies_landed(r: Result):
    assert r.disk("d").get("A.TXT").data == r.disk("c").get("A.TXT").data
    assert r.disk("a").get("B.TXT").data == r.disk("c").get("A.TXT").data
    assert r.disk("a").total_clusters < 4085, "the floppy is FAT12"


def _ems_in_mem(present: bool):
    def check(r: Result):
        text = r.output_text("MEM.TXT").lower()
        has = "expanded" in text
        if has != present:
            raise AssertionError(f"MEM {'does not show' if present else 'shows'} expanded memory:\n{text}")
    return check


SELF_TESTS = [
    Case("selftest_snap_pattern",
         description="SNAP copies the exact screen and cursor; its key is swallowed",
         commands=[r"Y:\TESTPROG Y:\TESTPROG.OUT"],
         keys=[Wait(1.0), Snap("pattern"), Key("a"), Snap("again"), Type("q")],
         checks=[ended_cleanly, _snapshot_is_testprog("pattern"), _snapshot_is_testprog("again"),
                 testprog_passed(keys="61 71"), errorlevel_is(0)]),
    Case("selftest_registers_kept",
         description="snapshots in the middle of a program's own work leave its registers alone",
         commands=[r"Y:\TESTPROG /P Y:\TESTPROG.OUT"],
         keys=[Wait(1.0), Snap("a"), Wait(0.3), Snap("b"), Key("x"), Snap("c"), Wait(0.3), Type("q")],
         checks=[ended_cleanly, _snapshot_is_testprog("c"), testprog_passed(keys="78 71")]),
    Case("selftest_snap_mono",
         description="SNAP reads B000h in mode 7",
         machine="hercules",
         commands=[r"Y:\TESTPROG /B Y:\TESTPROG.OUT"],
         keys=[Wait(1.0), Snap("pattern"), Type("Q")],
         checks=[ended_cleanly, _snapshot_is_testprog("pattern", mono=True),
                 testprog_passed(keys="51")]),
    Case("selftest_headless_disk",
         description="fixture attributes survive, DOS writes land on the image, no display",
         disks={"c": DiskSpec(tree={"OLD.TXT": 100, "KEEP/HIDDEN.DAT": F(2000, "H"),
                                    "RO.TXT": F("read only", "RA")})},
         commands=["md NEWDIR", r"echo hi>NEWDIR\HI.TXT", "del OLD.TXT",
                   "cls", "echo HELLO FROM THE BATCH"],
         checks=[ended_cleanly, _disk_changes, _echo_on_final, errorlevel_is(0)]),
    Case("selftest_full_disk",
         description="nearly full disk: DOS and the FAT agree on the free bytes",
         disks={"c": DiskSpec(tree={"A.TXT": 100}, leave_free_bytes=8192, sectors_per_cluster=4)},
         commands=[r"dir >Y:\DIR_C.TXT"],
         checks=[ended_cleanly, _dos_free_matches("c"), free_bytes_is(8192),
                 _fat_reader_agrees_with_mtools("c")]),
    Case("selftest_drives",
         description="floppy A: and a second hard disk D: beside C:",
         disks={"c": DiskSpec(tree={"A.TXT": 3333}),
                "d": DiskSpec(size_mb=8, label="SECOND"),
                "a": DiskSpec(kind="floppy", label="FLOPPY")},
         commands=[r"copy C:\A.TXT D:\A.TXT >NUL", r"copy C:\A.TXT A:\B.TXT >NUL"],
         checks=[ended_cleanly, _copies_landed, _fat_reader_agrees_with_mtools("a"),
                 _fat_reader_agrees_with_mtools("d")]),
    Case("selftest_timed_snap",
         description="SNAP /T catches a screen from the timer, without a key",
         commands=[r"Y:\SNAP /T 18", r"Y:\TESTPROG Y:\TESTPROG.OUT"],
         keys=[Wait(3.0), Type("q")],
         snap_names=["timed"],
         checks=[ended_cleanly, _snapshot_is_testprog("timed"), testprog_passed(keys="71")]),
    Case("selftest_hidden_tools",
         description="Y: away while the commands run; the exit code still comes back",
         disks={"c": DiskSpec(tree={"BIN/TESTPROG.COM": Program("TESTPROG.COM")})},
         hide_tools=True,
         commands=["dir Y:\\ >C:\\DIR_Y.TXT", r"C:\BIN\TESTPROG Q:\NOWHERE\TP.OUT"],
         keys=[Wait(1.5), Type("q")],
         checks=[ended_cleanly, errorlevel_is(1), screen_lacks("final", "mount"),
                 lambda r: _assert(b"TESTPROG" not in r.disk("c").get("DIR_Y.TXT").data,
                                   "Y: was visible")]),
    Case("selftest_ems_on", description="EMS present by default",
         commands=[r"mem >Y:\MEM.TXT"], snap=False,
         checks=[ended_cleanly, _ems_in_mem(True)]),
    Case("selftest_ems_off", description="ems=False takes EMS away", ems=False,
         commands=[r"mem >Y:\MEM.TXT"], snap=False,
         checks=[ended_cleanly, _ems_in_mem(False)]),
]


# ------------------------------------------------------------- the program

def _snapshot_equals(name: str, other: str):
    def check(r: Result):
        a, b = r.snap(name), r.snap(other)
        if a.cells != b.cells:
            raise AssertionError(f"screen {name!r} differs from {other!r}:\n{a.dump()}\n{b.dump()}")
    return check


REPORT_TITLE = screen_has("report", " Dir: C:\\ ", row=7, col=19, attr=0x74)


def _snapped_within(first: str, then: str, ticks: int):
    def check(r: Result):
        gap = r.snap(then).ticks - r.snap(first).ticks
        if not 0 <= gap <= ticks:
            raise AssertionError(f"{gap} ticks from snapshot {first!r} to {then!r}, at most {ticks} expected")
    return check


# ------------------------------------------------------------- residency

BANNER_TEXT_COLUMN = 17
BANNER_TEXT_CHARS = 47          # columns 17 to 63
BANNER_INSTALLED = "  Installed.        Press <ALT>+D to activate. "
SWAP_FILE = "KELVORAN.TMP"
# A foreground program that reports what it found after the pop-ups.
UNDER_TESTPROG = [r"Y:\TESTPROG /P Y:\TESTPROG.OUT"]
# AMISLIST's line for KELVORAN /R alone: multiplex number 0, Alt+D with Ctrl
# disallowed, its hooked interrupts.
AMIS_LINE = ("0000 0100 KELVORANKELVORAN Disk space pop-up K 0020 0008 0504  I 0008 0009 0010 0013 0016 "
             "0021 0028 002D ")


def _banner_free_text(s, row: int, col: int, chars: int, snap: str, right_aligned: bool) -> bytes:
    """One of the maker's texts, whose wording is the program's own: its
    place, its colour 07h and, for the padded lines, its last character in
    the last column."""
    at = ((row - 1) * 80 + col - 1) * 2
    text = bytes(s.cells[at:at + 2 * chars:2])
    attrs = bytes(s.cells[at + 1:at + 2 * chars:2])
    if not text.strip() or any(a != 0x07 for a in attrs) or (right_aligned and text[-1:] == b" "):
        raise AssertionError(f"row {row}, columns {col}-{col + chars - 1} of {snap!r}: {text!r}, "
                             f"attributes {attrs.hex(' ')}; expected a text in 07h"
                             + (f" ending at column {col + chars - 1}" if right_aligned else "")
                             + f"\n{s.dump()}")
    return text


def banner_shown(snap: str = "banner", before: str = "before"):
    """The sign-on banner over `before`: the frame at rows 6-16, columns 15-65
    in 07h with its shadow, "KELVORAN:" at (7,17) in 0Eh and the notice
    after it, the maker lines at rows 9-11 and the telephone number after
    "Call for Free Catalog:" (0Fh) at row 12 right-aligned to column 63, the
    divider at row 13, the distribution notice at row 14, all in 07h, the
    "Installed." line at (15,17) in 4Eh, and blanks elsewhere inside."""
    def check(r: Result):
        s, b = r.snap(snap), r.snap(before)
        col = BANNER_TEXT_COLUMN
        texts = [(7, col, "KELVORAN:", 0x0E),
                 (7, col + 9, _banner_free_text(s, 7, col + 9, BANNER_TEXT_CHARS - 9, snap, False), 0x07),
                 *[(row, col, _banner_free_text(s, row, col, BANNER_TEXT_CHARS, snap, True), 0x07)
                   for row in (9, 10, 11)],
                 (12, col, "Call for Free Catalog:", 0x0F),
                 (12, col + 22, _banner_free_text(s, 12, col + 22, 25, snap, True), 0x07),
                 (14, col, _banner_free_text(s, 14, col, BANNER_TEXT_CHARS, snap, False), 0x07),
                 (15, col, BANNER_INSTALLED, 0x4E)]
        window_shown(s, b, snap, before, Window(6, 15, 16, 65, 0x07, texts, (13,)), "the banner")
    return check


def _ticks_between(first: str, then: str, low: int, high: int):
    def check(r: Result):
        gap = r.snap(then).ticks - r.snap(first).ticks
        if not low <= gap <= high:
            raise AssertionError(f"{gap} ticks from snapshot {first!r} to {then!r}, expected {low} to {high}")
    return check


def _output_is(name: str, text: str):
    def check(r: Result):
        got = r.output_text(name)
        if got != text:
            raise AssertionError(f"{name}: {got!r}, expected {text!r}")
    return check


def ahead_read(name: str, keys: str, errors: bool = True):
    """AHEAD's line: the keys it read (their ASCII, hex), its Ctrl+Break check
    as it set it throughout, and, with `errors`, its extended error too."""
    def check(r: Result):
        fields = dict(f.split("=") for f in r.output_text(name).split())
        want = {"keys": keys, "break": "0000", **({"errors": "0000"} if errors else {})}
        got = {k: fields.get(k) for k in want}
        if got != want:
            raise AssertionError(f"{name}: {r.output_text(name)!r}, expected {want}")
    return check


def _outputs_equal(a: str, b: str, same: bool = True):
    def check(r: Result):
        ta, tb = r.output_text(a), r.output_text(b)
        if (ta == tb) != same:
            raise AssertionError(f"{a} and {b} {'differ' if same else 'are the same'}:\n{ta}\n---\n{tb}")
    return check


def _free_lines_equal(a: str, b: str):
    """The "bytes free" lines of two DIR listings are the same."""
    def check(r: Result):
        free = [[l for l in r.output_text(n).splitlines() if "free" in l.lower()][-1:] for n in (a, b)]
        if not free[0] or free[0] != free[1]:
            raise AssertionError(f"free space {a}: {free[0]}, {b}: {free[1]}")
    return check


def _image_paragraphs(r: Result) -> int:
    """The swapped image's size, from the linker's map of the program: the
    whole program when the kernel goes to upper memory, else less the PSP
    and the resident kernel below the image."""
    import re
    text = (r.workdir / "tools" / "KELVORAN.MAP").read_text(errors="replace")
    program = re.search(r"^\s*0x([0-9a-f]+)\s+__program_paragraphs = ", text, re.M)
    kernel_end = re.search(r"^\s*0x([0-9a-f]+)\s+pc_kernel_end$", text, re.M)
    if not (program and kernel_end):
        raise AssertionError("kelvoran.map names no __program_paragraphs or pc_kernel_end")
    if r.case.umb:
        return int(program.group(1), 16)
    return int(program.group(1), 16) - 16 - (int(kernel_end.group(1), 16) + 15) // 16


def _free_words(r: Result, name: str) -> list[int]:
    return [int(w, 16) for w in r.output_text(name).split()]


def _held_in(before: str, resident: str, upper: bool):
    """MEMFREE's figures while resident against those before: with upper
    memory the conventional ones as they were and the upper ones less, else
    the conventional ones less."""
    def check(r: Result):
        b, a = _free_words(r, before), _free_words(r, resident)
        conventional, upper_memory = (b[:3] != a[:3]), (b[3:] != a[3:])
        if (conventional, upper_memory) != (not upper, upper):
            raise AssertionError(f"MEMFREE before {b}, while resident {a}: expected a change only in "
                                 f"{'upper' if upper else 'conventional'} memory")
    return check


def swap_file_twice_the_image(r: Result):
    if not r.disk("c").exists(SWAP_FILE):
        raise AssertionError(f"C:\\{SWAP_FILE} missing while resident")
    e = r.disk("c").get(SWAP_FILE)
    want = 32 * _image_paragraphs(r)
    if e.attr_text != "H" or e.size != want or e.size % 2 or e.size <= 100_000:
        raise AssertionError(f"C:\\{SWAP_FILE}: {e.size} bytes, attributes {e.attr_text!r}; "
                             f"expected {want} (twice the image), hidden")


def _no_room_line(r: Result):
    """The one line of a /R refused for want of room, with the swap file's size."""
    want = f"KELVORAN not installed: swap file C:\\KELVORAN.TMP needs {32 * _image_paragraphs(r)} bytes free."
    screen_has("final", want)(r)


def refused_over(snap: str, before: str = "before"):
    """The refusal of a second installation over `before`: the message at the
    cursor in 07h, the cursor at the start of the next row, nothing else."""
    message = "KELVORAN is already resident."

    def check(r: Result):
        s, b = r.snap(snap), r.snap(before)
        want = with_text(b.cells, b.cursor_row + 1, b.cursor_col + 1, message, 0x07)
        if s.cells != want:
            raise AssertionError(f"screen {snap!r} is not {before!r} with {message!r} at the cursor: "
                                 f"{_cell_diff(s.cells, want)}\n{s.dump()}")
        if (s.cursor_row, s.cursor_col) != (b.cursor_row + 1, 0):
            raise AssertionError(f"cursor at {s.cursor_row},{s.cursor_col} (0-based), expected "
                                 f"{b.cursor_row + 1},0: after the message")
    return check


def _errorlevel_to(name: str) -> list[str]:
    """Batch lines writing the last command's exit code (0 to 3) to Y:\\name."""
    return ["set RC=0", "if errorlevel 1 set RC=1", "if errorlevel 2 set RC=2",
            "if errorlevel 3 set RC=3", f"echo %RC%>Y:\\{name}"]


def _rounds(count: int, snap_rounds: set[int]) -> list:
    """Alt+D over the foreground, the report awaited, Esc, the foreground
    awaited: `count` times; snapshots of the report and of the screen given
    back in the rounds named."""
    # The report is up within half a second of the key here; an Esc that
    # came too early would reach the foreground and show in its keys.
    steps = []
    for n in range(1, count + 1):
        steps += [Key("alt+d"), Wait(2.0)]
        if n in snap_rounds:
            steps.append(Snap(f"report{n}"))
        steps += [Key("Escape"), Wait(1.0)]
        if n in snap_rounds:
            steps.append(Snap(f"after{n}"))
    return steps


# Around a removal: DOS's free memory before /R, while resident, and after.
MEMORY_BEFORE_AND_WHILE = [r"mem >Y:\MEM1.TXT", r"Y:\MEMFREE >Y:\FREE1.TXT", r"Y:\KELVORAN /R",
                           r"Y:\MEMFREE >Y:\FREE2.TXT"]
MEMORY_AFTER = [r"mem >Y:\MEM3.TXT", r"Y:\MEMFREE >Y:\FREE3.TXT"]


def _memory_as_before(umb: bool) -> list:
    return [_held_in("FREE1.TXT", "FREE2.TXT", upper=umb), _outputs_equal("FREE1.TXT", "FREE3.TXT"),
            _outputs_equal("MEM1.TXT", "MEM3.TXT"), file_absent(SWAP_FILE)]


def _placement(ems: bool, umb: bool) -> tuple[str, str]:
    """The name's ending and the description's words for a storage and a
    placement of the kernel."""
    return (f"{'ems' if ems else 'file'}{'' if umb else '_low'}",
            f"/R with {'expanded memory' if ems else 'the swap file'}, "
            f"{'the kernel in upper memory' if umb else 'no upper memory'}")


def _uninstall_case(ems: bool, umb: bool) -> Case:
    ending, setting = _placement(ems, umb)
    return Case(f"resident_uninstall_frees_{ending}",
                description=f"{setting}, Alt+D, U: DOS's free memory (largest block, the block "
                            "chains, MEM) exactly as before /R, no swap file left, and Alt+D then "
                            "reaches the foreground as a plain key",
                ems=ems, umb=umb,
                disks={"c": DiskSpec(tree=DEMO_TREE)},
                programs=["KELVORAN.EXE"],
                commands=[*MEMORY_BEFORE_AND_WHILE, *UNDER_TESTPROG, *MEMORY_AFTER],
                keys=[Wait(3.0), Key("shift"), Wait(2.0), Snap("before"), Key("alt+d"), Wait(4.0),
                      Snap("report"), Key("u"), Wait(2.0), Snap("after"), Key("alt+d"), Wait(1.0),
                      Type("q"), Wait(1.0)],
                # With the swap file the report shows the free space less the
                # file, which is gone by the end.
                checks=[ended_cleanly, no_fatal_error, _snapshot_is_testprog("before"),
                        report_window_shown(foreground=False) if ems else REPORT_TITLE,
                        _snapshot_is_testprog("after"), testprog_passed(keys="00 20 71"),
                        *_memory_as_before(umb)],
                timeout_s=120)


def _remove_switch_case(ems: bool, umb: bool) -> Case:
    ending, setting = _placement(ems, umb)
    return Case(f"resident_remove_switch_{ending}",
                description=f"{setting}, then KELVORAN /U at the prompt: one line, errorlevel 0, "
                            "DOS's free memory (largest block, the block chains, MEM) exactly as "
                            "before /R, no swap file left; Alt+D then reaches the foreground",
                ems=ems, umb=umb,
                disks={"c": DiskSpec(tree=DEMO_TREE)},
                programs=["KELVORAN.EXE"],
                commands=[*MEMORY_BEFORE_AND_WHILE, r"Y:\KELVORAN /U", *_errorlevel_to("RC.TXT"),
                          r"Y:\SNAP /S", *MEMORY_AFTER, *UNDER_TESTPROG],
                keys=[Wait(3.0), Key("shift"), Wait(4.0), Key("alt+d"), Wait(1.0), Type("q"), Wait(1.0)],
                snap_names=["removed"],
                checks=[ended_cleanly, no_fatal_error, _output_is("RC.TXT", "0\r\n"),
                        screen_has("removed", "KELVORAN removed from memory."),
                        testprog_passed(keys="00 20 71"), *_memory_as_before(umb)],
                timeout_s=120)


def _dos_texts_in_package(r: Result):
    """The package's texts as DOS reads them: code page 437, CR LF, at most 79
    columns; the LSM names the program, its version and the licence."""
    texts = {path: e.data for path, e in r.disk("c").entries.items()
             if path.startswith("FDOS\\") and path.endswith((".TXT", ".LSM"))}
    expected = {"FDOS\\APPINFO\\KELVORAN.LSM", "FDOS\\DOC\\KELVORAN\\KELVORAN.TXT",
                "FDOS\\DOC\\KELVORAN\\LICENSE.TXT"}
    if set(texts) != expected:
        raise AssertionError(f"package texts {sorted(texts)}, expected {sorted(expected)}")
    for path, data in texts.items():
        text = data.decode("cp437")
        if not text.endswith("\r\n") or "\n" in text.replace("\r\n", "") or "\r" in text.replace("\r\n", ""):
            raise AssertionError(f"{path}: not every line ends in CR LF")
        wide = [line for line in text.split("\r\n") if len(line) > 79]
        if wide:
            raise AssertionError(f"{path}: lines wider than 79 columns: {wide}")
    lsm = texts["FDOS\\APPINFO\\KELVORAN.LSM"].decode("cp437")
    for field in ("Begin3", "Title:          KELVORAN", "Version:        ", "Copying-policy: MIT License", "End"):
        if field not in lsm:
            raise AssertionError(f"KELVORAN.LSM lacks {field!r}:\n{lsm}")


def _screen_mode_case(name: str, vmode: str, pops_up: bool, machine: str | None = None) -> Case:
    """/R, then VMODE on its screen (a mode, a page shown): Alt+D pops up on
    that page and Esc gives every byte and the video state back, or (a mode
    the pop-up cannot draw on) nothing happens and Esc reaches VMODE; either
    way KELVORAN stays, and Alt+D over TESTPROG in text pops up."""
    keys_read = "1071 " if pops_up else "011B 1071 "
    checks = [ended_cleanly, no_fatal_error,
              _output_is("VM.TXT", f"screen=same state=same keys={keys_read}\r\n"),
              screen_has("report2", " Dir: C:\\ ", row=7, col=19, attr=0x74), testprog_passed(keys="71")]
    if pops_up:
        checks.append(screen_has("report", " Dir: C:\\ ", row=7, col=19))
    extra = {"machine": machine} if machine else {}
    return Case(name,
                description=f"/R, Alt+D and Esc over VMODE {vmode}: "
                            + ("the report on the page shown, everything back" if pops_up
                               else "no pop-up, Esc reaches the program")
                            + "; Alt+D over TESTPROG then pops up",
                disks={"c": DiskSpec(tree=DEMO_TREE)},
                programs=["KELVORAN.EXE"],
                commands=[r"Y:\KELVORAN /R", rf"Y:\VMODE {vmode} >Y:\VM.TXT", *UNDER_TESTPROG],
                keys=[Wait(3.0), Key("shift"), Wait(2.0), Key("alt+d"), Wait(3.0), Snap("report"),
                      Key("Escape"), Wait(1.5), Type("q"), Wait(2.0), Key("alt+d"), Wait(3.0),
                      Snap("report2"), Key("Escape"), Wait(2.0), Type("q"), Wait(1.0)],
                checks=checks, timeout_s=120, **extra)


PROGRAM_CASES = [
    Case("package_unpacked",
         description="KELVORAN.ZIP unpacked into C:\\FDOS as a FreeDOS package: BIN\\KELVORAN.EXE runs "
                     "from there and reports on the disk; its texts are DOS texts",
         disks={"c": DiskSpec(tree={**DEMO_TREE, "FDOS": Unpacked("KELVORAN.ZIP")})},
         commands=[*OVER_KNOWN_SCREEN, r"C:\FDOS\BIN\KELVORAN"],
         keys=[Wait(4.0), Snap("report"), Key("Escape"), Wait(1.0)],
         snap_names=["before", "report"],
         checks=[ended_cleanly, no_fatal_error, errorlevel_is(0), report_window_shown(),
                 screens_equal("final"), _dos_texts_in_package]),
    Case("foreground_esc",
         description="one activation in the foreground over a known screen, ended by Esc: the "
                     "report window cell by cell, the screen image, the screen and cursor given back",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[*OVER_KNOWN_SCREEN, r"Y:\KELVORAN"],
         keys=[Wait(4.0), Snap("report"), Key("Escape"), Wait(1.0)],
         snap_names=["before", "report"],
         checks=[ended_cleanly, no_fatal_error, errorlevel_is(0), REPORT_TITLE,
                 report_matches_disk(), report_window_shown(), screen_lacks("final", "Dir: C:\\"),
                 screens_equal("final"), file_exists("SCREEN.IMG", size=4008),
                 screen_image_of("before"), screen_image_of("final")]),
    Case("foreground_list",
         description="Enter in the report: the largest directories and their figures as the disk "
                     "has them, two levels down and back up on the directory left, Tab to the ten "
                     "largest files, Esc to the report cell for cell, Esc to the screen as before",
         disks={"c": DiskSpec(tree=LIST_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[*OVER_KNOWN_SCREEN, r"Y:\KELVORAN"],
         keys=[Wait(4.0), Snap("report"), *LIST_KEYS],
         snap_names=["before", "report", "list", "down1", "down2", "up2", "files", "report_again"],
         checks=[ended_cleanly, no_fatal_error, errorlevel_is(0), report_matches_disk(), *LIST_CHECKS,
                 screens_equal("final")]),
    Case("foreground_five_starts_keep_free_space",
         description="five foreground runs, each ended by Esc: SCREEN.IMG is written anew every "
                     "time, the disk's free space after the fifth is what it was after the first, "
                     "and fsck.fat finds no lost clusters",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN", r"dir C:\ >Y:\FREE1.TXT", *[r"Y:\KELVORAN"] * 4,
                   r"dir C:\ >Y:\FREE5.TXT"],
         keys=[step for _ in range(5) for step in (Wait(4.0), Key("Escape"))] + [Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, file_exists("SCREEN.IMG", size=4008),
                 _free_lines_equal("FREE1.TXT", "FREE5.TXT"), fsck_clean()],
         timeout_s=120),
    Case("foreground_u",
         description="one activation in the foreground, ended by U: the screen and cursor given "
                     "back; a hidden C:\\KELVORAN.TMP is left alone",
         disks={"c": DiskSpec(tree={**DEMO_TREE, "KELVORAN.TMP": F(2222, "H")})},
         programs=["KELVORAN.EXE"],
         commands=[*OVER_KNOWN_SCREEN, r"Y:\KELVORAN"],
         keys=[Wait(4.0), Snap("report"), Key("u"), Wait(1.0)],
         snap_names=["before", "report"],
         checks=[ended_cleanly, no_fatal_error, errorlevel_is(0), REPORT_TITLE,
                 screen_lacks("final", "Dir: C:\\"), screens_equal("final"),
                 file_exists("KELVORAN.TMP", size=2222, attrs="H")]),
    Case("foreground_subdirectory",
         description="started in C:\\DOCS: the report covers that subtree",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         start_dir="C:\\DOCS",
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN"],
         keys=[Wait(4.0), Snap("report"), Key("Escape"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error,
                 screen_has("report", " Dir: C:\\DOCS ", row=7, col=19, attr=0x74),
                 report_matches_disk(start_dir="DOCS"), file_exists("DOCS\\SCREEN.IMG", size=4008)]),
    Case("foreground_many_directories",
         description="a wide tree with hidden, system and read-only entries: only plain "
                     "directories are entered, hidden and system files are not counted",
         disks={"c": DiskSpec(tree=MANY_DIRS_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN"],
         keys=[Wait(6.0), Snap("report"), Key("Escape"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, REPORT_TITLE, report_matches_disk()]),
    Case("foreground_3031_directories",
         description="a tree of 3,031 directories is counted whole: the count takes a fourth column "
                     "and the window one more, the frame stays whole, no \"%\" and no \"+\"",
         disks={"c": DiskSpec(tree=WIDE_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN"],
         keys=[Wait(20.0), Snap("report"), Key("Escape"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error,
                 screen_has("report", "3031 Directories use:", row=12, col=20, attr=0x71),
                 screen_has("report", " Total Space on Disk:", row=8, col=20, attr=0x71),
                 screen_has("report", "\u2502", row=12, col=63, attr=0x74),
                 screen_has("report", "\u2552 Dir: C:\\ ", row=7, col=18, attr=0x74),
                 screen_lacks("report", "%3"), screen_lacks("report", "+Directories")]),
    Case("foreground_4041_directories",
         description="a tree of 4,041 directories, more than the pool inside the image holds, is "
                     "counted whole in the foreground: no \"+\"",
         disks={"c": DiskSpec(tree=WIDER_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN"],
         keys=[Wait(30.0), Snap("report"), Key("Escape"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error,
                 # 40 files of 100 bytes and the screen image of 4,008 in the root
                 screen_has("report", "4041 Directories use:       8,008", row=12, col=20, attr=0x71),
                 screen_lacks("report", "+Directories")]),
    Case("foreground_deep_tree",
         description="8 levels of 8-character names: the eighth is deeper than DOS can make current, "
                     "so it is left out and the count says \"at least\"",
         disks={"c": DiskSpec(tree=DEEP_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN"],
         keys=[Wait(4.0), Snap("report"), Key("Escape"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error,
                 screen_has("report", "  8+Directories use:", row=12, col=20, attr=0x71)]),
    Case("not_enough_disk_space",
         description="fewer than 5000 bytes free: the message, no screen image",
         disks={"c": DiskSpec(tree={"A.TXT": 100, "KELVORAN.EXE": Program("KELVORAN.EXE")},
                              leave_free_bytes=4096, sectors_per_cluster=4)},
         hide_tools=True,
         commands=[r"C:\KELVORAN"],
         checks=[ended_cleanly, screen_has("final", "<<ERROR>> Not Enough Disk Space"),
                 file_absent("SCREEN.IMG")]),
    Case("temp_directory_used",
         description="TEMP names an existing directory with room: the image goes there",
         disks={"c": DiskSpec(tree={"TEMP": DIR, "A.TXT": 100})},
         env={"TEMP": r"C:\TEMP"},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN"],
         keys=[Wait(4.0), Key("Escape"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, file_exists("TEMP\\SCREEN.IMG", size=4008),
                 file_absent("SCREEN.IMG")]),
    Case("scan_window_then_esc",
         description="a slow scan of 1,041 directories: the scanning window cell by cell (the label "
                     "or the progress line), then Esc: no report, the screen back at once, the "
                     "start directory current again",
         disks={"c": DiskSpec(tree=SCAN_TREE)},
         start_dir="C:\\TREE",
         # At this speed the scan runs from about 1 s to about 11 s, so both
         # snapshots fall inside it with room to spare.
         cycles=150,
         programs=["KELVORAN.EXE"],
         commands=[*OVER_KNOWN_SCREEN, r"Y:\KELVORAN", r"cd >Y:\CWD.TXT"],
         keys=[Wait(2.0), Snap("scan"), Wait(5.0), Snap("later"), Key("Escape"), Wait(1.0)],
         snap_names=["before", "scan", "later"],
         checks=[ended_cleanly, no_fatal_error, scan_window_shown("scan", start_dir="TREE"),
                 scan_window_shown("later", start_dir="TREE"), screens_equal("final"),
                 _snapped_within("later", "final", 18),
                 lambda r: _assert(r.output_text("CWD.TXT").strip() == "C:\\TREE",
                                   f"current directory after the run: {r.output_text('CWD.TXT')!r}"),
                 file_exists("TREE\\SCREEN.IMG", size=4008)],
         timeout_s=120),
    Case("ctrl_break_mid_scan_foreground",
         description="Ctrl+Break while a slow foreground scan stands in a subdirectory: the program "
                     "ends, and the start directory is current again for whatever runs next",
         disks={"c": DiskSpec(tree=SCAN_TREE)},
         start_dir="C:\\TREE",
         cycles=150,
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN", r"cd >Y:\CWD.TXT"],
         # The scan runs from about 1 s to about 11 s: at 6 s it is in the tree.
         keys=[Wait(6.0), Snap("scan"), Key("ctrl+Scroll_Lock"), Wait(2.0)],
         snap_names=["scan"],
         checks=[ended_cleanly, no_fatal_error, screen_has("scan", "C:\\TREE\\A", row=11, col=22),
                 _output_is("CWD.TXT", "C:\\TREE\r\n")],
         timeout_s=120),
    Case("ctrl_break_mid_scan_resident",
         description="/R, Alt+D over a program in C:\\TREE, Ctrl+Break while the slow scan stands "
                     "in a subdirectory: the program is removed, and the interrupted program has "
                     "its directory, screen and cursor back and runs on",
         disks={"c": DiskSpec(tree=SCAN_TREE)},
         start_dir="C:\\TREE",
         cycles=150,
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", *UNDER_TESTPROG],
         keys=[Wait(3.0), Key("shift"), Wait(3.0), Snap("before"), Key("alt+d"), Wait(5.0),
               Snap("scan"), Key("ctrl+Scroll_Lock"), Wait(3.0), Snap("after"), Type("q"), Wait(2.0)],
         snap_names=["before", "scan", "after"],
         checks=[ended_cleanly, no_fatal_error, _snapshot_is_testprog("before"),
                 screen_has("scan", "C:\\TREE\\A", row=11, col=22), _snapshot_is_testprog("after"),
                 testprog_passed(keys="71"), file_absent(SWAP_FILE)],
         timeout_s=150),
    # Ctrl+Break at either moment of an activation ends it there: the report
    # and the scan window go with it, and the keys after are the program's.
    *[Case(f"ctrl_break_{moment}_{'resident' if resident else 'foreground'}_screen",
           description=f"Ctrl+Break {'during a slow scan' if moment == 'scan' else 'at the report'}"
                       + (" over a program: removed, the program has its screen back and gets the "
                          "keys typed next" if resident else
                          ": the screen and cursor as before the run, errorlevel 1"),
           disks={"c": DiskSpec(tree=SCAN_TREE if moment == "scan" else DEMO_TREE)},
           **({"start_dir": "C:\\TREE", "cycles": 150} if moment == "scan" else {}),
           programs=["KELVORAN.EXE"],
           commands=[r"Y:\KELVORAN /R", *UNDER_TESTPROG] if resident else [*OVER_KNOWN_SCREEN, r"Y:\KELVORAN"],
           keys=[*([Wait(3.0), Key("shift"), Wait(3.0), Snap("before"), Key("alt+d")] if resident else []),
                 Wait(5.0 if moment == "scan" else 4.0), Snap(moment), Key("ctrl+Scroll_Lock"), Wait(3.0),
                 *([Snap("after"), Type("xq"), Wait(2.0)] if resident else [])],
           snap_names=["before", moment, *(["after"] if resident else [])],
           checks=[ended_cleanly, no_fatal_error,
                   screen_has("scan", "C:\\TREE\\A", row=11, col=22) if moment == "scan" else REPORT_TITLE,
                   *([_snapshot_is_testprog("before"), _snapshot_is_testprog("after"),
                      testprog_passed(keys="78 71"), file_absent(SWAP_FILE)] if resident else
                     [errorlevel_is(1), screens_equal("final")])],
           timeout_s=150)
      for moment in ("scan", "report") for resident in (False, True)],
    Case("temp_on_second_drive",
         description="TEMP names a directory on D: with room: the image of the screen goes there; "
                     "a plain C:\\KELVORAN.TMP is deleted at the end",
         disks={"c": DiskSpec(tree={"A.TXT": 100, "KELVORAN.TMP": 3000}),
                "d": DiskSpec(size_mb=8, label="SECOND", tree={"TEMP": DIR})},
         env={"TEMP": r"D:\TEMP"},
         programs=["KELVORAN.EXE"],
         commands=[*ECHOED_SCREEN, r"Y:\KELVORAN"],
         keys=[Wait(4.0), Key("Escape"), Wait(1.0)],
         snap_names=["before"],
         checks=[ended_cleanly, no_fatal_error, errorlevel_is(0),
                 file_exists("TEMP\\SCREEN.IMG", drive="d", size=4008),
                 screen_image_of("before", path="TEMP\\SCREEN.IMG", drive="d"),
                 file_absent("SCREEN.IMG"), file_absent("KELVORAN.TMP"), screens_equal("final")]),
    Case("temp_missing_directory",
         description="TEMP names a missing directory: the image goes to the start directory, "
                     "and TMP is not looked at",
         disks={"c": DiskSpec(tree={"WORK/A.TXT": 100}),
                "d": DiskSpec(size_mb=8, label="SECOND", tree={"TMP": DIR})},
         env={"TEMP": r"C:\MISSING", "TMP": r"D:\TMP"},
         start_dir="C:\\WORK",
         programs=["KELVORAN.EXE"],
         commands=[*ECHOED_SCREEN, r"Y:\KELVORAN"],
         keys=[Wait(4.0), Key("Escape"), Wait(1.0)],
         snap_names=["before"],
         checks=[ended_cleanly, no_fatal_error, file_exists("WORK\\SCREEN.IMG", size=4008),
                 screen_image_of("before", path="WORK\\SCREEN.IMG"), file_absent("SCREEN.IMG"),
                 file_absent("MISSING"), file_absent("TMP\\SCREEN.IMG", drive="d")]),
    Case("no_disk_space_both_drives",
         description="TEMP on D:, and D: and the start drive C: both under 5000 bytes free: "
                     "the message, no screen image anywhere",
         disks={"c": DiskSpec(tree={"A.TXT": 100, "KELVORAN.EXE": Program("KELVORAN.EXE")},
                              leave_free_bytes=4096, sectors_per_cluster=4),
                "d": DiskSpec(tree={"TEMP": DIR}, label="SECOND", leave_free_bytes=4096,
                              sectors_per_cluster=4)},
         env={"TEMP": r"D:\TEMP"},
         hide_tools=True,
         commands=[r"C:\KELVORAN"],
         checks=[ended_cleanly, no_fatal_error, errorlevel_is(1),
                 screen_has("final", "<<ERROR>> Not Enough Disk Space", row=1, col=1, attr=0x07),
                 file_absent("SCREEN.IMG"), file_absent("SCREEN.IMG", drive="d"),
                 file_absent("TEMP\\SCREEN.IMG", drive="d"), free_bytes_is(4096),
                 free_bytes_is(4096, drive="d")]),
    Case("foreground_monochrome",
         description="on a monochrome display (mode 7): the image header names B000h, the report "
                     "window is laid out as on colour, the screen comes back",
         machine="hercules",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[*OVER_KNOWN_SCREEN, r"Y:\KELVORAN"],
         keys=[Wait(4.0), Snap("report"), Key("Escape"), Wait(1.0)],
         snap_names=["before", "report"],
         checks=[ended_cleanly, no_fatal_error, errorlevel_is(0),
                 screen_image_of("before", segment=0xB000), report_window_shown(),
                 report_matches_disk(), screens_equal("final")]),
    # The screen image passes over a directory where it cannot be made, but
    # the swap file has no second place: a directory in its way ends the
    # installation with the fatal error line.
    Case("fatal_error_swap_file",
         description="/R without EMS, C:\\KELVORAN.TMP cannot be created (a directory of that name "
                     "is in the way): before any banner, one line names the file and DOS's error, "
                     "and the program ends with errorlevel 1",
         disks={"c": DiskSpec(tree={"KELVORAN.TMP/KEEP.TXT": 10})},
         ems=False,
         programs=["KELVORAN.EXE"],
         commands=[*OVER_KNOWN_SCREEN, r"Y:\KELVORAN /R"],
         snap_names=["before"],
         checks=[ended_cleanly, errorlevel_is(1), no_fatal_error, screen_lacks("final", "Installed."),
                 # Printed from column 59 of the known screen, the line wraps once; DOSBox
                 # answers the create with "file not found".
                 screen_has("final", "KELVORAN not installed: swap file "),
                 screen_has("final", "C:\\KELVORAN.TMP cannot be created, error 53."),
                 file_exists("KELVORAN.TMP\\KEEP.TXT", size=10), file_exists("SCREEN.IMG", size=4008)]),
    Case("resident_popup_over_program",
         description="/R: banner, then Alt+D over a program polling INT 16h: report, Esc; "
                     "the program finds its screen, memory, directory and DTA as it left them",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\SNAP /T 27", r"Y:\KELVORAN /R", r"Y:\TESTPROG /P Y:\TESTPROG.OUT"],
         # A shift press ends the banner's wait without leaving a key behind.
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Snap("before"), Key("alt+d"), Wait(4.0),
               Snap("report"), Key("Escape"), Wait(2.0), Snap("after"), Type("q")],
         snap_names=["banner", "before", "report", "after"],
         checks=[ended_cleanly, no_fatal_error, _snapshot_is_testprog("before"), REPORT_TITLE,
                 report_matches_disk(), _snapshot_is_testprog("after"), testprog_passed(keys="71"),
                 lambda r: _assert(r.snap("banner").cells != r.snap("final").cells,
                                   "no banner on the screen 1.5 s after /R")],
         timeout_s=120),
    # DOSBox has no AX=5D0Ah: the error a pop-up met last stays (see README).
    Case("resident_list",
         description="/R, Alt+D over a program, Enter: the list as in the foreground, Esc to the "
                     "report cell for cell, Esc to the program, which finds everything as it left it",
         disks={"c": DiskSpec(tree=LIST_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", *UNDER_TESTPROG],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Snap("before"), Key("alt+d"), Wait(4.0), Snap("report"),
               *LIST_KEYS, Wait(1.0), Snap("after"), Type("q")],
         checks=[ended_cleanly, no_fatal_error, REPORT_TITLE, report_matches_disk(), *LIST_CHECKS,
                 _snapshot_is_testprog("after"), screens_equal("after"), testprog_passed(keys="71")],
         timeout_s=120),
    Case("resident_type_ahead_kept",
         description="/R, a busy program, \"abc\" typed ahead, Alt+D, x and Esc in the report, "
                     "a second pop-up: the program then reads abc alone, its Ctrl+Break check "
                     "as it set it throughout",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\AHEAD 25 >Y:\AHEAD.TXT"],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Type("abc"), Wait(0.5), Key("alt+d"), Wait(4.0),
               Snap("report"), Key("x"), Key("Escape"), Wait(2.0), Key("alt+d"), Wait(4.0),
               Key("Escape"), Wait(2.0)],
         checks=[ended_cleanly, no_fatal_error, REPORT_TITLE, report_matches_disk(),
                 ahead_read("AHEAD.TXT", keys="616263", errors=False)],
         timeout_s=120, exit_within_s=30),
    Case("resident_swap_file_without_ems",
         description="/R without EMS: the hidden swap file exists while resident",
         ems=False,
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\TESTPROG /P Y:\TESTPROG.OUT"],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Key("alt+d"), Wait(4.0), Snap("report"),
               Key("Escape"), Wait(2.0), Type("q")],
         checks=[ended_cleanly, REPORT_TITLE, report_matches_disk(), testprog_passed(keys="71"),
                 file_exists("KELVORAN.TMP", attrs="H")],
         timeout_s=120),
    Case("resident_uninstall",
         description="/R, Alt+D, U removes the program: a second Alt+D reaches the foreground",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\TESTPROG /P Y:\TESTPROG.OUT"],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Key("alt+d"), Wait(4.0), Snap("report"),
               Key("u"), Wait(2.0), Snap("after"), Key("alt+d"), Wait(2.0), Type("q")],
         checks=[ended_cleanly, REPORT_TITLE, _snapshot_is_testprog("after"),
                 testprog_passed(keys="00 20 71"), file_absent("KELVORAN.TMP")],
         timeout_s=120),
    Case("resident_hot_key_chosen",
         description="/R /K:CTRL+ALT+K: the banner names it, Ctrl+Alt+K pops up, Esc; "
                     "Alt+D then reaches the program",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\SNAP /T 27", r"Y:\KELVORAN /R /K:CTRL+ALT+K", r"Y:\TESTPROG /P Y:\TESTPROG.OUT"],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Key("ctrl+alt+k"), Wait(4.0),
               Snap("report"), Key("Escape"), Wait(2.0), Key("alt+d"), Wait(1.0), Type("q")],
         snap_names=["banner", "report"],
         checks=[ended_cleanly, no_fatal_error, REPORT_TITLE, report_matches_disk(),
                 lambda r: _assert(r.snap("banner").text(15, 17, 47)
                                   == "  Installed. Press <CTRL>+<ALT>+K to activate. ",
                                   f"banner's last line: {r.snap('banner').text(15, 17, 47)!r}"),
                 testprog_passed(keys="00 20 71")],
         timeout_s=120),
    Case("resident_banner_timeout",
         description="/R over a known screen, no key: the sign-on banner cell by cell, for 182 "
                     "ticks, then the screen and cursor exactly as before; with EMS no swap file",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[*OVER_KNOWN_SCREEN, r"Y:\SNAP /T 27", r"Y:\KELVORAN /R"],
         snap_names=["before", "banner"],
         checks=[ended_cleanly, no_fatal_error, errorlevel_is(0), banner_shown(),
                 screens_equal("final"), _ticks_between("before", "final", 175, 230),
                 file_absent(SWAP_FILE)],
         timeout_s=120),
    Case("resident_banner_key_then_prompt",
         description="/R, a key during the banner: the banner ends at once and the key reaches "
                     "the DOS prompt; Alt+D at the prompt: the report over it, Esc gives it back",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[*OVER_KNOWN_SCREEN, r"Y:\SNAP /T 27", r"Y:\KELVORAN /R", "command"],
         keys=[Wait(3.0), Key("e"), Wait(1.0), Type(r"cho KEY>Y:\KEY.TXT", enter=True), Wait(1.0),
               Snap("prompt"), Key("alt+d"), Wait(4.0), Snap("report"), Key("Escape"), Wait(2.0),
               Snap("back"), Type("exit", enter=True), Wait(1.0)],
         snap_names=["before", "banner", "prompt", "report", "back"],
         # A banner that let the key wait would have stayed 182 ticks and hidden the prompt.
         checks=[ended_cleanly, no_fatal_error, banner_shown(), _output_is("KEY.TXT", "KEY\r\n"),
                 screen_has("prompt", r"C:\>echo KEY>Y:\KEY.TXT"), screen_lacks("prompt", "Installed."),
                 _ticks_between("before", "prompt", 0, 165),
                 report_window_shown(before="prompt", foreground=False), report_matches_disk(),
                 screens_equal("back", "prompt")],
         timeout_s=120),
    Case("resident_banner_stays_after_enter",
         description="KELVORAN /R typed at the prompt and Enter pressed as a person does (let go "
                     "150 ms later, after the program started): the banner is still up two "
                     "seconds on, and goes only when its ten seconds are out",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=["command"],
         keys=[Wait(2.0), Type(r"Y:\SNAP /T 54", enter=True), Type(r"Y:\KELVORAN /R"),
               Press("Return"), Wait(12.0), Snap("after"), Type("exit", enter=True), Wait(1.0)],
         snap_names=["banner", "after"],
         checks=[ended_cleanly, no_fatal_error, screen_has("banner", "Press <ALT>+D to activate."),
                 screen_lacks("after", "Installed."), screen_has("after", "C:\\>")],
         timeout_s=120),
    Case("resident_no_room_for_swap_file",
         description="/R without EMS on a C: with room for SCREEN.IMG but not the swap file: one "
                     "line says how many bytes the swap file needs, before any banner; "
                     "errorlevel 1, nothing resident, no swap file left",
         ems=False,
         disks={"c": DiskSpec(tree=DEMO_TREE, leave_free_bytes=65536)},
         programs=["KELVORAN.EXE", "kelvoran.map"],
         commands=[r"Y:\KELVORAN /R", *_errorlevel_to("RC.TXT"), r"Y:\KELVORAN /R"],
         checks=[ended_cleanly, _output_is("RC.TXT", "1\r\n"), errorlevel_is(1), _no_room_line,
                 screen_lacks("final", "Installed."), screen_lacks("final", "already resident"),
                 file_absent(SWAP_FILE)],
         timeout_s=90),
    Case("resident_twenty_rounds",
         description="without EMS, twenty rounds of Alt+D and Esc over a program started in "
                     "C:\\DOCS: each report awaited; its screen, memory, directory, DTA and "
                     "registers intact, no key of ours reaching it; the swap file twice the image",
         ems=False,
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         start_dir="C:\\DOCS",
         programs=["KELVORAN.EXE", "kelvoran.map"],
         commands=[r"Y:\KELVORAN /R", *UNDER_TESTPROG],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Snap("before"),
               *_rounds(20, {1, 10, 19, 20}), Type("q"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, _snapshot_is_testprog("before"),
                 *[report_window_shown(f"report{n}", start_dir="DOCS", foreground=False)
                   for n in (1, 10, 19, 20)],
                 *[_snapshot_is_testprog(f"after{n}") for n in (1, 10, 19, 20)],
                 testprog_passed(keys="71"), swap_file_twice_the_image],
         timeout_s=280, exit_within_s=40),
    # DOSBox calls no INT 28h while DOS waits for a key, and the call is in
    # progress all along: the kernel holds such a call back until a key is there.
    Case("resident_twenty_rounds_over_dos_key_wait",
         description="twenty rounds of Alt+D and Esc over a program waiting for a key through "
                     "INT 21h AH=08h: each report comes; its screen, memory, directory and DTA "
                     "intact, no key lost or doubled",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\TESTPROG Y:\TESTPROG.OUT"],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Snap("before"), Type("a"), Wait(0.5),
               *_rounds(20, {1, 20}), Type("b"), Wait(0.5), Type("q"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, _snapshot_is_testprog("before"),
                 *[report_window_shown(f"report{n}", foreground=False) for n in (1, 20)],
                 *[_snapshot_is_testprog(f"after{n}") for n in (1, 20)],
                 testprog_passed(keys="61 62 71")],
         timeout_s=280, exit_within_s=40),
    Case("resident_twenty_rounds_over_dos_line_wait",
         description="twenty rounds of Alt+D and Esc over a program waiting for a line through "
                     "INT 21h AH=0Ah: each report comes, and the line typed around them arrives "
                     "whole",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\LINEIN Y:\LINE.TXT"],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Type("ab"), Wait(0.5), Snap("before"),
               *_rounds(20, {1, 20}), Type("cd", enter=True), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error,
                 *[report_window_shown(f"report{n}", foreground=False) for n in (1, 20)],
                 _output_is("LINE.TXT", "abcd\r\n")],
         timeout_s=280, exit_within_s=40),
    Case("resident_mouse_handler_kept",
         description="DOSBox's own mouse driver and a program with a mouse event handler: the mouse "
                     "moved and clicked while the report is up, Esc: the program runs on, its "
                     "handler called only for its own moves, its cursor where it was",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\MOUSEH Y:\MOUSE.TXT"],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Mouse(24, 16, click=True), Type("a"), Wait(0.5),
               Snap("before"), Key("alt+d"), Wait(3.0), Snap("report"), Mouse(80, 40),
               Mouse(click=True), Mouse(-40, 60, click=True), Wait(0.5), Key("Escape"), Wait(1.5),
               Snap("after"), Type("b"), Mouse(16, 0), Wait(0.5), Type("c"), Type("q"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, report_window_shown(foreground=False),
                 screens_equal("after"), mouse_kept_over_popup()],
         timeout_s=120, exit_within_s=20),
    Case("resident_redirected_input_not_held",
         description="with the program resident, a program reading its keys through INT 21h "
                     "AH=08h from a file (input redirected) reads them at once",
         disks={"c": DiskSpec(tree={**DEMO_TREE, "KEYS.TXT": b"xq"})},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\TESTPROG Y:\TESTPROG.OUT <C:\KEYS.TXT"],
         keys=[Wait(3.0), Key("shift"), Wait(4.0)],
         checks=[ended_cleanly, no_fatal_error, testprog_passed(keys="78 71")],
         timeout_s=120, exit_within_s=20),
    *[_uninstall_case(ems, umb) for ems in (False, True) for umb in (True, False)],
    *[_remove_switch_case(ems, umb) for ems, umb in ((False, True), (True, True), (False, False))],
    Case("resident_amis",
         description="/R, then AMISLIST as a user's tool: KELVORAN on the first multiplex number "
                     "with its signature, description, hot key and hooked interrupts; AMISLIST /U "
                     "removes it (answer FFh) and a third listing finds nothing",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\AMISLIST >Y:\A1.TXT", r"Y:\AMISLIST /U >Y:\A2.TXT",
                   r"Y:\AMISLIST >Y:\A3.TXT", *UNDER_TESTPROG],
         keys=[Wait(3.0), Key("shift"), Wait(4.0), Key("alt+d"), Wait(1.0), Type("q"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, _output_is("A1.TXT", AMIS_LINE + "\r\n"),
                 _output_is("A2.TXT", AMIS_LINE + " U 00FF \r\n"), _output_is("A3.TXT", ""),
                 testprog_passed(keys="00 20 71")],
         timeout_s=120),
    Case("resident_loaded_high",
         description="LH KELVORAN /R with upper memory: only upper memory is held while it sleeps, "
                     "Alt+D pops up over a program and Esc gives it back",
         umb=True,
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\MEMFREE >Y:\FREE1.TXT", r"LH Y:\KELVORAN /R", r"Y:\MEMFREE >Y:\FREE2.TXT",
                   *UNDER_TESTPROG],
         keys=[Wait(3.0), Key("shift"), Wait(3.0), Key("alt+d"), Wait(4.0), Snap("report"),
               Key("Escape"), Wait(2.0), Type("q"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, REPORT_TITLE, report_matches_disk(),
                 _held_in("FREE1.TXT", "FREE2.TXT", upper=True), testprog_passed(keys="71")],
         timeout_s=120),
    Case("resident_amis_uninstall_refused",
         description="/R, HOOK9 over it, then AMISLIST /U: KELVORAN answers 01h and stays listed",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\HOOK9", r"Y:\AMISLIST /U >Y:\A1.TXT", r"Y:\AMISLIST >Y:\A2.TXT"],
         keys=[Wait(3.0), Key("shift"), Wait(4.0)],
         checks=[ended_cleanly, no_fatal_error, _output_is("A1.TXT", AMIS_LINE + " U 0001 \r\n"),
                 _output_is("A2.TXT", AMIS_LINE + "\r\n")],
         timeout_s=120),
    Case("resident_hot_key_taken",
         description="AMISLIST /T stays resident listing Alt+D: KELVORAN /R is refused in one line "
                     "naming it, errorlevel 2, nothing installed; /R /K:CTRL+ALT+K then installs",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\AMISLIST /T", r"Y:\KELVORAN /R >Y:\R.TXT", *_errorlevel_to("RC.TXT"),
                   r"Y:\KELVORAN /R /K:CTRL+ALT+K", r"Y:\AMISLIST >Y:\A1.TXT"],
         keys=[Wait(4.0), Key("shift"), Wait(4.0)],
         checks=[ended_cleanly, no_fatal_error, _output_is("R.TXT", "KELVORAN: hot key taken by HOTKEYTS\r\n"),
                 _output_is("RC.TXT", "2\r\n"),
                 _output_is("A1.TXT", "0000 0100 TESTCO  HOTKEYTS a program that lists Alt+D K 0020 0008 0504 "
                                      " I 002D \r\n0001 0100 KELVORANKELVORAN Disk space pop-up K 0025 000C 0000 "
                                      " I 0008 0009 0010 0013 0016 0021 0028 002D \r\n")],
         timeout_s=120),
    Case("resident_remove_switch_refused",
         description="KELVORAN /U after another resident program hooked INT 9: one line says it "
                     "stays, errorlevel 1; Alt+D still pops up",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\HOOK9", r"Y:\KELVORAN /U", *_errorlevel_to("RC.TXT"),
                   r"Y:\SNAP /S", *UNDER_TESTPROG],
         keys=[Wait(3.0), Key("shift"), Wait(4.0), Key("alt+d"), Wait(3.0), Snap("report"),
               Key("Escape"), Wait(2.0), Type("q"), Wait(1.0)],
         snap_names=["refused", "report"],
         checks=[ended_cleanly, no_fatal_error, _output_is("RC.TXT", "1\r\n"),
                 screen_has("refused", "KELVORAN stays: a program loaded after it took over the same interrupts."),
                 REPORT_TITLE, testprog_passed(keys="71")],
         timeout_s=120),
    Case("resident_second_install_refused",
         description="/R while a copy is resident: \"KELVORAN is already resident.\" at the "
                     "cursor, errorlevel 1, no second banner; the first copy still pops up",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", *OVER_KNOWN_SCREEN, r"Y:\KELVORAN /R",
                   *_errorlevel_to("RC.TXT"), r"Y:\SNAP /S", *UNDER_TESTPROG],
         keys=[Wait(3.0), Key("shift"), Wait(4.0), Snap("under"), Key("alt+d"), Wait(4.0),
               Snap("report"), Key("Escape"), Wait(2.0), Type("q"), Wait(1.0)],
         snap_names=["before", "refused", "under", "report"],
         # A banner would have held the batch for ten seconds.
         checks=[ended_cleanly, no_fatal_error, _output_is("RC.TXT", "1\r\n"),
                 refused_over("refused"), _ticks_between("before", "refused", 0, 18),
                 _snapshot_is_testprog("under"), report_window_shown(before="under", foreground=False),
                 testprog_passed(keys="71")],
         timeout_s=120),
    *[Case(f"resident_swap_file_{name}",
           description=f"without EMS, the swap file {what} while asleep: the next Alt+D removes the "
                       "resident part (the program in the foreground runs on unharmed, and a "
                       "second Alt+D reaches it); then a new /R installs a copy that works",
           ems=False,
           disks={"c": DiskSpec(tree=DEMO_TREE)},
           programs=["KELVORAN.EXE"],
           commands=[r"Y:\KELVORAN /R", rf"Y:\DELSWAP {switch}>Y:\DEL.TXT", *UNDER_TESTPROG,
                     r"Y:\KELVORAN /R", r"Y:\TESTPROG /P Y:\SECOND.OUT"],
           keys=[Wait(3.0), Key("shift"), Wait(2.0), Snap("before"), Key("alt+d"), Wait(3.0),
                 Snap("after"), Key("x"), Key("alt+d"), Wait(2.0), Type("q"), Wait(3.0),
                 Key("shift"), Wait(2.0), Key("alt+d"), Wait(4.0), Snap("report"),
                 Key("Escape"), Wait(2.0), Type("q"), Wait(1.0)],
           checks=[ended_cleanly, no_fatal_error, _output_is("DEL.TXT", "0"),
                   _snapshot_is_testprog("before"), _snapshot_is_testprog("after"),
                   testprog_passed(keys="78 00 20 71"), REPORT_TITLE,
                   testprog_passed("SECOND.OUT", keys="71"), file_exists(SWAP_FILE, attrs="H")],
           timeout_s=120)
      for name, what, switch in (("deleted", "deleted", ""), ("cut_short", "cut short", "/S "))],
    Case("resident_foreground_state_kept",
         description="a pop-up over a program with its own x87 state and expanded-memory mapping "
                     "(the program's swap storage too): both as it left them",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\FGSTATE >Y:\FG.TXT"],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Key("alt+d"), Wait(3.0), Snap("report"),
               Key("Escape"), Wait(2.0), Key("x"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, REPORT_TITLE, report_matches_disk(),
                 _output_is("FG.TXT", "fpu=ok\r\nems=ok\r\n")],
         timeout_s=120),
    Case("resident_under_later_resident_file_low",
         description="no upper memory, the swap file, another resident program (HOOK9) loaded "
                     "after /R and a program running over both: Alt+D shows the report, Esc "
                     "gives the screen back cell for cell, HOOK9 still passes the keys on, and U "
                     "is refused",
         ems=False, umb=False,
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\HOOK9", *UNDER_TESTPROG],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Snap("before"), Key("alt+d"), Wait(4.0),
               Snap("report"), Key("Escape"), Wait(2.0), Snap("after"), Key("x"),
               Key("alt+d"), Wait(4.0), Snap("report2"), Key("u"), Wait(2.0), Snap("refused"),
               Key("space"), Wait(2.0), Snap("after2"), Type("q"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, _snapshot_is_testprog("before"),
                 report_window_shown(before="before", foreground=False),
                 screens_equal("after"), _snapshot_is_testprog("after"),
                 report_window_shown("report2", before="after", foreground=False),
                 screen_has("refused", "Cannot be removed"), _snapshot_is_testprog("after2"),
                 testprog_passed(keys="78 71")],
         timeout_s=120),
    Case("resident_removal_refused",
         description="U after another resident program hooked INT 9: the program says it stays "
                     "until a key, then sleeps on; the next Alt+D still pops up",
         disks={"c": DiskSpec(tree=DEMO_TREE)},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\HOOK9", *UNDER_TESTPROG],
         keys=[Wait(3.0), Key("shift"), Wait(2.0), Key("alt+d"), Wait(3.0), Snap("report"),
               Key("u"), Wait(2.0), Snap("refused"), Key("space"), Wait(2.0), Snap("after"),
               Key("alt+d"), Wait(3.0), Snap("report2"), Key("Escape"), Wait(2.0), Snap("after2"),
               Type("q"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, screen_has("refused", "Cannot be removed"),
                 _snapshot_is_testprog("after"),
                 report_window_shown("report2", before="after", foreground=False),
                 _snapshot_is_testprog("after2"), testprog_passed(keys="71")],
         timeout_s=120),
    *[_screen_mode_case(*c) for c in (
        ("resident_over_40_columns", "01 0", False),
        ("resident_over_mode_4", "04 0", False),
        ("resident_over_mode_6", "06 0", False),
        ("resident_over_mode_12h", "12 0", False),
        ("resident_over_mode_13h", "13 0", False),
        ("resident_over_page_1", "03 1", True),
        ("resident_over_80x50", "03 0 T", True),
        ("resident_over_mode_7", "07 0", True, "hercules"),
    )],
]


# ------------------------------------------------------------------ switches and start-up


def _readme_help() -> list[str]:
    """The help as the README gives it: the first code block of its DOS part."""
    from pathlib import Path
    readme = (Path(__file__).resolve().parents[2] / "README.md").read_text(encoding="utf-8")
    part = readme[readme.index("## On DOS\n"):]
    block = part[part.index("```\n") + 4:]
    return block[:block.index("```")].rstrip("\n").split("\n")


def _lines_from_top(lines: list[str], snap: str = "final"):
    """The screen's first rows are these lines, and the row after them is blank."""
    def check(r: Result):
        s = r.snap(snap)
        got = [s.row_text(row).rstrip() for row in range(1, len(lines) + 2)]
        if got != [*lines, ""]:
            raise AssertionError(f"screen {snap!r} does not start with {lines}:\n{s.dump()}")
    return check


def _nothing_written(r: Result):
    """No screen image anywhere on the disk."""
    made = [p for p in r.disk("c").entries if p.endswith("SCREEN.IMG")]
    if made:
        raise AssertionError(f"written: {made}")


def _help_case(name: str, switch: str) -> Case:
    return Case(name,
                description=f"KELVORAN {switch}: the help from the top of the screen, errorlevel 0, "
                            "nothing written",
                disks={"c": DiskSpec(tree={"TEMP": DIR, "A.TXT": 100})},
                env={"TEMP": r"C:\TEMP"},
                programs=["KELVORAN.EXE"],
                commands=[rf"Y:\KELVORAN {switch}"],
                checks=[ended_cleanly, errorlevel_is(0), _lines_from_top(_readme_help()), _nothing_written])


def _no_output_but_empty(name: str):
    """Nothing written into that file on Y: (the file itself may have been made)."""
    def check(r: Result):
        if r.outputs.get(name.upper(), b""):
            raise AssertionError(f"{name} written: {r.outputs[name.upper()]!r}")
    return check


def _folder_lacks(name: str, letter: str = "c"):
    """The host folder mounted as the drive holds no entry of that name (any case)."""
    def check(r: Result):
        found = [p.name for p in r.folder(letter).iterdir() if p.name.upper() == name.upper()]
        if found:
            raise AssertionError(f"{letter.upper()}: still holds {found}")
    return check


def _title_between(title: str, width: int) -> str:
    """A window's title as it fits between corners `width` columns apart."""
    return title if len(title) <= width else title[:width - 4] + "... "


def _frame_top_whole(snap: str, top: int, left: int, right: int, title: str):
    """The window's top border from corner to corner with `title` after the
    left one, and the row below it closed by both sides."""
    def check(r: Result):
        s = r.snap(snap)
        width = right - left - 1
        shown = _title_between(title, width)
        want = "\u2552" + shown + "\u2550" * (width - len(shown)) + "\u2555"
        got = s.text(top, left, right - left + 1)
        sides = s.text(top + 1, left, 1) + s.text(top + 1, right, 1)
        if got != want or sides != "\u2502\u2502":
            raise AssertionError(f"screen {snap!r}, the frame from row {top}: {got!r} / sides {sides!r}, "
                                 f"expected {want!r}\n{s.dump()}")
    return check


ONE_SWITCH_LINES = "KELVORAN: one switch at a time, with nothing else on the line\r\n" \
                   "Usage: KELVORAN [/R | /U | /? | /H]\r\n"

# Tails as typed, each run with its lines sent to a file: what the file holds
# and the errorlevel.
TYPED_SWITCHES = [
    ("/R /U", ONE_SWITCH_LINES, 2),
    ("/U /R", ONE_SWITCH_LINES, 2),
    ("/R/U", ONE_SWITCH_LINES, 2),
    ("/? x", ONE_SWITCH_LINES, 2),
    ("/RX", "KELVORAN: unknown switch /RX\r\nUsage: KELVORAN [/R | /U | /? | /H]\r\n", 2),
    ("/U ", "KELVORAN is not resident.\r\n", 1),
]

# A start directory of 70 characters, as deep as DOSBox goes: 8-character
# names, the last of four.
DEEP_70 = "\\".join([f"LEVEL{n}AB" for n in range(1, 8)] + ["ZZZZ"])
DEEP_70_DIRECTORY = "C:\\" + DEEP_70
DEEP_40 = "\\".join([f"LEVEL{n}AB" for n in range(1, 5)])
DEEP_40_DIRECTORY = "C:\\" + DEEP_40

SWITCH_CASES = [
    *[_help_case(name, switch) for name, switch in (("help_question_mark", "/?"), ("help_h", "/H"),
                                                    ("help_lower_case_h", "/h"))],
    Case("unknown_switch",
         description="a switch it does not know: one line names it, the usage follows; errorlevel "
                     "2, nothing written",
         disks={"c": DiskSpec(tree={"A.TXT": 100})},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /x"],
         checks=[ended_cleanly, errorlevel_is(2),
                 _lines_from_top(["KELVORAN: unknown switch /X", "Usage: KELVORAN [/R | /U | /? | /H]"]),
                 _nothing_written]),
    Case("help_to_a_file",
         description="KELVORAN /? > FILE: the help in the file, line for line as the README gives "
                     "it, nothing on the screen, errorlevel 0",
         disks={"c": DiskSpec(tree={"A.TXT": 100})},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /? >Y:\HELP.TXT"],
         checks=[ended_cleanly, errorlevel_is(0), _output_is("HELP.TXT", "\r\n".join(_readme_help()) + "\r\n"),
                 _lines_from_top([]), _nothing_written]),
    Case("switches_as_typed",
         description="two switches, a switch with a word after it or with letters run on, and "
                     "blanks after it, each sent to a file: the refusal or the answer there, the "
                     "errorlevel; then /R with a blank after it installs (/U removes it)",
         disks={"c": DiskSpec(tree={"A.TXT": 100})},
         programs=["KELVORAN.EXE"],
         commands=[*[line for n, (tail, _, _) in enumerate(TYPED_SWITCHES)
                     for line in (rf"Y:\KELVORAN {tail}>Y:\S{n}.TXT", *_errorlevel_to(f"R{n}.TXT"))],
                   r"Y:\KELVORAN /R ", r"Y:\KELVORAN /U >Y:\U.TXT"],
         checks=[ended_cleanly, no_fatal_error,
                 *[check for n, (_, text, level) in enumerate(TYPED_SWITCHES)
                   for check in (_output_is(f"S{n}.TXT", text), _output_is(f"R{n}.TXT", f"{level}\r\n"))],
                 _output_is("U.TXT", "KELVORAN removed from memory.\r\n"), errorlevel_is(0)],
         timeout_s=60),
    Case("folder_drive_foreground_beside_resident",
         description="C: a host folder (mount c), no EMS, a copy resident in its swap file: a "
                     "foreground run leaves the file alone, the next Alt+D pops up over a program, "
                     "and /U removes the copy and its file",
         ems=False,
         disks={},
         folder_dirs={"c": {"DOCS/README.TXT": 1500, "UTIL/BIN/TOOL.COM": 4321, "CONFIG.SYS": 24}},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /R", r"Y:\KELVORAN", r"if exist C:\KELVORAN.TMP echo kept>Y:\KEPT.TXT",
                   *UNDER_TESTPROG, r"Y:\KELVORAN /U >Y:\U.TXT", *_errorlevel_to("RC.TXT"),
                   r"if exist C:\KELVORAN.TMP echo left>Y:\LEFT.TXT"],
         keys=[Wait(3.0), Key("shift"), Wait(3.0), Snap("alone"), Key("Escape"), Wait(2.0), Snap("before"),
               Key("alt+d"), Wait(4.0), Snap("report"), Key("Escape"), Wait(2.0), Type("q"), Wait(1.0)],
         # DOSBox gives a folder drive a size that widens the report; the
         # shell makes the file of a redirection before it weighs the IF.
         checks=[ended_cleanly, no_fatal_error, screen_has("alone", " Dir: C:\\ "),
                 screen_has("alone", "KELVORAN (c)"), folder_tree_matches("alone"),
                 _output_is("KEPT.TXT", "kept\r\n"),
                 _snapshot_is_testprog("before"), screen_has("report", " Dir: C:\\ "),
                 screen_has("report", "<U>=Un-Install"), testprog_passed(keys="71"),
                 _output_is("U.TXT", "KELVORAN removed from memory.\r\n"), _output_is("RC.TXT", "0\r\n"),
                 _no_output_but_empty("LEFT.TXT"), _folder_lacks("KELVORAN.TMP")],
         timeout_s=120),
    # DOS enters no directory below one this deep, so the scan is over at
    # once; the scanning window's cut title is seen over a long scan below.
    Case("start_directory_of_70_characters",
         description="started 70 characters deep: the report's title shortened with \"...\" before "
                     "its corner, the frame whole and its first line in its place; DOS will not "
                     "search so deep, and the tree's line says it is left out",
         disks={"c": DiskSpec(tree={f"{DEEP_70.replace(chr(92), '/')}/A.TXT": 100})},
         start_dir=DEEP_70_DIRECTORY,
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN"],
         keys=[Wait(3.0), Snap("report"), Key("Escape"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error,
                 _frame_top_whole("report", 7, 18, 62, f" Dir: {DEEP_70_DIRECTORY} "),
                 screen_has("report", "Total Space on Disk:", row=8, col=20),
                 screen_has("report", "  1+Directories use:", row=12, col=20)]),
    Case("scan_window_under_a_long_start_directory",
         description="a slow scan started 38 characters deep: the scanning window's title "
                     "shortened with \"...\" before its corner, the frame whole",
         disks={"c": DiskSpec(tree={f"{DEEP_40.replace(chr(92), '/')}/{path}": size
                                    for path, size in SCAN_TREE.items()})},
         start_dir=DEEP_40_DIRECTORY,
         cycles=150,
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN"],
         keys=[Wait(2.0), Snap("scan"), Key("Escape"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error,
                 _frame_top_whole("scan", 10, 20, 60, f" Directory {DEEP_40_DIRECTORY} ")],
         timeout_s=120),
    Case("remove_switch_not_resident",
         description="KELVORAN /U with no copy resident: one line, errorlevel 1, nothing written",
         disks={"c": DiskSpec(tree={"A.TXT": 100})},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN /U"],
         checks=[ended_cleanly, errorlevel_is(1), _lines_from_top(["KELVORAN is not resident."]),
                 _nothing_written]),
    # TEMP on a drive nothing can be written to is passed over, in the
    # foreground and when installing: the image goes to the current directory.
    *[Case(name,
           description=description,
           disks={"c": DiskSpec(tree={"A.TXT": 100})},
           locked_dirs={"d": {"TEMP": DIR}},
           env={"TEMP": r"D:\TEMP"},
           programs=["KELVORAN.EXE"],
           commands=[command],
           keys=keys,
           checks=[ended_cleanly, no_fatal_error, errorlevel_is(0), file_exists("SCREEN.IMG", size=4008),
                   *more_checks])
      for name, description, command, keys, more_checks in (
          ("temp_write_protected", "TEMP on a write-protected drive: the pop-up runs all the same",
           r"Y:\KELVORAN", [Wait(4.0), Snap("report"), Key("Escape"), Wait(1.0)], [REPORT_TITLE]),
          ("temp_write_protected_resident", "/R with TEMP on a write-protected drive: installed all the same",
           r"Y:\KELVORAN /R", [Wait(3.0), Key("shift"), Wait(2.0)], []))],
    Case("temp_image_name_taken",
         description="TEMP names a directory where SCREEN.IMG is a directory: the file cannot be "
                     "made there, so the current directory takes it",
         disks={"c": DiskSpec(tree={"TEMP/SCREEN.IMG": DIR, "A.TXT": 100})},
         env={"TEMP": r"C:\TEMP"},
         programs=["KELVORAN.EXE"],
         commands=[r"Y:\KELVORAN"],
         keys=[Wait(4.0), Key("Escape"), Wait(1.0)],
         checks=[ended_cleanly, no_fatal_error, errorlevel_is(0), file_exists("SCREEN.IMG", size=4008)]),
    Case("no_work_directory_writable",
         description="TEMP and the current directory on a drive nothing can be written to, C: "
                     "full: the disk-space message, errorlevel 1",
         disks={"c": DiskSpec(tree={"A.TXT": 100, "KELVORAN.EXE": Program("KELVORAN.EXE")},
                              leave_free_bytes=4096, sectors_per_cluster=4)},
         locked_dirs={"d": {"TEMP": DIR}},
         env={"TEMP": r"D:\TEMP"},
         start_dir="D:\\",
         hide_tools=True,
         commands=[r"C:\KELVORAN"],
         checks=[ended_cleanly, errorlevel_is(1), screen_has("final", "<<ERROR>> Not Enough Disk Space"),
                 _nothing_written]),
    *[Case(f"temp_lower_case_{drive}",
           description=f"TEMP={drive}:\\temp, the drive letter in lower case: that drive's TEMP "
                       "takes the image",
           disks={"c": DiskSpec(tree={"TEMP": DIR, "A.TXT": 100}),
                  "d": DiskSpec(size_mb=8, label="SECOND", tree={"TEMP": DIR})},
           env={"TEMP": rf"{drive}:\temp"},
           programs=["KELVORAN.EXE"],
           commands=[r"Y:\KELVORAN"],
           keys=[Wait(4.0), Key("Escape"), Wait(1.0)],
           checks=[ended_cleanly, no_fatal_error, errorlevel_is(0),
                   file_exists("TEMP\\SCREEN.IMG", drive=drive, size=4008), file_absent("SCREEN.IMG")])
      for drive in ("c", "d")],
]

def _typed_over(snap: str, row: int, text: str, before: str = "before", status_row: int = 25):
    """`snap` is `before` cell for cell but for `text` at the start of `row`
    (1-based, attributes as they were) and the program's status line: the
    pop-up's screen is back and the key typed after Esc reached the program
    as itself (a menu bar opened by a lone Alt would show too)."""
    def check(r: Result):
        s, b = r.snap(snap), r.snap(before)
        want = bytearray(b.cells)
        at = (row - 1) * 160
        for i, ch in enumerate(text.encode("cp437")):
            want[at + 2 * i] = ch
        at = (status_row - 1) * 160
        want[at:at + 160] = s.cells[at:at + 160]
        if s.cells != bytes(want):
            raise AssertionError(f"screen {snap!r} is not {before!r} with {text!r} on row {row}: "
                                 f"{_cell_diff(s.cells, bytes(want))}\n{s.dump()}")
    return check


NOTE_TXT = "first line\r\nsecond line\r\n"


def _popup_over_tool(name: str, command: str, description: str, tree: dict, typed: list,
                     checks: list, load_s: float = 3.0, hot_key: str = "alt+d") -> Case:
    """/R, a program nobody here wrote (a status line with a clock or a
    message on row 25), the hot key over it, the report, Esc; then keys typed
    to it, and a snapshot.  SNAP's own Ctrl+Alt+S reads to EDIT as a lone tap
    of Ctrl and Alt, which opens its menu bar: each snapshot over the program
    is followed by an Esc that closes it, and none comes between the pop-up's
    Esc and the keys typed (it would press Alt anew)."""
    return Case(name, description=description,
                disks={"c": DiskSpec(tree={**DEMO_TREE, "NOTE.TXT": NOTE_TXT, **tree})},
                programs=["KELVORAN.EXE"],
                commands=[r"Y:\KELVORAN /R", command],
                keys=[Wait(3.0), Key("shift"), Wait(load_s), Snap("before"), Key("Escape"), Wait(1.0),
                      Key(hot_key), Wait(4.0),
                      Snap("report"), Key("Escape"), Wait(1.5), *typed],
                checks=[ended_cleanly, no_fatal_error,
                        ignoring_rows(range(25, 26), report_window_shown(foreground=False)), *checks],
                timeout_s=120)


FOREIGN_PROGRAM_CASES = [
    _popup_over_tool("edit_popup", r"C:\EDIT C:\NOTE.TXT",
                     "Alt+D over FreeDOS EDIT: the report over its screen, Esc gives it back, and "
                     "EDIT saw neither the D nor a lone Alt: a typed x lands in the text, no menu",
                     {"EDIT.EXE": FromImage("FDOS/EDIT.EXE")},
                     [Type("x"), Wait(1.0), Snap("typed"), Key("Escape"), Key("alt+x"), Wait(1.0), Key("n"),
                      Wait(1.0)],
                     [_typed_over("typed", 4, "\u2502\u2502xfirst line")]),
    _popup_over_tool("edit_popup_right_alt", r"C:\EDIT C:\NOTE.TXT",
                     "the same with the right Alt key (E0 38, E0 B8) as the hot key's Alt",
                     {"EDIT.EXE": FromImage("FDOS/EDIT.EXE")},
                     [Type("x"), Wait(1.0), Snap("typed"), Key("Escape"), Key("alt+x"), Wait(1.0), Key("n"),
                      Wait(1.0)],
                     [_typed_over("typed", 4, "\u2502\u2502xfirst line")], hot_key="Alt_R+d"),
    _popup_over_tool("vim_popup", r"C:\VIM -n C:\NOTE.TXT",
                     "Alt+D over VIM: the report over its screen, Esc gives it back, and VIM saw "
                     "nothing of the hot key: an inserted x lands in the text",
                     {"VIM.EXE": FromImage("VIM.EXE")},
                     [Type("ix"), Key("Escape"), Wait(1.0), Snap("typed"), Type(":q!"), Key("Return"),
                      Wait(1.0)],
                     [_typed_over("typed", 1, "xfirst line")], load_s=4.0),
]

CASES = {c.name: c for c in SELF_TESTS + PROGRAM_CASES + SWITCH_CASES + FOREIGN_PROGRAM_CASES}
