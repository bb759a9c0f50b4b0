"""The FreeDOS cases (QEMU), one table entry each; CTest names them fdos.NAME.
See fdos.py for what a case is and how it runs."""

from __future__ import annotations

from cases import DEMO_TREE, _outputs_equal, _snapshot_is_testprog
from dosbox import Key, Snap, Type, Wait
from fdos import FdosCase, FromImage, batch_ended, free_matches_mtools, fsck_clean, vectors_equal
from harness import (errorlevel_is, file_exists, no_fatal_error, report_matches_disk,
                     report_window_shown, screens_equal, testprog_passed)

BEFORE = [r"A:\FILL", r"A:\QMARK SNAP before"]

FDOS_CASES = [
    FdosCase("foreground",
             description="the foreground report over a known screen on a real DOS kernel: every "
                         "cell, the figures against the disk and mtools, Esc gives the screen back, "
                         "the disk clean",
             tree=DEMO_TREE,
             commands=[*BEFORE, r"C:\KELVORAN"],
             keys=[Wait(4.0), Snap("report"), Key("Escape"), Wait(1.0)],
             checks=[batch_ended, no_fatal_error, errorlevel_is(0), report_window_shown(),
                     report_matches_disk(), free_matches_mtools(), screens_equal("final"),
                     file_exists("SCREEN.IMG", size=4008), fsck_clean()]),
]

CASES = {c.name: c for c in FDOS_CASES}
