"""The program in its emulators, for the end-to-end tests (tests/e2e/) and
the benchmarks (bench/) alike: FAT images through mtools (disks), DOSBox
under Xvfb (dosbox) and QEMU through QMP (qemu) with their key scripts, the
text screen read back (screen), and one run of a case in each: fixture
disks, a batch, the keys, and what came back (dosbox_run, freedos_run).

Entry points put the repository's root on sys.path and import these as
`emulators.NAME`.
"""

from pathlib import Path

# The probes' sources and the fixture images stay with the end-to-end tests.
E2E_DIR = Path(__file__).resolve().parent.parent / "tests" / "e2e"
