"""The checks of the end-to-end cases (cases.py, fdos_cases.py) over what a
run gave back: screens, disks, files, exit code.  The run itself, its Case
and its Result are emulators/dosbox_run.py.

The program's figures are judged against the disk as mtools lists it after
the session, never against a second copy of the program's own arithmetic;
its windows are judged at the cells that carry something (frame corners,
titles, labels, figures, colours) and, everywhere else, against the screen
they were drawn over.
"""

from __future__ import annotations

import dataclasses
import re
import subprocess

from emulators.disks import Mtools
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


# ------------------------------------------------------------------ the disk, as mtools lists it

@dataclasses.dataclass
class Listed:
    """One entry of a drive as mtools lists it."""
    path: str            # without the drive, e.g. "DOCS\\README.TXT"
    size: int | None     # None for a directory
    attrs: str           # the letters mattrib shows, of "ASHR"

    @property
    def is_dir(self) -> bool:
        return self.size is None


def mtools_listing(r: Result, drive: str = "c") -> dict[str, Listed]:
    """Every file and directory of the drive's image (volume label aside):
    names and sizes from `mdir -/ -a`, attributes from `mattrib -/`."""
    mt = Mtools(r.workdir)
    letter = drive.lower()
    sizes: dict[str, int | None] = {}
    prefix = None
    for line in mt.run("mdir", "-/", "-a", f"{letter}:/").splitlines():
        if line.startswith("Directory for "):
            inside = line.split(":/", 1)[1].strip()
            prefix = inside.replace("/", "\\") + "\\" if inside else ""
            continue
        entry = re.match(r"(\S.{7}) (.{3}) +(<DIR>|\d+) +\d{4}-\d\d-\d\d ", line)
        if prefix is None or not entry:
            continue
        name, ext, figure = entry.group(1).rstrip(), entry.group(2).rstrip(), entry.group(3)
        if name in (".", ".."):
            continue
        sizes[prefix + name + ("." + ext if ext else "")] = None if figure == "<DIR>" else int(figure)
    attrs: dict[str, str] = {}
    for line in mt.run("mattrib", "-/", f"{letter}:/").splitlines():
        at = line.find(f"{letter.upper()}:/")
        if at >= 0 and line[at + 3:]:
            attrs[line[at + 3:].replace("/", "\\")] = "".join(sorted(line[:at].split()))
    if set(sizes) != set(attrs):
        raise AssertionError(f"mdir and mattrib list different entries on {drive.upper()}: "
                             f"{sorted(set(sizes) ^ set(attrs))}")
    return {path: Listed(path, size, attrs[path]) for path, size in sizes.items()}


def mtools_space(r: Result, drive: str = "c") -> tuple[int, int]:
    """(total, free) bytes of the drive: its data area's whole clusters as
    minfo reads the boot sector, and what mdir says is free."""
    mt = Mtools(r.workdir)
    info = mt.run("minfo", f"{drive.lower()}:")

    def figure(pattern: str, default: int | None = None) -> int:
        found = re.search(pattern, info)
        if found:
            return int(found.group(1))
        if default is None:
            raise AssertionError(f"minfo gave no {pattern!r}:\n{info}")
        return default

    sector = figure(r"sector size: (\d+)")
    cluster = figure(r"cluster size: (\d+)")
    fat = figure(r"sectors per fat: (\d+)", 0) or figure(r"Big fatlen=(\d+)")
    sectors = figure(r"small size: (\d+)", 0) or figure(r"big size: (\d+)")
    system = (figure(r"reserved \(boot\) sectors: (\d+)") + figure(r"fats: (\d+)") * fat
              + (figure(r"root directory slots: (\d+)", 0) * 32 + sector - 1) // sector)
    total = (sectors - system) // cluster * cluster * sector
    listing = mt.run("mdir", "-a", f"{drive.lower()}:/")
    found = re.search(r"([\d ]+) bytes free", listing)
    if not found:
        raise AssertionError(f"mdir gave no free space:\n{listing}")
    return total, int(found.group(1).replace(" ", ""))


def _plain(entry: Listed) -> bool:
    """A directory the scan enters: none of read-only, hidden, system."""
    return not set(entry.attrs) & set("RHS")


def _counted(entry: Listed) -> bool:
    """A file the scan adds: neither hidden nor system."""
    return not set(entry.attrs) & set("HS")


def scanned_directories(listing: dict[str, Listed], start_dir: str = "") -> list[str]:
    """The start directory and every plain directory below it that is reached
    through plain directories only."""
    start = start_dir.strip("\\").upper()
    base = start + "\\" if start else ""
    found = [start]
    for path, e in listing.items():
        if not (e.is_dir and path.startswith(base)):
            continue
        parts = path[len(base):].split("\\")
        if all(_plain(listing[base + "\\".join(parts[:n])]) for n in range(1, len(parts) + 1)):
            found.append(path)
    return found


def scan_figures(listing: dict[str, Listed], start_dir: str = "") -> tuple[int, int, int]:
    """(directories counted with the start one, bytes of the start
    directory's files, bytes of the files of the whole tree)."""
    def file_bytes(directory: str) -> int:
        base = directory + "\\" if directory else ""
        return sum(e.size for p, e in listing.items()
                   if not e.is_dir and _counted(e) and p.startswith(base) and "\\" not in p[len(base):])

    directories = scanned_directories(listing, start_dir)
    return len(directories), file_bytes(directories[0]), sum(file_bytes(d) for d in directories)


# ------------------------------------------------------------------ the report's figures

# The report's lines by their labels; the last one's label follows the count.
FIGURE_PATTERNS = {
    "total": r"Total Space on Disk: +(\S+)  100\.0%",
    "free": r"Free  Space on Disk: +(\S+) +(\S+)%",
    "start": r"  Current Directory: +(\S+) +(\S+)%",
    "tree": r"(\d+) Directories use: +(\S+) +(\S+)%",
}
FIGURE_ROWS = {"total": 8, "free": 9, "start": 11, "tree": 12}


def _bytes_judged(name: str, shown: str, want: int) -> list[str]:
    """A byte count in groups of three digits between commas."""
    return [] if shown == f"{want:,}" else [f"{name}: shown {shown!r}, the disk has {want:,}"]


def _percent_judged(name: str, shown: str, part: int, total: int) -> list[str]:
    """One decimal, within rounding of part*100/total, and never below 0.1."""
    exact = max(100.0 * part / total, 0.1)
    if not re.fullmatch(r"\d+\.\d", shown) or abs(float(shown) - exact) > 0.05 + 1e-4:
        return [f"{name} %: shown {shown!r}, the disk gives {exact:.4f}"]
    return []


def _figures_judged(r: Result, snap: str, drive: str, start_dir: str) -> None:
    s = r.snap(snap)
    found = {k: re.search(p, s.row_text(FIGURE_ROWS[k])) for k, p in FIGURE_PATTERNS.items()}
    missing = [k for k, m in found.items() if not m]
    if missing:
        raise AssertionError(f"report lines {missing} not found in {snap!r}:\n{s.dump()}")
    total, free = mtools_space(r, drive)
    count, start_bytes, tree_bytes = scan_figures(mtools_listing(r, drive), start_dir)
    tree = found["tree"]
    bad = [*_bytes_judged("total", found["total"].group(1), total),
           *_bytes_judged("free", found["free"].group(1), free),
           *_percent_judged("free", found["free"].group(2), free, total),
           *_bytes_judged("current directory", found["start"].group(1), start_bytes),
           *_percent_judged("current directory", found["start"].group(2), start_bytes, total),
           *([] if int(tree.group(1)) == count else [f"directories: shown {tree.group(1)}, the disk has {count}"]),
           *_bytes_judged("tree", tree.group(2), tree_bytes),
           *_percent_judged("tree", tree.group(3), tree_bytes, total)]
    if bad:
        raise AssertionError("; ".join(bad) + f"\n{s.dump()}")


def report_matches_disk(snap: str = "report", drive: str = "c", start_dir: str = ""):
    """The report's figures, wherever its window stands, are the disk's after
    the session: total and free bytes, the directories and bytes of the tree
    below `start_dir` as mtools lists them, and the percentages."""
    def check(r: Result):
        _figures_judged(r, snap, drive, start_dir)
    return check


# ------------------------------------------------------------------ the list of where the space went

# A line of the list from column 5: a name, the bytes ("+" after a lower
# bound), the share of the disk, a bar of 20 cells and the directory count
# (none on the directory's own files' line).
LIST_LINE = re.compile(r"(\S.{11}) +([\d,]+)(\+?) +(\S+)% [\u2588\u2591]{20} *(\d*)")
LIST_ROWS = range(4, 20)


def _subtree(listing: dict[str, Listed], directory: str) -> tuple[int, int]:
    """(directories below `directory` that the scan enters, bytes of the
    counted files of it and of them), as mtools lists the disk."""
    directories = scanned_directories(listing, directory)
    _, _, tree = scan_figures(listing, directory)
    return len(directories) - 1, tree


def list_matches_disk(snap: str, directory: str = "", drive: str = "c"):
    """The list window shows `directory` (below the root) in its title, its
    own files first, then each subdirectory the scan enters with the bytes
    and the directories of its whole tree as mtools lists them, largest
    first and equal ones by name, each share of the disk within rounding."""
    def check(r: Result):
        s = r.snap(snap)
        listing = mtools_listing(r, drive)
        total, _ = mtools_space(r, drive)
        title = f" {drive.upper()}:\\{directory.upper()} "
        if title not in s.row_text(3):
            raise AssertionError(f"list {snap!r}: no title {title!r}\n{s.dump()}")
        base = directory.upper() + "\\" if directory else ""
        children = [p for p in scanned_directories(listing, directory)[1:] if "\\" not in p[len(base):]]
        own = scan_figures(listing, directory)[1]
        want = [("files here", own, "")]
        sized = sorted(((_subtree(listing, c), c[len(base):]) for c in children), key=lambda e: (-e[0][1], e[1]))
        want += [(name, tree, str(count + 1)) for (count, tree), name in sized]
        shown = []
        for row in LIST_ROWS:
            line = s.row_text(row)[4:76].rstrip()
            if not line:
                break
            found = LIST_LINE.fullmatch(line)
            if not found:
                raise AssertionError(f"list {snap!r} row {row}: {line!r}\n{s.dump()}")
            shown.append(found)
        got = [(m.group(1).rstrip(), int(m.group(2).replace(",", "")), m.group(5)) for m in shown]
        if got != want[:len(LIST_ROWS)]:
            raise AssertionError(f"list {snap!r}: shown {got}, the disk has {want}\n{s.dump()}")
        bad = [p for m in shown for p in _percent_judged(m.group(1), m.group(4), int(m.group(2).replace(",", "")), total)]
        if bad:
            raise AssertionError("; ".join(bad) + f"\n{s.dump()}")
    return check


def largest_files_match(snap: str, drive: str = "c", start_dir: str = ""):
    """The list window's files view: the ten largest counted files of the
    tree (or all of them), largest first and equal ones by path, with their
    bytes as mtools lists them."""
    def check(r: Result):
        s = r.snap(snap)
        listing = mtools_listing(r, drive)
        directories = scanned_directories(listing, start_dir)
        files = [(e.size, f"{drive.upper()}:\\{p}") for p, e in listing.items()
                 if not e.is_dir and _counted(e) and p.rsplit("\\", 1)[0] * ("\\" in p) in directories]
        want = [(path, size) for size, path in sorted(files, key=lambda f: (-f[0], f[1]))[:10]]
        got = []
        for row in LIST_ROWS:
            line = s.row_text(row)[4:76].rstrip()
            if not line:
                break
            found = re.fullmatch(r"(\S.{43}) +([\d,]+) +\S+%", line)
            if not found:
                raise AssertionError(f"files {snap!r} row {row}: {line!r}\n{s.dump()}")
            got.append((found.group(1).rstrip(), int(found.group(2).replace(",", ""))))
        if got != want:
            raise AssertionError(f"files {snap!r}: shown {got}, the disk has {want}\n{s.dump()}")
    return check


def folder_tree_matches(snap: str, letter: str = "c"):
    """Over a host folder mounted as the drive, started at its root: the
    report counts the folder and every directory below it as `find` lists
    them after the session, and the bytes below the root are those of the
    files there (the root's own files change with the session's)."""
    def check(r: Result):
        s = r.snap(snap)
        found = re.search(FIGURE_PATTERNS["start"], s.row_text(FIGURE_ROWS["start"]))
        tree = re.search(FIGURE_PATTERNS["tree"], s.row_text(FIGURE_ROWS["tree"]))
        if not (found and tree):
            raise AssertionError(f"report lines not found in {snap!r}:\n{s.dump()}")
        listing = subprocess.run(["find", str(r.folder(letter)), "-mindepth", "1", "-printf", r"%y %s %P\n"],
                                 capture_output=True, text=True, check=True, timeout=60).stdout.splitlines()
        directories = 1 + sum(1 for line in listing if line.startswith("d "))
        below = sum(int(line.split()[1]) for line in listing if line.startswith("f ") and "/" in line)
        shown_below = int(tree.group(2).replace(",", "")) - int(found.group(1).replace(",", ""))
        if (int(tree.group(1)), shown_below) != (directories, below):
            raise AssertionError(f"report: {tree.group(1)} directories, {shown_below:,} bytes below the root; "
                                 f"find: {directories}, {below:,}\n{s.dump()}")
    return check


# ------------------------------------------------------------------ windows
# A window is judged by its corners, its title, its texts and their colours,
# and blanks elsewhere inside it; its shadow keeps the characters under it;
# every other cell is the screen it was drawn over.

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


def with_text(cells: bytes, row: int, col: int, text: str | bytes, attr: int) -> bytes:
    """The screen `cells` with `text` written at (row, col) in `attr`."""
    out = bytearray(cells)
    at = ((row - 1) * 80 + col - 1) * 2
    for ch in (text.encode("cp437") if isinstance(text, str) else text):
        out[at], out[at + 1] = ch, attr
        at += 2
    return bytes(out)


def _raw_text(s: Screen, row: int, col: int, length: int) -> bytes:
    at = ((row - 1) * 80 + col - 1) * 2
    return bytes(s.cells[at:at + 2 * length:2])


def _text_at(s: Screen, snap: str, row: int, col: int, text: str | bytes, attr: int | None) -> str | None:
    """What is wrong with `text` (in `attr`) at (row, col), or None."""
    want = text.encode("cp437") if isinstance(text, str) else text
    got = _raw_text(s, row, col, len(want))
    attrs = s.row_attrs(row)[col - 1:col - 1 + len(want)]
    if got != want:
        return f"({row},{col}) of {snap!r}: {got!r}, expected {want!r}"
    if attr is not None and any(a != attr for a in attrs):
        return f"({row},{col}) of {snap!r}: {want!r} in {attrs.hex(' ')}, expected {attr:02X}"
    return None


def _maker_line(s: Screen, row: int, snap: str) -> bytes:
    """The maker line as shown: its wording is the program's own, but it is 40
    characters between two 15h, centred, in 08h."""
    text = _raw_text(s, row, MAKER_COLUMN, MAKER_CHARS)
    attrs = s.row_attrs(row)[MAKER_COLUMN - 1:MAKER_COLUMN - 1 + MAKER_CHARS]
    if (text[:2] != b"\x15 " or text[-2:] != b" \x15" or not text[2:-2].strip()
            or any(a != MAKER_ATTR for a in attrs)):
        raise AssertionError(f"no maker line at row {row}, column {MAKER_COLUMN} of {snap!r}: "
                             f"{text!r} in {attrs.hex(' ')}\n{s.dump()}")
    return text


@dataclasses.dataclass
class Window:
    """A framed window as the user should see it: its place, its frame's
    colour, dividers across it, and its texts (row, column, text, colour;
    None: any colour)."""
    top: int
    left: int
    bottom: int
    right: int
    attr: int
    texts: list
    dividers: tuple = ()
    # Cells outside the frame that the window's own texts may cover (the
    # maker line): (row, column, length).
    beside: tuple = ()

    def problems(self, s: Screen, b: Screen, snap: str, before: str) -> list[str]:
        bad = []
        corners = ((self.top, self.left, 0xD5), (self.top, self.right, 0xB8),
                   (self.bottom, self.left, 0xD4), (self.bottom, self.right, 0xBE),
                   *[(row, col, ch) for row in self.dividers
                     for col, ch in ((self.left, 0xC3), (self.right, 0xB4))])
        for row, col, ch in corners:
            if (s.char(row, col), s.attr(row, col)) != (ch, self.attr):
                bad.append(f"frame ({row},{col}) of {snap!r}: {s.char(row, col):02X}/{s.attr(row, col):02X}, "
                           f"expected {ch:02X}/{self.attr:02X}")
        covered = set()
        for row, col, text, attr in self.texts:
            problem = _text_at(s, snap, row, col, text, attr)
            if problem:
                bad.append(problem)
            covered |= {(row, c) for c in range(col, col + len(text))}
        for row in range(self.top + 1, self.bottom):
            if row in self.dividers:
                continue
            stray = [col for col in range(self.left + 1, self.right)
                     if (row, col) not in covered and s.char(row, col) != 0x20]
            if stray:
                bad.append(f"row {row} of {snap!r}: characters inside the window at columns {stray}")
        beside = {(row, c) for row, col, n in self.beside for c in range(col, col + n)}
        shadow = ({(row, self.right + 1) for row in range(self.top + 2, self.bottom + 2)}
                  | {(self.bottom + 1, col) for col in range(self.left + 2, self.right + 2)})
        want = bytearray(b.cells)
        for row in range(1, 26):
            for col in range(1, 81):
                at = ((row - 1) * 80 + col - 1) * 2
                inside = self.top <= row <= self.bottom and self.left <= col <= self.right
                if inside or (row, col) in beside:
                    want[at:at + 2] = s.cells[at:at + 2]
                elif (row, col) in shadow:
                    want[at + 1] = SHADOW_ATTR
        if s.cells != bytes(want):
            bad.append(f"the shadow or the screen around the window differs from {before!r}: "
                       f"{_cell_diff(s.cells, bytes(want))}")
        return bad


def window_shown(s: Screen, b: Screen, snap: str, before: str, window: Window, what: str):
    bad = window.problems(s, b, snap, before)
    if bad:
        raise AssertionError(f"screen {snap!r} is not {what} over {before!r}: " + "; ".join(bad)
                             + f"\n{s.dump()}")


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


def scan_window_shown(snap: str, before: str = "before", drive: str = "c", start_dir: str = "",
                      foreground: bool = True):
    """The scanning window over `before`: the frame at rows 10-12, columns
    20-60 in 74h titled " Directory X:\\... ", " [Esc = Exit] " at (12,46),
    the maker line at row 13 (foreground run), and at (11,22) either the
    blinking "Scanning Directory" in F8h or the progress line in 71h: 30
    characters naming the start directory or one the scan enters (cut to 25
    and "...")."""
    def check(r: Result):
        s, b = r.snap(snap), r.snap(before)
        letter = drive.upper()
        directory = f"{letter}:\\{start_dir.strip(chr(92)).upper()}"
        if s.attr(11, 22) == FIGURE_ATTR:
            shown = s.text(11, 22, 30)
            names = {f"{letter}:\\{d}" for d in scanned_directories(mtools_listing(r, drive), start_dir)}
            allowed = {n if len(n) <= 25 else n[:25] + "..." for n in names}
            if shown.rstrip(" ") not in allowed:
                raise AssertionError(f"progress line {shown!r} of {snap!r} names no directory the scan enters")
            line, what = (shown, FIGURE_ATTR), "the scanning window with the progress line"
        else:
            line, what = ("Scanning Directory", LABEL_ATTR), "the scanning window with its label"
        texts = [(10, 21, f" Directory {directory} ", FRAME_ATTR), (12, 46, " [Esc = Exit] ", FRAME_ATTR),
                 (11, 22, *line)]
        beside = ()
        if foreground:
            texts.append((13, MAKER_COLUMN, _maker_line(s, 13, snap), MAKER_ATTR))
            beside = ((13, MAKER_COLUMN, MAKER_CHARS),)
        window_shown(s, b, snap, before, Window(10, 20, 12, 60, FRAME_ATTR, texts, beside=beside), what)
    return check


REPORT_LABELS = ((8, "Total Space on Disk: "), (9, "Free  Space on Disk: "), (11, "  Current Directory: "))


def report_window_shown(snap: str = "report", before: str = "before", drive: str = "c",
                        start_dir: str = "", foreground: bool = True):
    """The report window over `before` with figures that fit their fields:
    the frame at rows 7-15, columns 18-62 in 74h titled " Dir: X:\\... ",
    dividers at rows 10 and 13, in 71h the labels from column 20, the byte
    counts in columns 41-51 and the percentages in 55-58 with "%" after them
    (the first line "  100.0%"), the count in 20-22 before " Directories
    use: ", all of them the disk's; the legend at row 14 in 78h ("<Enter> =
    List   <Esc> = Exit" from column 27; "<Enter>=List  <Esc>=Exit
    <U>=Un-Install" from column 21 when resident), the maker line at row 16
    (foreground run) and the shadow."""
    def check(r: Result):
        s, b = r.snap(snap), r.snap(before)
        directory = f"{drive.upper()}:\\{start_dir.strip(chr(92)).upper()}"
        texts = [(7, 19, f" Dir: {directory} ", FRAME_ATTR)]
        for row, label in REPORT_LABELS:
            texts += [(row, 20, label, FIGURE_ATTR), (row, 41, s.text(row, 41, 11), FIGURE_ATTR)]
            texts.append((row, 52, "  100.0%", FIGURE_ATTR) if row == 8 else
                         (row, 52, "   " + s.text(row, 55, 4) + "%", FIGURE_ATTR))
        texts += [(12, 20, s.text(12, 20, 3), FIGURE_ATTR), (12, 23, " Directories use: ", FIGURE_ATTR),
                  (12, 41, s.text(12, 41, 11), FIGURE_ATTR),
                  (12, 52, "   " + s.text(12, 55, 4) + "%", FIGURE_ATTR)]
        fields = [(row, 41, 11) for row in (8, 9, 11, 12)] + [(row, 55, 4) for row in (9, 11, 12)] + [(12, 20, 3)]
        crooked = [f"({row},{col})" for row, col, n in fields
                   if s.text(row, col, n).strip() == "" or s.text(row, col, n).endswith(" ")
                   or " " in s.text(row, col, n).strip()]
        if crooked:
            raise AssertionError(f"figure fields of {snap!r} not filled from the right at {crooked}\n{s.dump()}")
        texts.append((14, 27, "<Enter> = List   <Esc> = Exit", LEGEND_ATTR) if foreground else
                     (14, 21, "<Enter>=List  <Esc>=Exit  <U>=Un-Install", LEGEND_ATTR))
        beside = ()
        if foreground:
            texts.append((16, MAKER_COLUMN, _maker_line(s, 16, snap), MAKER_ATTR))
            beside = ((16, MAKER_COLUMN, MAKER_CHARS),)
        window_shown(s, b, snap, before, Window(7, 18, 15, 62, FRAME_ATTR, texts, (10, 13), beside),
                      "the report window")
        _figures_judged(r, snap, drive, start_dir)
    return check
