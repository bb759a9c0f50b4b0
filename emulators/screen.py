"""Text-screen snapshots written by SNAP.COM: 4000 bytes of frame buffer and
a 16-byte trailer."""

from __future__ import annotations

import dataclasses
import struct

ROWS = 25
COLUMNS = 80
SCREEN_BYTES = ROWS * COLUMNS * 2
TRAILER_BYTES = 16
SNAP_FILE_BYTES = SCREEN_BYTES + TRAILER_BYTES


@dataclasses.dataclass
class Screen:
    cells: bytes                 # 4000 bytes: character, attribute, row 1 first
    cursor_row: int              # 0-based, as the BIOS keeps it
    cursor_col: int
    cursor_start_line: int
    cursor_end_line: int
    video_mode: int
    page: int
    last_row: int                # 0040:0084
    shift_flags: int
    ticks: int
    index: int

    @classmethod
    def parse(cls, data: bytes) -> "Screen":
        if len(data) != SNAP_FILE_BYTES:
            raise ValueError(f"snapshot has {len(data)} bytes, not {SNAP_FILE_BYTES}")
        t = data[SCREEN_BYTES:]
        col, row, start, end, mode, page, last_row, shift, ticks, magic, index = struct.unpack(
            "<BBBBBBBBIHH", t)
        if magic != 0x4E53:
            raise ValueError("snapshot trailer has no SN mark")
        return cls(bytes(data[:SCREEN_BYTES]), row, col, start, end, mode, page, last_row,
                   shift, ticks, index)

    # Positions below are 1-based, rows 1..25 and columns 1..80.

    def char(self, row: int, col: int) -> int:
        return self.cells[((row - 1) * COLUMNS + col - 1) * 2]

    def attr(self, row: int, col: int) -> int:
        return self.cells[((row - 1) * COLUMNS + col - 1) * 2 + 1]

    def row_text(self, row: int) -> str:
        base = (row - 1) * COLUMNS * 2
        return bytes(self.cells[base:base + COLUMNS * 2:2]).decode("cp437")

    def text(self, row: int, col: int, length: int) -> str:
        return self.row_text(row)[col - 1:col - 1 + length]

    def row_attrs(self, row: int) -> bytes:
        base = (row - 1) * COLUMNS * 2
        return bytes(self.cells[base + 1:base + COLUMNS * 2:2])

    def lines(self) -> list[str]:
        return [self.row_text(r) for r in range(1, ROWS + 1)]

    def find(self, needle: str) -> tuple[int, int] | None:
        """(row, column) of the first occurrence, 1-based."""
        for r in range(1, ROWS + 1):
            c = self.row_text(r).find(needle)
            if c >= 0:
                return r, c + 1
        return None

    def contains(self, needle: str) -> bool:
        return self.find(needle) is not None

    @property
    def cursor_hidden(self) -> bool:
        return bool(self.cursor_start_line & 0x20)

    def dump(self) -> str:
        """Readable form for failure messages: text rows, then the cursor."""
        body = "\n".join(f"{r:2d}|{self.row_text(r)}|" for r in range(1, ROWS + 1))
        return (f"{body}\ncursor row {self.cursor_row + 1} col {self.cursor_col + 1} "
                f"shape {self.cursor_start_line:02X}{self.cursor_end_line:02X} mode {self.video_mode:02X}")
