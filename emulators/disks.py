"""Fixture disks for DOSBox: FAT16 hard-disk images with a partition table,
floppy images, and reading them back after a run.

A tree is a dict from DOS path to content, in creation order (the order of
the directory entries on the disk):

    {"DOCS": DIR,                      # a directory
     "DOCS/README.TXT": 1234,          # a file of 1234 bytes (a fixed pattern)
     "DOCS/NOTE.TXT": b"hello",        # a file with these bytes
     "AUTO.BAT": "echo hi\\r\\n",       # text, code page 437
     "SECRET.DAT": F(500, "H"),        # a file with attributes R, H, S, A
     "SYS": D("HS")}                   # a directory with attributes

Parent directories are created as needed.  Names are upper-cased here,
because mtools keeps lower-case names as given.

Reading back parses the FAT itself (exact names, attributes, sizes, contents,
cluster figures); mtools is used for writing only, and minfo/mdir give the
cross-check figures.
"""

from __future__ import annotations

import dataclasses
import os
import struct
import subprocess
from pathlib import Path

SECTOR_BYTES = 512
PARTITION_START_SECTOR = 63
HEADS = 16
SECTORS_PER_TRACK = 63
CYLINDER_SECTORS = HEADS * SECTORS_PER_TRACK

ATTR_READ_ONLY = 0x01
ATTR_HIDDEN = 0x02
ATTR_SYSTEM = 0x04
ATTR_VOLUME = 0x08
ATTR_DIRECTORY = 0x10
ATTR_ARCHIVE = 0x20

FIXED_MTIME = 946728000  # 2000-01-01 12:00 UTC: stable dates on the fixtures


class _Dir:
    def __repr__(self):
        return "DIR"


DIR = _Dir()


@dataclasses.dataclass
class F:
    """A file with attributes: content is a size or bytes/text."""
    content: int | bytes | str
    attrs: str = ""


@dataclasses.dataclass
class D:
    """A directory with attributes."""
    attrs: str = ""


def pattern_bytes(size: int, seed: int = 0) -> bytes:
    """Deterministic filler content of the given size."""
    block = bytes(((i * 131 + seed * 7 + 17) & 0xFF) for i in range(4096))
    reps, rest = divmod(size, len(block))
    return block * reps + block[:rest]


def _content_bytes(content, seed: int) -> bytes:
    if isinstance(content, bool):
        raise TypeError("file content must be a size, bytes or text")
    if isinstance(content, int):
        return pattern_bytes(content, seed)
    if isinstance(content, str):
        return content.encode("cp437")
    return bytes(content)


def attr_bits(attrs: str) -> int:
    bits = 0
    for c in attrs.upper():
        bits |= {"R": ATTR_READ_ONLY, "H": ATTR_HIDDEN, "S": ATTR_SYSTEM,
                 "A": ATTR_ARCHIVE, "D": ATTR_DIRECTORY}[c]
    return bits


def attr_letters(bits: int) -> str:
    return "".join(c for c, b in (("R", ATTR_READ_ONLY), ("H", ATTR_HIDDEN),
                                  ("S", ATTR_SYSTEM), ("D", ATTR_DIRECTORY),
                                  ("A", ATTR_ARCHIVE)) if bits & b)


# ----------------------------------------------------------------- mtools

class Mtools:
    """mtools over a set of images, through a private MTOOLSRC."""

    def __init__(self, workdir: Path):
        self.workdir = Path(workdir)
        self.rc_path = self.workdir / "mtoolsrc"
        self.drives: dict[str, str] = {}

    def add_drive(self, letter: str, image: Path, offset_bytes: int):
        line = f'drive {letter.lower()}: file="{image}"'
        if offset_bytes:
            line += f" offset={offset_bytes}"
        self.drives[letter.lower()] = line
        self.rc_path.write_text("mtools_skip_check=1\n" + "\n".join(self.drives.values()) + "\n")

    def run(self, *args: str, check: bool = True) -> str:
        env = dict(os.environ, MTOOLSRC=str(self.rc_path), MTOOLS_NO_VFAT="1")
        proc = subprocess.run(list(args), env=env, capture_output=True, text=True,
                              errors="replace", timeout=60)
        if check and proc.returncode != 0:
            raise RuntimeError(f"{' '.join(args)} failed ({proc.returncode}): {proc.stderr.strip()}")
        return proc.stdout


def _mbr(total_sectors: int, partition_type: int = 0x06) -> bytes:
    def chs(lba: int) -> bytes:
        c, rem = divmod(lba, CYLINDER_SECTORS)
        h, s = divmod(rem, SECTORS_PER_TRACK)
        c = min(c, 1023)
        return bytes([h, ((c >> 2) & 0xC0) | (s + 1), c & 0xFF])

    count = total_sectors - PARTITION_START_SECTOR
    entry = (bytes([0x80]) + chs(PARTITION_START_SECTOR) + bytes([partition_type])
             + chs(total_sectors - 1) + struct.pack("<II", PARTITION_START_SECTOR, count))
    mbr = bytearray(SECTOR_BYTES)
    mbr[0x1BE:0x1BE + 16] = entry
    mbr[0x1FE:0x200] = b"\x55\xAA"
    return bytes(mbr)


@dataclasses.dataclass
class DiskSpec:
    """One image.  kind: 'hdd' (FAT16, partitioned; FAT32 with fat_bits=32, a
    sparse file of size_mb) or 'floppy' (FAT12, 1440 KB unless floppy_kb says
    otherwise)."""
    tree: dict = dataclasses.field(default_factory=dict)
    kind: str = "hdd"
    size_mb: int = 16
    fat_bits: int = 16
    sectors_per_cluster: int | None = None
    floppy_kb: int = 1440
    label: str = "FIXTURE"
    # Leave about this many bytes free by adding a filler file at the root
    # (rounded down to whole clusters).
    leave_free_bytes: int | None = None
    filler_name: str = "FILLER.DAT"


def _create_tree(mt: Mtools, drive: str, tree: dict, host_tmp: Path):
    made_dirs: set[str] = set()
    host_tmp.mkdir(parents=True, exist_ok=True)

    def ensure_dir(path: str, attrs: str = ""):
        if path in made_dirs or not path:
            return
        parent = path.rpartition("/")[0]
        ensure_dir(parent)
        mt.run("mmd", f"{drive}:/{path}")
        made_dirs.add(path)
        if attrs:
            set_attrs(path, attrs)

    def set_attrs(path: str, attrs: str):
        target = f"{drive}:/{path}"
        mt.run("mattrib", "-r", "-h", "-s", "-a", target)
        flags = [f"+{c.lower()}" for c in attrs.upper()]
        if flags:
            mt.run("mattrib", *flags, target)

    # Every plain directory first, parents before children, many to one mmd:
    # a tree of thousands of directories is made in seconds.
    plain: list[str] = []
    for raw_path, content in tree.items():
        path = raw_path.replace("\\", "/").strip("/").upper()
        if content is not DIR and not isinstance(content, D):
            path = path.rpartition("/")[0]
        parts = path.split("/") if path else []
        for depth in range(1, len(parts) + 1):
            prefix = "/".join(parts[:depth])
            if prefix not in made_dirs:
                made_dirs.add(prefix)
                plain.append(prefix)
    for start in range(0, len(plain), 200):
        mt.run("mmd", *(f"{drive}:/{p}" for p in plain[start:start + 200]))

    for seed, (raw_path, content) in enumerate(tree.items()):
        path = raw_path.replace("\\", "/").strip("/").upper()
        if content is DIR or isinstance(content, D):
            ensure_dir(path)
            if isinstance(content, D) and content.attrs:
                set_attrs(path, content.attrs)
            continue
        attrs = None
        if isinstance(content, F):
            attrs = content.attrs
            content = content.content
        ensure_dir(path.rpartition("/")[0])
        src = host_tmp / f"f{seed}"
        src.write_bytes(_content_bytes(content, seed))
        os.utime(src, (FIXED_MTIME, FIXED_MTIME))
        mt.run("mcopy", "-o", "-m", str(src), f"{drive}:/{path}")
        src.unlink()
        if attrs is not None:
            set_attrs(path, attrs)


def build_image(spec: DiskSpec, image: Path, mt: Mtools, letter: str) -> Path:
    """Creates the image file and its tree; registers it with mt as letter."""
    image = Path(image)
    if image.exists():
        image.unlink()
    label_args = ["-n", spec.label] if spec.label else []
    if spec.kind == "hdd":
        cylinders = max(1, (spec.size_mb * 2048) // CYLINDER_SECTORS)
        total = cylinders * CYLINDER_SECTORS
        with open(image, "wb") as f:
            f.write(_mbr(total, 0x0C if spec.fat_bits == 32 else 0x06))  # 0Ch: FAT32, LBA
            f.truncate(total * SECTOR_BYTES)
        args = ["mkfs.fat", "-F", str(spec.fat_bits), f"--offset={PARTITION_START_SECTOR}",
                "-h", str(PARTITION_START_SECTOR), "-g", f"{HEADS}/{SECTORS_PER_TRACK}",
                "-i", "4B454C56", "--invariant", *label_args]
        spc = spec.sectors_per_cluster
        if spc is None and spec.size_mb < 16:
            spc = 1  # mkfs.fat's choice leaves too few clusters for FAT16
        if spc:
            args += ["-s", str(spc)]
        args += [str(image), str((total - PARTITION_START_SECTOR) * SECTOR_BYTES // 1024)]
        offset = PARTITION_START_SECTOR * SECTOR_BYTES
    elif spec.kind == "floppy":
        args = ["mkfs.fat", "-C", "-i", "4B454C56", "--invariant", *label_args]
        if spec.sectors_per_cluster:
            args += ["-s", str(spec.sectors_per_cluster)]
        args += [str(image), str(spec.floppy_kb)]
        offset = 0
    else:
        raise ValueError(f"unknown disk kind {spec.kind}")
    proc = subprocess.run(args, capture_output=True, text=True, timeout=60)
    if proc.returncode != 0:
        raise RuntimeError(f"mkfs.fat failed: {proc.stderr.strip()}")
    mt.add_drive(letter, image, offset)
    _create_tree(mt, letter, spec.tree, image.parent / f"{image.stem}-src")
    if spec.leave_free_bytes is not None:
        fat = FatImage(image, offset)
        free = fat.free_clusters() * fat.cluster_bytes
        filler = free - spec.leave_free_bytes
        if filler > 0:
            filler -= filler % fat.cluster_bytes
            _create_tree(mt, letter, {spec.filler_name: filler}, image.parent / f"{image.stem}-src")
    return image


# --------------------------------------------------------------- reading

@dataclasses.dataclass
class Entry:
    path: str          # DOS path without drive, e.g. "DOCS\\README.TXT"
    attrs: int
    size: int
    first_cluster: int
    date: int
    time: int
    data: bytes | None = None  # files only

    @property
    def is_dir(self) -> bool:
        return bool(self.attrs & ATTR_DIRECTORY)

    @property
    def attr_text(self) -> str:
        return attr_letters(self.attrs)


class FatImage:
    """A read-only FAT12/16 volume inside an image file."""

    def __init__(self, image: Path, offset_bytes: int = 0):
        self.data = Path(image).read_bytes()[offset_bytes:]
        b = self.data
        self.bytes_per_sector = struct.unpack_from("<H", b, 11)[0]
        self.sectors_per_cluster = b[13]
        self.reserved = struct.unpack_from("<H", b, 14)[0]
        self.fat_count = b[16]
        self.root_entries = struct.unpack_from("<H", b, 17)[0]
        total16 = struct.unpack_from("<H", b, 19)[0]
        self.fat_sectors = struct.unpack_from("<H", b, 22)[0]
        total32 = struct.unpack_from("<I", b, 32)[0]
        self.total_sectors = total16 or total32
        self.cluster_bytes = self.bytes_per_sector * self.sectors_per_cluster
        self.root_start = (self.reserved + self.fat_count * self.fat_sectors) * self.bytes_per_sector
        root_bytes = self.root_entries * 32
        self.data_start = self.root_start + root_bytes
        data_sectors = self.total_sectors - self.data_start // self.bytes_per_sector
        self.total_clusters = data_sectors // self.sectors_per_cluster
        self.fat16 = self.total_clusters >= 4085
        self.fat_offset = self.reserved * self.bytes_per_sector

    def fat_entry(self, n: int) -> int:
        if self.fat16:
            return struct.unpack_from("<H", self.data, self.fat_offset + 2 * n)[0]
        v = struct.unpack_from("<H", self.data, self.fat_offset + n * 3 // 2)[0]
        return (v >> 4) if n & 1 else (v & 0xFFF)

    def free_clusters(self) -> int:
        return sum(1 for n in range(2, self.total_clusters + 2) if self.fat_entry(n) == 0)

    def chain(self, first: int) -> list[int]:
        end = 0xFFF8 if self.fat16 else 0xFF8
        out = []
        n = first
        while 2 <= n < end and len(out) <= self.total_clusters:
            out.append(n)
            n = self.fat_entry(n)
        return out

    def read_chain(self, first: int) -> bytes:
        parts = []
        for n in self.chain(first):
            off = self.data_start + (n - 2) * self.cluster_bytes
            parts.append(self.data[off:off + self.cluster_bytes])
        return b"".join(parts)

    def _entries(self, raw: bytes):
        for i in range(0, len(raw) - 31, 32):
            e = raw[i:i + 32]
            if e[0] == 0:
                break
            if e[0] == 0xE5 or e[11] == 0x0F:
                continue
            yield e

    def walk(self) -> list[Entry]:
        """Every file and directory, breadth first in directory order; the volume
        label is left out."""
        out: list[Entry] = []
        queue = [("", self.data[self.root_start:self.data_start])]
        while queue:
            prefix, raw = queue.pop(0)
            for e in self._entries(raw):
                attrs = e[11]
                if attrs & ATTR_VOLUME:
                    continue
                base = e[0:8].decode("cp437").rstrip()
                ext = e[8:11].decode("cp437").rstrip()
                if base in (".", ".."):
                    continue
                if e[0] == 0x05:
                    base = "\xe5" + base[1:]
                name = base + ("." + ext if ext else "")
                time, date, cluster, size = struct.unpack_from("<HHHI", e, 22)
                path = prefix + name
                entry = Entry(path, attrs, size, cluster, date, time)
                if attrs & ATTR_DIRECTORY:
                    queue.append((path + "\\", self.read_chain(cluster)))
                else:
                    entry.data = self.read_chain(cluster)[:size]
                out.append(entry)
        return out

    def label(self) -> str:
        for e in self._entries(self.data[self.root_start:self.data_start]):
            if e[11] & ATTR_VOLUME:
                return e[0:11].decode("cp437").rstrip()
        return ""


@dataclasses.dataclass
class DiskState:
    """A disk after the run."""
    entries: dict[str, Entry]
    cluster_bytes: int
    total_clusters: int
    free_clusters: int
    sectors_per_cluster: int
    bytes_per_sector: int

    @property
    def free_bytes(self) -> int:
        return self.free_clusters * self.cluster_bytes

    @property
    def total_bytes(self) -> int:
        return self.total_clusters * self.cluster_bytes

    def files(self) -> dict[str, Entry]:
        return {p: e for p, e in self.entries.items() if not e.is_dir}

    def exists(self, path: str) -> bool:
        return path.replace("/", "\\").upper() in self.entries

    def get(self, path: str) -> Entry:
        return self.entries[path.replace("/", "\\").upper()]


def read_disk(image: Path, offset_bytes: int) -> DiskState:
    fat = FatImage(image, offset_bytes)
    return DiskState({e.path: e for e in fat.walk()}, fat.cluster_bytes, fat.total_clusters,
                     fat.free_clusters(), fat.sectors_per_cluster, fat.bytes_per_sector)


def minfo_figures(mt: Mtools, letter: str) -> dict[str, int]:
    """Cluster figures as mtools reports them (cross-check of read_disk)."""
    out = mt.run("minfo", f"{letter}:")
    fig = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("sector size", "cluster size", "small size", "big size", "fat len",
                    "nb_fat", "hidden sectors", "reserved sectors", "root dir entries"):
            if line.startswith(key + ":"):
                try:
                    fig[key] = int(line.split(":", 1)[1].split()[0])
                except ValueError:
                    pass
    dir_out = mt.run("mdir", "-a", f"{letter}:/")
    for line in dir_out.splitlines():
        if "bytes free" in line:
            fig["bytes free"] = int(line.split("bytes free")[0].replace(" ", ""))
    return fig


# The demo disk: scripts/run, the README's pictures, the cases and benchmarks
# that stand in for a user's disk.
DEMO_TREE = {
    "DOCS": DIR,
    "DOCS/README.TXT": 1500,
    "DOCS/NOTES.TXT": 20000,
    "DOCS/OLD": DIR,
    "DOCS/OLD/1999.TXT": 3000,
    "GAMES": DIR,
    "GAMES/CHESS.EXE": 64000,
    "GAMES/SAVE.DAT": F(777, "H"),
    "UTIL": DIR,
    "UTIL/BIN": DIR,
    "UTIL/BIN/TOOL.COM": 4321,
    "CONFIG.SYS": "FILES=30\r\nBUFFERS=20\r\n",
    "IO.SYS": F(400, "RHS"),
    "EMPTY": DIR,
}
