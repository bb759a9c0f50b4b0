"""The checks of the DOSBox cases (cases.py) over what a run gave back:
screens, disks, files, exit code.  The run itself, its Case and its Result
are emulators/dosbox_run.py.
"""

from __future__ import annotations

from emulators import disks
from emulators.disks import DiskState
from emulators.dosbox_run import Result
from emulators.screen import Screen


# ------------------------------------------------------------------ checks
# Each check takes the Result and raises AssertionError with a readable text.

def ended_cleanly(r: Result):
    """DOSBox reached the end of the batch by itself."""
    if r.timed_out:
        raise AssertionError("DOSBox did not end by itself: the program under test hung or "
                             "waited for keys that never came"
                             + (f"; its window: {r.screenshot}" if r.screenshot else ""))


def errorlevel_is(n: int):
    def check(r: Result):
        if r.errorlevel != n:
            raise AssertionError(f"exit code {r.errorlevel}, expected {n}")
    return check


def screen_has(snap: str, text: str, row: int | None = None, col: int | None = None,
               attr: int | None = None):
    def check(r: Result):
        s = r.snap(snap)
        if row is None:
            if not s.contains(text):
                raise AssertionError(f"{text!r} not on screen {snap!r}:\n{s.dump()}")
            return
        got = s.text(row, col, len(text))
        if got != text:
            raise AssertionError(f"screen {snap!r} row {row} col {col}: {got!r}, expected {text!r}\n{s.dump()}")
        if attr is not None:
            attrs = s.row_attrs(row)[col - 1:col - 1 + len(text)]
            if any(a != attr for a in attrs):
                raise AssertionError(f"screen {snap!r} row {row} col {col}: attributes "
                                     f"{attrs.hex(' ')}, expected {attr:02X}")
    return check


def screen_lacks(snap: str, text: str):
    def check(r: Result):
        s = r.snap(snap)
        if s.contains(text):
            raise AssertionError(f"{text!r} unexpectedly on screen {snap!r}:\n{s.dump()}")
    return check


def no_fatal_error(r: Result):
    """No "Error N" line on the final screen."""
    s = r.snap("final")
    for line in s.lines():
        words = line.split()
        if len(words) >= 2 and words[0] == "Error" and words[1].isdigit():
            raise AssertionError(f"fatal error on the final screen:\n{s.dump()}")


def file_exists(path: str, drive: str = "c", size: int | None = None, attrs: str | None = None):
    def check(r: Result):
        d = r.disk(drive)
        if not d.exists(path):
            raise AssertionError(f"{drive.upper()}:\\{path} missing; files: {sorted(d.entries)}")
        e = d.get(path)
        if size is not None and e.size != size:
            raise AssertionError(f"{drive.upper()}:\\{path} has {e.size} bytes, expected {size}")
        if attrs is not None and e.attr_text != attrs:
            raise AssertionError(f"{drive.upper()}:\\{path} attributes {e.attr_text!r}, expected {attrs!r}")
    return check


def file_absent(path: str, drive: str = "c"):
    def check(r: Result):
        if r.disk(drive).exists(path):
            raise AssertionError(f"{drive.upper()}:\\{path} exists")
    return check


def free_bytes_is(n: int, drive: str = "c"):
    def check(r: Result):
        got = r.disk(drive).free_bytes
        if got != n:
            raise AssertionError(f"{drive.upper()}: has {got} bytes free, expected {n}")
    return check


def screen_image_of(snap: str, path: str = "SCREEN.IMG", drive: str = "c", segment: int = 0xB800):
    """The memory image file holds the 4000 bytes of the named snapshot."""
    def check(r: Result):
        d = r.disk(drive)
        if not d.exists(path):
            raise AssertionError(f"{drive.upper()}:\\{path} missing")
        data = d.get(path).data
        want_header = bytes([0xFD]) + segment.to_bytes(2, "little") + bytes(2) + (4000).to_bytes(2, "little")
        if len(data) != 4008 or data[:7] != want_header or data[-1] != 0x1A:
            raise AssertionError(f"{path}: {len(data)} bytes, header {data[:7].hex(' ')}, "
                                 f"last {data[-1:].hex()}; expected header {want_header.hex(' ')}")
        if data[7:4007] != r.snap(snap).cells:
            first = next(i for i in range(4000) if data[7 + i] != r.snap(snap).cells[i])
            raise AssertionError(f"{path} differs from screen {snap!r} at byte {first}")
    return check


def mouse_lines(r: Result, name: str) -> dict[str, list[int]]:
    """MOUSEH's lines by their key: the handler's calls, the cursor position,
    the position the handler last saw, the left button's presses."""
    lines = r.output_text(name).splitlines()
    return {line[0]: [int(f, 16) for f in line[2:].split()] for line in lines[1:] if len(line) > 2}


def mouse_kept_over_popup(name: str = "MOUSE.TXT"):
    """MOUSEH typed "a" before the pop-up, "b" after its Esc, "c" after one
    more move: the mouse moved and clicked during the pop-up reached neither
    its handler nor its cursor position nor its press count, and the handler
    still runs for the move after."""
    def check(r: Result):
        m = mouse_lines(r, name)
        if not all(k in m for k in "abc"):
            raise AssertionError(f"MOUSEH wrote {r.output_text(name)!r}")
        a, b, c = m["a"], m["b"], m["c"]
        if a[0] == 0:
            raise AssertionError(f"the handler never ran before the pop-up: {a}")
        if b[0] != a[0] or b[1:3] != a[1:3] or b[5] != 0:
            raise AssertionError(f"the pop-up's mouse reached the program: before {a}, after {b}")
        if c[0] <= b[0] or c[1] == b[1]:
            raise AssertionError(f"the handler did not run again after the pop-up: {b}, then {c}")
    return check


def testprog_passed(name: str = "TESTPROG.OUT", keys: str | None = None):
    """TESTPROG's result file on Y: reports every check ok (and, if given, the
    keys it read, as hex bytes)."""
    def check(r: Result):
        text = r.output_text(name)
        fields = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        bad = [k for k in ("screen", "cursor", "memory", "drive", "directory", "dta")
               if fields.get(k) != "ok"]
        if fields.get("registers", "ok") != "ok":
            bad.append("registers")
        if bad:
            raise AssertionError(f"TESTPROG found changes ({', '.join(bad)}):\n{text}")
        if keys is not None and fields.get("keys", "").upper() != keys.upper():
            raise AssertionError(f"TESTPROG read keys {fields.get('keys')!r}, expected {keys!r}")
    return check


def testprog_screen() -> bytes:
    """The 4000 bytes TESTPROG puts on the screen."""
    out = bytearray()
    for i in range(2000):
        out += bytes([0x21 + i % 94, i // 80 + 1])
    return bytes(out)


# ------------------------------------------------------------------ the report

def expected_scan_totals(disk: DiskState, start_dir: str = "") -> tuple[int, int, int]:
    """(directories including the start one, bytes in the start directory,
    bytes in the tree) as the scan counts them: plain directories only (none
    of read-only, hidden, system), up to 300 below the start, breadth first;
    files that are neither hidden nor system, by their recorded length."""
    start = start_dir.strip("\\").upper()

    def children(dir_path: str):
        p = dir_path + "\\" if dir_path else ""
        return [e for e in disk.entries.values()
                if e.path.startswith(p) and "\\" not in e.path[len(p):]]

    def file_bytes(dir_path: str) -> int:
        return sum(e.size for e in children(dir_path)
                   if not e.is_dir and not e.attrs & (disks.ATTR_HIDDEN | disks.ATTR_SYSTEM))

    dirs = [start]
    i = 0
    while i < len(dirs) and len(dirs) <= 300:
        for e in children(dirs[i]):
            if e.is_dir and (e.attrs & 0x1F) == disks.ATTR_DIRECTORY and len(dirs) <= 300:
                dirs.append(e.path)
        i += 1
    return len(dirs), file_bytes(start), sum(file_bytes(d) for d in dirs)


def format_percent(part: int, total: int) -> str:
    """The report's "##.#" percentage: single precision, floor 0.1, halves away
    from zero; too wide gives "%" and the number."""
    import decimal
    import struct as _struct
    f32 = lambda x: _struct.unpack("<f", _struct.pack("<f", x))[0]
    p = f32(100.0 * f32(part / total))
    p = max(p, f32(0.1))
    text = str(decimal.Decimal(p).quantize(decimal.Decimal("0.1"), rounding=decimal.ROUND_HALF_UP))
    return text.rjust(4) if len(text) <= 4 else "%" + text


def report_matches_disk(snap: str = "report", drive: str = "c", start_dir: str = ""):
    """The report's figures are the disk's: total and free bytes, the scan
    totals of the fixture as read back, and their percentages."""
    import re

    def number(text: str) -> int:
        return int(text.replace(",", "").lstrip("%"))

    def check(r: Result):
        s = r.snap(snap)
        d = r.disk(drive)
        lines = {row: s.row_text(row) for row in (8, 9, 11, 12)}
        m_total = re.search(r"Total Space on Disk: +(%?[\d,]+)", lines[8])
        m_free = re.search(r"Free  Space on Disk: +(%?[\d,]+) +(%?[\d.]+)%", lines[9])
        m_start = re.search(r"Current Directory: +(%?[\d,]+) +(%?[\d.]+)%", lines[11])
        m_tree = re.search(r"(\d+) Directories use: +(%?[\d,]+) +(%?[\d.]+)%", lines[12])
        if not all((m_total, m_free, m_start, m_tree)):
            raise AssertionError(f"report lines not found in {snap!r}:\n{s.dump()}")
        count, start_bytes, tree_bytes = expected_scan_totals(d, start_dir)
        want = {
            "total": (number(m_total.group(1)), d.total_bytes),
            "free": (number(m_free.group(1)), d.free_bytes),
            "free %": (m_free.group(2), format_percent(d.free_bytes, d.total_bytes).strip()),
            "current directory": (number(m_start.group(1)), start_bytes),
            "current directory %": (m_start.group(2), format_percent(start_bytes, d.total_bytes).strip()),
            "directories": (int(m_tree.group(1)), count),
            "tree": (number(m_tree.group(2)), tree_bytes),
            "tree %": (m_tree.group(3), format_percent(tree_bytes, d.total_bytes).strip()),
        }
        bad = [f"{k}: shown {a}, expected {b}" for k, (a, b) in want.items() if a != b]
        if bad:
            raise AssertionError("; ".join(bad) + f"\n{s.dump()}")
    return check


# ------------------------------------------------------------------ whole screens
# The expected screen is the one before the program (a snapshot) with the
# program's windows drawn over it as they are laid out; compared cell by cell.

SHADOW_ATTR = 0x08
FRAME_ATTR = 0x74
FIGURE_ATTR = 0x71
LABEL_ATTR = 0xF8
LEGEND_ATTR = 0x78
MAKER_ATTR = 0x08
MAKER_COLUMN = 21
MAKER_CHARS = 40


def _cell_diff(got: bytes, want: bytes, limit: int = 8) -> str:
    cells = [i // 2 for i in range(0, len(want), 2) if got[i:i + 2] != want[i:i + 2]]
    shown = ", ".join(f"({i // 80 + 1},{i % 80 + 1}) {got[2 * i]:02X}/{got[2 * i + 1]:02X} "
                      f"expected {want[2 * i]:02X}/{want[2 * i + 1]:02X}" for i in cells[:limit])
    more = f" and {len(cells) - limit} more" if len(cells) > limit else ""
    return f"{len(cells)} cells differ (row,col char/attr): {shown}{more}"


class Canvas:
    """4000 bytes of screen to draw the expected windows on."""

    def __init__(self, cells: bytes):
        self.cells = bytearray(cells)

    def put(self, row: int, col: int, text: str | bytes, attr: int):
        data = text.encode("cp437") if isinstance(text, str) else bytes(text)
        at = ((row - 1) * 80 + col - 1) * 2
        for ch in data[:(4000 - at) // 2]:
            self.cells[at], self.cells[at + 1] = ch, attr
            at += 2

    def set_attr(self, row: int, col: int, attr: int):
        self.cells[((row - 1) * 80 + col - 1) * 2 + 1] = attr

    def frame(self, top: int, left: int, bottom: int, right: int, title: str, attr: int):
        """Double top and bottom, single sides, a blank interior, the shadow
        (attribute only) at column right+1 from row top+2 and on row bottom+1
        from column left+2, then the title from column left+1."""
        width = right - left - 1
        self.put(top, left, b"\xD5" + b"\xCD" * width + b"\xB8", attr)
        self.put(bottom, left, b"\xD4" + b"\xCD" * width + b"\xBE", attr)
        for row in range(top + 1, bottom):
            self.put(row, left, b"\xB3" + b" " * width + b"\xB3", attr)
            self.set_attr(row + 1, right + 1, SHADOW_ATTR)
            for col in range(left + 2, right + 2):
                self.set_attr(bottom + 1, col, SHADOW_ATTR)
        if title:
            self.put(top, left + 1, title, attr)


def _raw_text(s: Screen, row: int, col: int, length: int) -> bytes:
    at = ((row - 1) * 80 + col - 1) * 2
    return bytes(s.cells[at:at + 2 * length:2])


def _maker_line(s: Screen, row: int, snap: str) -> bytes:
    """The maker line as shown: its wording is the program's own, but it is 40
    characters between two 15h, centred."""
    text = _raw_text(s, row, MAKER_COLUMN, MAKER_CHARS)
    if text[:2] != b"\x15 " or text[-2:] != b" \x15" or not text[2:-2].strip():
        raise AssertionError(f"no maker line at row {row}, column {MAKER_COLUMN} of {snap!r}: "
                             f"{text!r}\n{s.dump()}")
    return text


def screens_equal(snap: str, other: str = "before"):
    """All 4000 bytes and the cursor of two snapshots are the same."""
    def check(r: Result):
        a, b = r.snap(snap), r.snap(other)
        if a.cells != b.cells:
            raise AssertionError(f"screen {snap!r} differs from {other!r}: {_cell_diff(a.cells, b.cells)}"
                                 f"\n{a.dump()}")
        if (a.cursor_row, a.cursor_col) != (b.cursor_row, b.cursor_col):
            raise AssertionError(f"cursor of {snap!r} at {a.cursor_row},{a.cursor_col}, of {other!r} "
                                 f"at {b.cursor_row},{b.cursor_col} (0-based)")
    return check


def fatal_error_shown(number: int, snap: str = "final", before: str = "before"):
    """The fatal error line: "Error N" (optionally " at pgm-ctr: P") from
    column 1 of the row below the cursor of `before`, in 07h, the cursor after
    it, and nothing else changed."""
    import re

    def check(r: Result):
        b, s = r.snap(before), r.snap(snap)
        row = b.cursor_row + 2
        if row > 25:
            raise AssertionError("the cursor of the screen before is on the last row")
        found = re.match(rf"Error {number}( at pgm-ctr: -?\d+)?", s.row_text(row))
        line = found.group(0) if found else f"Error {number}"
        want = Canvas(b.cells)
        want.put(row, 1, line, 0x07)
        if s.cells != bytes(want.cells):
            raise AssertionError(f"screen {snap!r} is not {before!r} with {line!r} at row {row}: "
                                 f"{_cell_diff(s.cells, bytes(want.cells))}\n{s.dump()}")
        if (s.cursor_row, s.cursor_col) != (row - 1, len(line)):
            raise AssertionError(f"cursor at {s.cursor_row},{s.cursor_col}, expected {row - 1},{len(line)} "
                                 "(0-based): after the error line")
    return check


def _listed_directories(disk: DiskState, letter: str) -> set[str]:
    return {f"{letter}:\\{e.path}" for e in disk.entries.values()
            if e.is_dir and (e.attrs & 0x1F) == disks.ATTR_DIRECTORY}


def scan_window_shown(snap: str, before: str = "before", drive: str = "c", start_dir: str = "",
                      foreground: bool = True):
    """The scanning window over `before`: the maker line at row 13 (foreground
    run), the frame at rows 10-12, columns 20-60 in 74h titled " Directory
    X:\\... ", " [Esc = Exit] " at (12,46), and at (11,22) either the blinking
    "Scanning Directory" in F8h or the progress line in 71h: 30 characters
    naming the start directory or a listed one (cut to 25 and "...")."""
    def check(r: Result):
        s, b = r.snap(snap), r.snap(before)
        letter = drive.upper()
        directory = f"{letter}:\\{start_dir.strip(chr(92)).upper()}"
        want = Canvas(b.cells)
        if foreground:
            want.put(13, MAKER_COLUMN, _maker_line(s, 13, snap), MAKER_ATTR)
        want.frame(10, 20, 12, 60, f" Directory {directory} ", FRAME_ATTR)
        want.put(12, 46, " [Esc = Exit] ", FRAME_ATTR)
        want.put(11, 22, "Scanning Directory", LABEL_ATTR)
        if s.cells == bytes(want.cells):
            return
        if s.attr(11, 22) == FIGURE_ATTR:
            shown = s.text(11, 22, 30)
            names = _listed_directories(r.disk(drive), letter) | {directory}
            allowed = {n if len(n) <= 25 else n[:25] + "..." for n in names}
            if shown.rstrip(" ") not in allowed:
                raise AssertionError(f"progress line {shown!r} of {snap!r} names no listed directory")
            want.put(11, 22, shown, FIGURE_ATTR)
            form = "the progress line"
        else:
            form = "the \"Scanning Directory\" label"
        if s.cells != bytes(want.cells):
            raise AssertionError(f"screen {snap!r} is not the scanning window with {form} over {before!r}: "
                                 f"{_cell_diff(s.cells, bytes(want.cells))}\n{s.dump()}")
    return check


def _bytes_field(n: int) -> str:
    text = f"{n:,}"
    return text.rjust(11) if len(text) <= 11 else "%" + text


def _count_field(n: int) -> str:
    text = str(n)
    return text.rjust(3) if len(text) <= 3 else "%" + text


def report_lines(disk: DiskState, start_dir: str = "") -> list[str]:
    """The four figure lines of the report (rows 8, 9, 11, 12 from column 20)
    for the disk as read back."""
    count, start_bytes, tree_bytes = expected_scan_totals(disk, start_dir)
    total, free = disk.total_bytes, disk.free_bytes
    return [f"Total Space on Disk: {_bytes_field(total)}  100.0%",
            f"Free  Space on Disk: {_bytes_field(free)}   {format_percent(free, total)}%",
            f"  Current Directory: {_bytes_field(start_bytes)}   {format_percent(start_bytes, total)}%",
            f"{_count_field(count)} Directories use: {_bytes_field(tree_bytes)}   "
            f"{format_percent(tree_bytes, total)}%"]


def report_window_shown(snap: str = "report", before: str = "before", drive: str = "c",
                        start_dir: str = "", foreground: bool = True):
    """The report window over `before`, every cell: the maker line at row 16
    (foreground run), the frame at rows 7-15, columns 18-62 in 74h titled
    " Dir: X:\\... ", dividers at rows 10 and 13, the figure lines of the disk
    in 71h, the legend at row 14 in 78h ("<Esc> = Exit" from column 35; with
    the un-install hint from column 27 when resident) and the shadow."""
    def check(r: Result):
        s, b = r.snap(snap), r.snap(before)
        directory = f"{drive.upper()}:\\{start_dir.strip(chr(92)).upper()}"
        want = Canvas(b.cells)
        if foreground:
            want.put(16, MAKER_COLUMN, _maker_line(s, 16, snap), MAKER_ATTR)
        want.frame(7, 18, 15, 62, f" Dir: {directory} ", FRAME_ATTR)
        divider = b"\xC3" + b"\xC4" * 43 + b"\xB4"
        want.put(10, 18, divider, FRAME_ATTR)
        want.put(13, 18, divider, FRAME_ATTR)
        for row, line in zip((8, 9, 11, 12), report_lines(r.disk(drive), start_dir)):
            want.put(row, 20, line, FIGURE_ATTR)
        if foreground:
            want.put(14, 35, "<Esc> = Exit", LEGEND_ATTR)
        else:
            want.put(14, 27, "<Esc> = Exit   <U>=Un-Install", LEGEND_ATTR)
        if s.cells != bytes(want.cells):
            raise AssertionError(f"screen {snap!r} is not the report window over {before!r}: "
                                 f"{_cell_diff(s.cells, bytes(want.cells))}\n{s.dump()}")
    return check
