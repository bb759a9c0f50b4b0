"""The FreeDOS cases (QEMU), one table entry each; CTest names them fdos.NAME.
See emulators/freedos_run.py for what a case is and how it runs."""

from __future__ import annotations

from cases import (DEMO_TREE, LIST_CHECKS, LIST_KEYS, LIST_TREE, MANY_DIRS_TREE, SCAN_TREE, TYPED_SWITCHES, _output_is, _outputs_equal, _readme_help,
                   _rounds, _snapshot_is_testprog, ahead_read, banner_shown)
from emulators.disks import D
from emulators.dosbox import Key, Mouse, Snap, Type, Wait
from emulators.qemu import Hold, Until
from emulators.dosbox_run import FromImage
from emulators.freedos_run import BANNER_DONE, DEFAULT_PROGRAMS, LONG_TEXT, MOUSE_DRIVER, RESIDENT, FdosCase
from fdos import (batch_ended, free_matches_mtools, fsck_clean, ignoring_rows, no_cpu_fault, tone_heard, total_matches_mtools, vectors_equal)
from harness import (errorlevel_is, file_absent, file_exists, mouse_kept_over_popup, no_fatal_error,
                     report_matches_disk,
                     report_window_shown, screen_has, screen_lacks, screens_equal, testprog_passed)

BEFORE = [r"A:\FILL", r"A:\QMARK SNAP before"]
SWAP_FILE = "KELVORAN.TMP"
# The nested shell's first prompt.
PROMPT = Until("C:\\>")


def _popup_over(name: str, program: str, description: str, keys: str = "71", **extra) -> FdosCase:
    """/R, then Alt+D over TESTPROG waiting in its own way: the report over its
    screen, Esc, and TESTPROG finds everything as it left it."""
    return FdosCase(name, description=description, tree=DEMO_TREE,
                    commands=[RESIDENT, program],
                    keys=[*BANNER_DONE, Snap("before"), Key("alt+d"), Wait(4.0), Snap("report"),
                          Key("Escape"), Wait(1.5), Snap("after"), Type("q"), Wait(1.0)],
                    checks=[batch_ended, no_fatal_error, _snapshot_is_testprog("before"),
                            report_window_shown(foreground=False), report_matches_disk(),
                            _snapshot_is_testprog("after"), testprog_passed("TP.OUT", keys=keys),
                            file_exists(SWAP_FILE, attrs="HA"), fsck_clean()],
                    **extra)

NOTE_TXT = "first line\r\nsecond line\r\n"
# KELVORAN's line in AMISLIST's output, after its multiplex number.
AMIS_KELVORAN = ("0100 KELVORANKELVORAN Disk space pop-up K 0020 0008 0504  I 0008 0009 0010 0013 0016 0021 "
                 "0028 002D ")


def _output_has(name: str, text: str):
    def check(r):
        got = r.output_text(name)
        if text not in got:
            raise AssertionError(f"{name}: {got!r}, without {text!r}")
    return check


def _output_lacks(name: str, text: str):
    def check(r):
        got = r.output_text(name)
        if text in got:
            raise AssertionError(f"{name}: {got!r}, with {text!r}")
    return check
REPORT_TITLE = screen_has("report", " Dir: C:\\ ", row=7, col=19, attr=0x74)


def _row_is(snap: str, row: int, text: str):
    def check(r):
        got = r.snap(snap).row_text(row).rstrip()
        if got != text:
            raise AssertionError(f"row {row} of {snap!r}: {got!r}, expected {text!r}\n{r.snap(snap).dump()}")
    return check


def _same_file(a: str, b: str):
    def check(r):
        d = r.disk("c")
        if not (d.exists(a) and d.exists(b)) or d.get(a).data != d.get(b).data:
            raise AssertionError(f"C:\\{b} is not a whole copy of C:\\{a}")
    return check


def _popup_over_tool(name: str, command: str, description: str, tree: dict, typed: list,
                     checks: list, load_s: float = 3.0, hot_key: str = "alt+d", during: tuple = (),
                     resident: str = RESIDENT, **extra) -> FdosCase:
    """/R, a program nobody here wrote, the hot key over it: the report over
    its screen (and the steps `during` while it is up), Esc gives the screen
    back; then keys typed to the program show it saw nothing of the hot key."""
    return FdosCase(name, description=description, tree={**DEMO_TREE, **tree},
                    commands=[resident, command],
                    keys=[*BANNER_DONE, Wait(load_s), Snap("before"), Key(hot_key), Wait(4.0),
                          Snap("report"), *during, Key("Escape"), Wait(1.5), Snap("after"), *typed],
                    checks=[batch_ended, no_cpu_fault, *checks, fsck_clean()], **extra)


def _resident_block_named(before: str, resident: str):
    """MCBWALK's chain while resident names one block KELVORAN, its own
    process, and it is all that DOS's largest free block lost by /R (its
    header included)."""
    def largest(text: str) -> int:
        return int(text.split("largest ")[1].split()[0], 16)

    def check(r):
        b, a = r.output_text(before), r.output_text(resident)
        blocks = [l.split() for l in a.splitlines() if l[:1] in "MZ" and l.rstrip().endswith(" KELVORAN")]
        if len(blocks) != 1:
            raise AssertionError(f"{resident}: {len(blocks)} blocks named KELVORAN\n{a}")
        segment, owner, paragraphs = (int(w, 16) for w in blocks[0][1:4])
        lost = largest(b) - largest(a)
        if owner != segment + 1 or paragraphs + 1 != lost:
            raise AssertionError(f"{resident}: KELVORAN at {segment:04X}, owner {owner:04X}, {paragraphs} "
                                 f"paragraphs; the largest free block lost {lost}\n{b}\n{a}")
    return check


def _errorlevel_to(name: str) -> list[str]:
    """Batch lines writing the last command's exit code (0 to 3) to A:\\name."""
    return ["set RC=0", "if errorlevel 1 set RC=1", "if errorlevel 2 set RC=2",
            "if errorlevel 3 set RC=3", f"echo %RC%>A:\\{name}"]


def _typed_on(snap: str, stopped: bool):
    """A TYPE ended by Ctrl+Break: "^C" just above the prompt, Scroll Lock off;
    else one that ran to its last line before the prompt, Scroll Lock on."""
    def check(r):
        screen = r.snap(snap)
        rows = [screen.row_text(n).rstrip() for n in range(1, 26)]
        last = max(n for n, t in enumerate(rows) if t)
        broken = any("^C" in t for t in rows[last - 3:last]) and not screen.contains("line 05999")
        if rows[last] != "C:\\>" or broken != stopped or (not stopped and not screen.contains("line 05999")):
            raise AssertionError(f"TYPE {'not ' if stopped else ''}stopped in {snap!r}:\n{screen.dump()}")
        scroll_lock = r.low_memory[snap][0x417] & 0x10 != 0
        if scroll_lock == stopped:
            raise AssertionError(f"Scroll Lock {'on' if scroll_lock else 'off'} in {snap!r}")
    return check


def _key_buffer_empty(snap: str):
    """Nothing in the BIOS keyboard buffer for the shell (no break key either)."""
    def check(r):
        low = r.low_memory[snap]
        head, tail = (int.from_bytes(low[a:a + 2], "little") for a in (0x41A, 0x41C))
        if head != tail:
            raise AssertionError(f"keys left in the BIOS buffer in {snap!r}: {low[0x41E:0x43E].hex(' ')}")
    return check


def _screen_mode_case(name: str, vmode: str, pops_up: bool) -> FdosCase:
    """/R, then VMODE on its screen (a mode, a page shown): Alt+D pops up on
    that page and Esc gives every byte and the video state back, or (a mode
    the pop-up cannot draw on) only the lapse tone sounds and Esc reaches
    VMODE; either way KELVORAN stays, and Alt+D over TESTPROG in text pops up."""
    keys_read = "1071 " if pops_up else "011B 1071 "
    checks = [batch_ended, no_fatal_error, no_cpu_fault,
              _output_is("VM.TXT", f"screen=same state=same keys={keys_read}\r\n"),
              screen_has("report2", " Dir: C:\\ ", row=7, col=19, attr=0x74),
              testprog_passed("TP.OUT", keys="71"), file_exists(SWAP_FILE, attrs="HA"), fsck_clean()]
    if pops_up:
        checks.append(screen_has("report", " Dir: C:\\ ", row=7, col=19, attr=0x74))
    else:
        checks.append(tone_heard(200, 0.08, 0.3))
    return FdosCase(name,
                    description=f"/R, Alt+D and Esc over VMODE {vmode}: "
                                + ("the report on the page shown, everything back" if pops_up
                                   else "no pop-up but the lapse tone, Esc reaches the program")
                                + "; Alt+D over TESTPROG then pops up",
                    tree=DEMO_TREE, programs=(*DEFAULT_PROGRAMS, "VMODE.COM"),
                    commands=[RESIDENT, rf"C:\VMODE {vmode} >A:\VM.TXT", r"C:\TESTPROG /B A:\TP.OUT"],
                    keys=[*BANNER_DONE, Wait(1.0), Key("alt+d"), Wait(3.0), Snap("report"),
                          Key("Escape"), Wait(1.5), Type("q"), Wait(2.0), Key("alt+d"), Wait(4.0),
                          Snap("report2"), Key("Escape"), Wait(1.5), Type("q"), Wait(1.0)],
                    checks=checks, sound=not pops_up)


def _line_read(text: str):
    def check(r):
        got = r.output_text("LINE.TXT")
        if got != text + "\r\n":
            raise AssertionError(f"LINEIN read {got!r}, expected {text!r}")
    return check


FDOS_CASES = [
    FdosCase("selftest_keys",
             description="the harness itself: a snapshot is the exact screen and cursor, and typed "
                         "keys arrive one each, shifted ones too",
             commands=[r"C:\TESTPROG /B A:\TP.OUT"],
             keys=[Wait(1.0), Snap("pattern"), Type("aZ:\\>"), Key("F1"), Wait(0.5), Snap("again"),
                   Type("q")],
             checks=[batch_ended, _snapshot_is_testprog("pattern"), _snapshot_is_testprog("again"),
                     testprog_passed("TP.OUT", keys="61 5A 3A 5C 3E 00 3B 71"), errorlevel_is(0)]),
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
    FdosCase("foreground_list",
             description="Enter in the report on a real DOS kernel: the largest directories as the "
                         "disk has them, two levels down and back, Tab to the largest files, Esc to "
                         "the report cell for cell, Esc to the screen as before",
             tree=LIST_TREE,
             commands=[*BEFORE, r"C:\KELVORAN"],
             keys=[Wait(4.0), Snap("report"), *LIST_KEYS],
             checks=[batch_ended, no_fatal_error, errorlevel_is(0), report_matches_disk(), *LIST_CHECKS,
                     screens_equal("final"), fsck_clean()]),
    FdosCase("resident_list",
             description="/R, Alt+D over a program, Enter: the list from the image's own pool, Esc "
                         "to the report cell for cell, Esc to the program as it left it",
             tree=LIST_TREE,
             commands=[RESIDENT, r"C:\TESTPROG /B A:\TP.OUT"],
             keys=[*BANNER_DONE, Snap("before"), Key("alt+d"), Wait(4.0), Snap("report"), *LIST_KEYS,
                   Wait(1.5), Snap("after"), Type("q"), Wait(1.0)],
             checks=[batch_ended, no_fatal_error, report_matches_disk(), *LIST_CHECKS,
                     _snapshot_is_testprog("after"), screens_equal("after"), testprog_passed("TP.OUT", keys="71"),
                     fsck_clean()]),
    FdosCase("foreground_attributes",
             description="a tree with hidden, system, read-only and archive directories and files "
                         "under a real DOS kernel's own search rules: what the one search per "
                         "directory lists and counts matches the disk",
             tree={**MANY_DIRS_TREE, "SYSTEM": D("S"), "SYSTEM/INSIDE.DAT": 2222, "D07/SYS": D("S"),
                   "D07/SYS/X.DAT": 1111, "D08/RO": D("R"), "D08/RO/Y.DAT": 999},
             commands=[r"C:\KELVORAN"],
             keys=[Wait(4.0), Snap("report"), Key("Escape"), Wait(1.0)],
             checks=[batch_ended, no_fatal_error, errorlevel_is(0), report_matches_disk(), fsck_clean()]),
    FdosCase("fat32_over_2gib",
             description="a FAT32 disk of 3 GiB (sparse, mkfs.fat): the report shows its true size "
                         "and free space from AX=7303h, in the widened byte fields, against mtools",
             tree=DEMO_TREE, size_mb=3072, fat_bits=32, sectors_per_cluster=8,
             commands=[*BEFORE, r"C:\KELVORAN"],
             keys=[Wait(4.0), Snap("report"), Key("Escape"), Wait(1.0)],
             checks=[batch_ended, no_fatal_error, errorlevel_is(0), total_matches_mtools(),
                     free_matches_mtools(), screen_has("report", " Dir: C:\\ ", row=7, col=16, attr=0x74),
                     screen_lacks("report", ": %")]),
    FdosCase("banner_after_enter",
             description="/R typed at the prompt and Enter pressed and released as a person does: "
                         "the banner is still there a second later, and a key press ends it",
             tree=DEMO_TREE,
             commands=[r"A:\COMMAND"],
             keys=[PROMPT, Type(RESIDENT), Snap("before"), Hold("Return", 0.15), Wait(1.0),
                   Snap("banner"), Key("shift"), Wait(1.5), Snap("after"), Type("exit", enter=True)],
             checks=[batch_ended, no_fatal_error,
                     banner_shown(), screen_lacks("after", "Installed."), fsck_clean()]),
    # The shell waits for its command line with InDOS set: only INT 28h can
    # bring the window up here.
    FdosCase("prompt_esc",
             description="/R typed at the shell's prompt, Alt+D at the prompt: the report over it "
                         "cell by cell; Esc gives back screen, cursor, vectors and DOS's memory",
             tree=DEMO_TREE,
             commands=[r"A:\COMMAND"],
             keys=[PROMPT, Type(RESIDENT, enter=True), *BANNER_DONE,
                   Type(r"C:\MEMFREE >A:\FREE1.TXT", enter=True), Wait(1.0), Snap("before"),
                   Key("alt+d"), Wait(4.0), Snap("report"), Key("Escape"), Wait(1.5), Snap("after"),
                   Type(r"C:\MEMFREE >A:\FREE2.TXT", enter=True), Wait(1.0),
                   Type("exit", enter=True)],
             checks=[batch_ended, no_fatal_error, report_window_shown(foreground=False),
                     report_matches_disk(), screens_equal("after"), vectors_equal("after", "before"),
                     _outputs_equal("FREE1.TXT", "FREE2.TXT"), file_exists(SWAP_FILE, attrs="HA"),
                     fsck_clean()]),
    FdosCase("prompt_uninstall",
             description="Alt+D at the prompt, then U: the screen and cursor as before, the "
                         "vectors and DOS's memory as before /R, no swap file left",
             tree=DEMO_TREE,
             commands=[r"A:\COMMAND"],
             keys=[PROMPT, Type(r"C:\MEMFREE >A:\FREE1.TXT", enter=True), Wait(1.0),
                   Snap("start"), Type(RESIDENT, enter=True), *BANNER_DONE, Snap("before"),
                   Key("alt+d"), Wait(4.0), Snap("report"), Key("u"), Wait(2.0), Snap("after"),
                   Type(r"C:\MEMFREE >A:\FREE2.TXT", enter=True), Wait(1.0),
                   Type("exit", enter=True)],
             checks=[batch_ended, no_fatal_error,
                     screen_has("report", " Dir: C:\\ ", row=7, col=19, attr=0x74),
                     screens_equal("after"), vectors_equal("after", "start"),
                     _outputs_equal("FREE1.TXT", "FREE2.TXT"), file_absent(SWAP_FILE), fsck_clean()]),
    _popup_over("int16_popup", r"C:\TESTPROG /B A:\TP.OUT",
                "Alt+D over a program waiting for a key through INT 16h"),
    _popup_over("int16_popup_no_mouse", r"C:\TESTPROG /B A:\TP.OUT",
                "Alt+D over a program waiting for a key through INT 16h, no mouse driver loaded",
                mouse=False),
    _popup_over("int21_08_popup", r"C:\TESTPROG A:\TP.OUT",
                "Alt+D over a program waiting for a key through INT 21h AH=08h"),
    FdosCase("hot_key_chosen",
             description="/R /K:CTRL+ALT+K over TESTPROG: Ctrl+Alt+K pops up, Esc; Alt+D then "
                         "reaches the program",
             tree=DEMO_TREE,
             commands=[RESIDENT + " /K:CTRL+ALT+K", r"C:\TESTPROG /B A:\TP.OUT"],
             keys=[*BANNER_DONE, Snap("before"), Key("ctrl+alt+k"), Wait(4.0), Snap("report"),
                   Key("Escape"), Wait(1.5), Snap("after"), Key("alt+d"), Wait(1.0), Type("q"),
                   Wait(1.0)],
             checks=[batch_ended, no_fatal_error, _snapshot_is_testprog("before"),
                     report_window_shown(foreground=False), report_matches_disk(),
                     _snapshot_is_testprog("after"), testprog_passed("TP.OUT", keys="00 20 71"),
                     fsck_clean()]),
    FdosCase("amis_list_and_uninstall",
             description="/R, then AMISLIST lists KELVORAN among the programs on INT 2Dh (signature, "
                         "hot key, hooked interrupts) and AMISLIST /U removes it: answer FFh, no swap "
                         "file left",
             tree=DEMO_TREE, programs=(*DEFAULT_PROGRAMS, "AMISLIST.COM"),
             commands=[RESIDENT, r"C:\AMISLIST >A:\A1.TXT", r"C:\AMISLIST /U >A:\A2.TXT",
                       r"C:\AMISLIST >A:\A3.TXT"],
             keys=[*BANNER_DONE, Wait(3.0)],
             checks=[batch_ended, no_fatal_error, _output_has("A1.TXT", AMIS_KELVORAN + "\r\n"),
                     _output_has("A2.TXT", AMIS_KELVORAN + " U 00FF \r\n"),
                     _output_lacks("A3.TXT", "KELVORANKELVORAN"), file_absent(SWAP_FILE), fsck_clean()]),
    FdosCase("resident_block_named",
             description="/R without upper memory: the chain of memory blocks shows the resident "
                         "part as one block named KELVORAN, its own process, and of the size DOS's "
                         "largest free block lost",
             tree=DEMO_TREE, programs=(*DEFAULT_PROGRAMS, "MCBWALK.COM"),
             commands=[r"C:\MCBWALK >A:\M1.TXT", RESIDENT, r"C:\MCBWALK >A:\M2.TXT"],
             keys=[*BANNER_DONE, Wait(3.0)],
             checks=[batch_ended, no_fatal_error, _resident_block_named("M1.TXT", "M2.TXT"), fsck_clean()]),
    FdosCase("hot_key_taken",
             description="AMISLIST /T stays resident listing Alt+D: KELVORAN /R is refused in one line "
                         "naming it, errorlevel 2, no swap file made",
             tree=DEMO_TREE, programs=(*DEFAULT_PROGRAMS, "AMISLIST.COM"),
             commands=[r"C:\AMISLIST /T", RESIDENT + r" >A:\R.TXT", *_errorlevel_to("RC.TXT")],
             keys=[Wait(4.0)],
             checks=[batch_ended, no_fatal_error,
                     _output_is("R.TXT", "KELVORAN: hot key taken by HOTKEYTS\r\n"),
                     _output_is("RC.TXT", "2\r\n"), file_absent(SWAP_FILE), fsck_clean()]),
    FdosCase("refused_wake_tone",
             description="Alt+D while a program loaded after /R hooks more vectors into the memory "
                         "the pop-up swaps than the kernel can stand in for: no pop-up, the screen "
                         "stays, the key wait goes on, and the short low tone of a lapse is heard",
             tree=DEMO_TREE, programs=(*DEFAULT_PROGRAMS, "HOOKS.COM"),
             commands=[RESIDENT, r"C:\HOOKS", r"C:\TESTPROG /B A:\TP.OUT"],
             keys=[*BANNER_DONE, Snap("before"), Key("alt+d"), Wait(3.0), Snap("after"), Type("q"),
                   Wait(1.0)],
             checks=[batch_ended, no_fatal_error, _snapshot_is_testprog("before"),
                     screens_equal("after"), testprog_passed("TP.OUT", keys="71"),
                     tone_heard(200, 0.08, 0.3)],
             sound=True),
    FdosCase("under_later_resident",
             description="Alt+D over a program run after another resident program (HOOK9, INT 9 "
                         "hooked on top) loaded after /R: the report, Esc gives the screen back, "
                         "HOOK9 still passes the keys on, and U is refused",
             tree=DEMO_TREE, programs=(*DEFAULT_PROGRAMS, "HOOK9.COM"),
             commands=[RESIDENT, r"C:\HOOK9", r"C:\TESTPROG /B A:\TP.OUT"],
             keys=[*BANNER_DONE, Snap("before"), Key("alt+d"), Wait(4.0), Snap("report"),
                   Key("Escape"), Wait(1.5), Snap("after"), Key("x"), Key("alt+d"), Wait(4.0),
                   Snap("report2"), Key("u"), Wait(1.5), Snap("refused"), Key("space"), Wait(1.5),
                   Snap("after2"), Type("q"), Wait(1.0)],
             checks=[batch_ended, no_fatal_error, no_cpu_fault, _snapshot_is_testprog("before"),
                     report_window_shown(foreground=False), report_matches_disk(),
                     _snapshot_is_testprog("after"),
                     report_window_shown("report2", before="after", foreground=False),
                     screen_has("refused", "Cannot be removed"), _snapshot_is_testprog("after2"),
                     testprog_passed("TP.OUT", keys="78 71"), file_exists(SWAP_FILE, attrs="HA"),
                     fsck_clean()]),
    FdosCase("int21_08_rounds",
             description="ten rounds of Alt+D and Esc over a program waiting through INT 21h AH=08h "
                         "in C:\\DOCS: each report over its screen; its screen, memory, directory, "
                         "DTA intact, no key lost or doubled",
             tree=DEMO_TREE, start_dir="C:\\DOCS",
             commands=[RESIDENT, r"C:\TESTPROG A:\TP.OUT"],
             keys=[*BANNER_DONE, Snap("before"), *_rounds(10, {1, 5, 10}), Type("q"), Wait(1.0)],
             checks=[batch_ended, no_fatal_error, _snapshot_is_testprog("before"),
                     *[report_window_shown(f"report{n}", start_dir="DOCS", foreground=False)
                       for n in (1, 5, 10)],
                     *[_snapshot_is_testprog(f"after{n}") for n in (1, 5, 10)],
                     testprog_passed("TP.OUT", keys="71"), fsck_clean()],
             exit_within_s=40),
    FdosCase("int21_0a_popup",
             description="Alt+D over a program waiting for a line through INT 21h AH=0Ah: the "
                         "report, Esc, and the line typed after it arrives whole",
             tree=DEMO_TREE,
             commands=[RESIDENT, r"C:\LINEIN A:\LINE.TXT"],
             keys=[*BANNER_DONE, Type("ab"), Snap("before"), Key("alt+d"), Wait(4.0), Snap("report"),
                   Key("Escape"), Wait(1.5), Snap("after"), Type("cd", enter=True), Wait(1.0)],
             checks=[batch_ended, no_fatal_error, report_window_shown(foreground=False),
                     report_matches_disk(), screens_equal("after"), _line_read("abcd"),
                     fsck_clean()]),
    FdosCase("type_ahead_and_dos_error_kept",
             description="a busy program failing an open and asking why (AH=59h) over and over: "
                         "\"abc\" typed ahead, Alt+D, x and Esc in the report, three more pop-ups; "
                         "it then reads abc alone, and its extended error and Ctrl+Break check "
                         "never changed",
             tree=DEMO_TREE,
             programs=(*DEFAULT_PROGRAMS, "AHEAD.COM"),
             commands=[RESIDENT, r"C:\AHEAD 40 >A:\AHEAD.TXT"],
             keys=[*BANNER_DONE, Wait(1.0), Type("abc"), Snap("before"), Key("alt+d"), Wait(4.0),
                   Snap("report"), Type("x"), Key("Escape"), Wait(2.0),
                   *[step for _ in range(3) for step in (Key("alt+d"), Wait(4.0), Key("Escape"), Wait(2.0))]],
             checks=[batch_ended, no_fatal_error, report_window_shown(foreground=False),
                     ahead_read("AHEAD.TXT", keys="616263"), fsck_clean()],
             exit_within_s=40),
    FdosCase("redirected_line_read",
             description="resident, a line read (INT 21h AH=0Ah) with its input redirected from a "
                         "file: the line comes from the file at once, no key needed",
             tree={"IN.TXT": "from the file\r\n"},
             commands=[RESIDENT, r"C:\LINEIN A:\LINE.TXT <C:\IN.TXT"],
             keys=[*BANNER_DONE],
             checks=[batch_ended, no_fatal_error, _line_read("from the file"), fsck_clean()],
             exit_within_s=10),
    # DOS is busy for seconds in one command: the request has to wait for a
    # moment outside DOS, such as the return of one of COPY's calls.
    FdosCase("copy_popup",
             description="Alt+D during a long COPY: the report comes up, Esc, the copy completes",
             tree={"BIG.DAT": 16_000_000}, size_mb=48,
             commands=[r"A:\COMMAND"],
             keys=[PROMPT, Type(RESIDENT, enter=True), *BANNER_DONE,
                   Type(r"copy C:\BIG.DAT C:\BIG2.DAT", enter=True), Wait(1.0), Key("alt+d"),
                   Wait(4.0), Snap("report"), Key("Escape"), Until("copied", 40.0),
                   Type("exit", enter=True)],
             checks=[batch_ended, no_fatal_error, REPORT_TITLE, _same_file("BIG.DAT", "BIG2.DAT"),
                     fsck_clean()],
             exit_within_s=40),
    FdosCase("type_popup",
             description="Alt+D during a long TYPE: the report comes up, Esc, TYPE shows the rest",
             tree={"LONG.TXT": LONG_TEXT},
             commands=[r"A:\COMMAND"],
             keys=[PROMPT, Type(RESIDENT, enter=True), *BANNER_DONE,
                   Type(r"type C:\LONG.TXT", enter=True), Wait(2.0), Key("alt+d"), Wait(4.0),
                   Snap("report"), Key("Escape"), Until("line 05999", 40.0), Wait(0.5), Snap("typed"),
                   Type("exit", enter=True)],
             checks=[batch_ended, no_fatal_error, REPORT_TITLE,
                     _row_is("typed", 23, "line 05999 of a long text file for TYPE to show on the screen")],
             exit_within_s=40),
    # QEMU queues Ctrl+Pause's E0 46 E0 C6 at once and hands over the next
    # byte at every read of port 60h. SeaBIOS breaks on E0 46 alone: Ctrl+Scroll
    # Lock (1D 46) is Scroll Lock there, without KELVORAN too.
    *[FdosCase(f"type_break{name}",
               description=f"{how} during a long TYPE{' with KELVORAN asleep' if resident else ''}: "
                           + ("TYPE stops with ^C and the prompt" if stops else
                              "Scroll Lock goes on and TYPE shows the rest") + ", as without KELVORAN",
               tree={"LONG.TXT": LONG_TEXT},
               commands=[r"A:\COMMAND"],
               keys=[PROMPT, *([Type(RESIDENT, enter=True), *BANNER_DONE] if resident else []),
                     Type(r"type C:\LONG.TXT", enter=True), Wait(2.0), Key(key),
                     *([Wait(2.0)] if stops else [Until("line 05999", 40.0), Wait(0.5)]),
                     Snap("after"), Type("exit", enter=True)],
               checks=[batch_ended, no_fatal_error, _typed_on("after", stopped=stops)],
               exit_within_s=40)
      for name, key, how, resident, stops in (
          ("_plain", "ctrl+Pause", "Ctrl+Pause", False, True),
          ("", "ctrl+Pause", "Ctrl+Pause", True, True),
          ("_scroll_lock", "ctrl+Scroll_Lock", "Ctrl+Scroll Lock", True, False))],
    # Ctrl+Pause at either moment of an activation ends it there: no window
    # left, and the keys typed next are the program's. The scan is caught
    # while its progress line names a directory of the tree.
    *[FdosCase(f"break_{moment}_{'resident' if resident else 'foreground'}",
               description=f"Ctrl+Pause {'during the scan' if moment == 'scan' else 'at the report'}"
                           + (" over a program: removed, the program has its screen back and reads "
                              "the keys typed next" if resident else
                              " of a foreground run: the screen and cursor as before, errorlevel 1"),
               tree={**DEMO_TREE, **SCAN_TREE} if moment == "scan" else DEMO_TREE,
               commands=[RESIDENT, r"C:\TESTPROG /B A:\TP.OUT"] if resident else [*BEFORE, r"C:\KELVORAN"],
               keys=[*([*BANNER_DONE, Snap("before"), Key("alt+d")] if resident else []),
                     Until("C:\\TREE\\A", 20.0) if moment == "scan" else Wait(4.0), Snap(moment),
                     Key("ctrl+Pause"), Wait(2.0),
                     *([Snap("after"), Type("xq"), Wait(1.0)] if resident else [])],
               checks=[batch_ended, no_fatal_error,
                       # (the swap file gone, the disk has more room than the report said)
                       screen_has("scan", "C:\\TREE\\A", row=11, col=22) if moment == "scan" else
                       REPORT_TITLE if resident else report_window_shown(),
                       *([_snapshot_is_testprog("before"), _snapshot_is_testprog("after"),
                          testprog_passed("TP.OUT", keys="78 71"), file_absent(SWAP_FILE)] if resident else
                         [errorlevel_is(1), screens_equal("final"), _key_buffer_empty("final")]),
                       fsck_clean()])
      for moment in ("scan", "report") for resident in (False, True)],
    # EDIT's status line shows a clock with a blinking colon: row 25 is not
    # compared; with the mouse driver it shows a scroll bar (its arrow ends
    # row 4).  With DOS high and XMS, as here, the pop-up once ended EDIT with
    # "Invalid Opcode".
    *[_popup_over_tool(name, r"C:\EDIT C:\NOTE.TXT",
                       f"Alt+D{how} over FreeDOS EDIT: the report over its screen, Esc gives it "
                       "back, and EDIT saw neither the D nor a lone Alt (a typed x lands in the text)",
                       {"EDIT.EXE": FromImage("FDOS/EDIT.EXE"), "NOTE.TXT": NOTE_TXT},
                       [Type("x"), Wait(0.5), Snap("typed"), Key("alt+x"), Wait(1.0), Key("n"), Wait(1.0)],
                       [ignoring_rows(range(25, 26), report_window_shown(foreground=False)),
                        ignoring_rows(range(25, 26), screens_equal("after")),
                        _row_is("typed", 4, "\u2502\u2502xfirst line" + " " * 65 + "\x1e\u2502")],
                       hot_key=hot_key, himem=True, during=during, resident=RESIDENT + switch)
      for name, hot_key, how, during, switch in (
          # The mouse moved and clicked on EDIT's File menu while the report
          # is up: EDIT gets none of it.
          ("edit_popup", "alt+d", ", the mouse moved and clicked on its menu bar meanwhile",
           (Mouse(80, 40), Mouse(-400, -400, click=True), Wait(0.5)), ""),
          ("edit_popup_right_alt", "Alt_R+d", " with the right Alt key (E0 38, E0 B8)", (), ""),
          ("edit_popup_ctrl_alt_k", "ctrl+alt+k", " replaced by the Ctrl+Alt+K of /K:CTRL+ALT+K", (),
           " /K:CTRL+ALT+K"))],
    # FreeDOS passes the blanks typed after a switch on to the program.
    FdosCase("switches_as_typed",
             description="the help sent to a file; two switches, a switch with a word after it or "
                         "with letters run on, and blanks after it, each sent to a file: the refusal "
                         "or the answer there, the errorlevel; /R with a blank after it installs",
             tree={"A.TXT": 100},
             commands=[r"C:\KELVORAN /? >A:\HELP.TXT",
                       *[line for n, (tail, _, _) in enumerate(TYPED_SWITCHES)
                         for line in (rf"C:\KELVORAN {tail}>A:\S{n}.TXT", *_errorlevel_to(f"R{n}.TXT"))],
                       r"C:\KELVORAN /R ", r"C:\KELVORAN /U >A:\U.TXT"],
             keys=[Until("Installed."), Wait(0.3), Key("shift"), Wait(2.0)],
             checks=[batch_ended, no_fatal_error,
                     _output_is("HELP.TXT", "\r\n".join(_readme_help()) + "\r\n"),
                     *[check for n, (_, text, level) in enumerate(TYPED_SWITCHES)
                       for check in (_output_is(f"S{n}.TXT", text), _output_is(f"R{n}.TXT", f"{level}\r\n"))],
                     _output_is("U.TXT", "KELVORAN removed from memory.\r\n"), errorlevel_is(0),
                     file_absent(SWAP_FILE), fsck_clean()]),
    _popup_over_tool("vim_popup", r"C:\VIM -n C:\NOTE.TXT",
                     "Alt+D over VIM: the report over its screen, Esc gives it back, and VIM saw "
                     "nothing of the hot key (an inserted x lands in the text)",
                     {"VIM.EXE": FromImage("VIM.EXE"), "NOTE.TXT": NOTE_TXT},
                     [Type("ix"), Key("Escape"), Wait(0.5), Snap("typed"), Type(":q!", enter=True),
                      Wait(1.0)],
                     [report_window_shown(foreground=False), screens_equal("after"),
                      _row_is("typed", 1, "xfirst line")],
                     load_s=4.0, himem=True),
    *[FdosCase(name,
               description=f"CuteMouse {when} and a program with a mouse event handler, the swap file: "
                           "the mouse moved and clicked while the report is up, Esc: the program runs "
                           "on, its handler called only for its own moves, its cursor where it was",
               tree={**DEMO_TREE, "CTMOUSE.EXE": MOUSE_DRIVER.read_bytes()},
               programs=(*DEFAULT_PROGRAMS, "MOUSEH.COM"), mouse=False,
               commands=[*first, RESIDENT, *after, r"C:\MOUSEH A:\MOUSE.TXT"],
               keys=[*BANNER_DONE, Mouse(24, 16, click=True), Type("a"), Wait(0.5), Snap("before"),
                     Key("alt+d"), Wait(4.0), Snap("report"), Mouse(80, 40), Mouse(click=True),
                     Mouse(-40, 60, click=True), Wait(0.5), Key("Escape"), Wait(1.5), Snap("after"),
                     Type("b"), Mouse(16, 0), Wait(0.5), Type("c"), Type("q"), Wait(1.0)],
               checks=[batch_ended, no_cpu_fault, report_window_shown(foreground=False),
                       screens_equal("after"), mouse_kept_over_popup(), fsck_clean()])
      # Loaded after, the driver lies in the memory the image takes while
      # awake.
      for name, when, first, after in (("mouse_popup", "loaded first", [r"C:\CTMOUSE"], []),
                                       ("mouse_loaded_after_popup", "loaded after KELVORAN", [],
                                        [r"C:\CTMOUSE"]))],
    *[_screen_mode_case(*c) for c in (
        ("over_40_columns", "01 0", False),
        ("over_mode_4", "04 0", False),
        ("over_mode_6", "06 0", False),
        ("over_mode_13h", "13 0", False),
        ("over_page_1", "03 1", True),
        ("over_80x50", "03 0 T", True),
        ("over_mode_7", "07 0", True),
    )],
    # TETRIS plays in 40 columns; its game goes on until the stack reaches
    # the top, then "Play again?" takes n.
    FdosCase("over_tetris",
             description="Alt+D over FreeDOS's TETRIS (40 columns): only the lapse tone, the game "
                         "goes on untouched and still running 3 s after Esc; then Alt+D over "
                         "TESTPROG in text pops up",
             tree={**DEMO_TREE, "TETRIS.COM": FromImage("GAMES/TETRIS.COM")},
             commands=[RESIDENT, r"C:\TETRIS", r"C:\TESTPROG /B A:\TP.OUT"],
             keys=[*BANNER_DONE, Wait(2.0), Key("alt+d"), Wait(1.0), Snap("alt"), Key("Escape"),
                   Wait(3.0), Snap("esc"), Until("GAME OVER", 180.0), Wait(1.0), Type("n"), Wait(2.0),
                   Key("alt+d"), Wait(4.0), Snap("report2"), Key("Escape"), Wait(1.5), Type("q"),
                   Wait(1.0)],
             checks=[batch_ended, no_fatal_error, no_cpu_fault,
                     *[screen_lacks(snap, text) for snap in ("alt", "esc")
                       for text in ("Error", "Directory", "GAME OVER")],
                     screen_has("alt", "SmallTetris"), tone_heard(200, 0.08, 0.3),
                     screen_has("report2", " Dir: C:\\ ", row=7, col=19, attr=0x74),
                     testprog_passed("TP.OUT", keys="71"), fsck_clean()],
             sound=True),
    _popup_over_tool("debug_popup", r"C:\DEBUG",
                     "Alt+D over DEBUG waiting at its prompt: the report, Esc gives the screen "
                     "back, and DEBUG's next command line arrives whole",
                     {"DEBUG.COM": FromImage("DEBUG.COM")},
                     [Type("r", enter=True), Wait(1.0), Snap("typed"), Type("q", enter=True), Wait(1.0)],
                     [report_window_shown(foreground=False), screens_equal("after"),
                      _row_is("typed", 1, "-r")],
                     load_s=1.0),
]

CASES = {c.name: c for c in FDOS_CASES}
