// The built kelvoran as a user runs it: its options and one-line errors from
// a shell, the report as plain text into a pipe or on a terminal that asks
// for it, against what find says of the tree; Ctrl+C typed on the terminal
// during the scan and at the report; a terminal resized under the report.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/test_support.h"

namespace {

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

int ExitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[4096] = {};
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
    return bytes;
}

// What chmod 000 is to stop, when the tests run as root.
constexpr uid_t NOBODY = 65534;

// Standard output and error as pipes, no terminal; `asNobody` drops root's
// privileges first.
Outcome RunWithPipes(std::vector<std::string> arguments, bool asNobody = false) {
    arguments.insert(arguments.begin(), KELVORAN_FRONTEND);
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        if (asNobody && geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(126);
        std::vector<char*> argv = Argv(arguments);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Outcome run;
    run.out = ReadAll(out[0]);
    run.err = ReadAll(err[0]);
    close(out[0]);
    close(err[0]);
    int waitStatus = 0;
    waitpid(child, &waitStatus, 0);
    run.status = ExitStatus(waitStatus);
    return run;
}

// A scratch directory removed at the end of the test.
struct ScratchDirectory {
    std::string path;
    ScratchDirectory() {
        char pattern[] = "/tmp/kelvoran-frontend-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~ScratchDirectory() {
        std::string command = "rm -rf '" + path + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
};

struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;  // "@FILE" and "@MISSING": paths in the scratch directory
    int status;
    const char* outStart;  // what standard output starts with
    const char* err;       // standard error, exactly ("@..." replaced as above)
};

const OptionCase OPTION_CASES[] = {
    {"dash_h", {"-h"}, 0, "usage: kelvoran [OPTION]... [DIR] [/? | /H | /U]\n", ""},
    {"help", {"--help"}, 0, "usage: kelvoran [OPTION]... [DIR]", ""},
    {"help_after_a_dos_argument", {"/X", "--help"}, 0, "usage: kelvoran", ""},
    {"version", {"--version"}, 0, "kelvoran " KELVORAN_VERSION "\n", ""},
    // The DOS program's help, without a terminal.
    {"dos_help", {"/?"}, 0, "KELVORAN: a disk-space pop-up for DOS.", ""},
    {"dos_help_lower_case", {"/h"}, 0, "KELVORAN: a disk-space pop-up for DOS.", ""},
    {"drive_naming_a_file", {"--drive", "@FILE"}, 2, "", "kelvoran: @FILE is not a directory\n"},
    {"drive_naming_nothing", {"--drive", "@MISSING"}, 2, "",
     "kelvoran: cannot use @MISSING: No such file or directory\n"},
    {"directory_naming_nothing", {"@MISSING"}, 2, "", "kelvoran: cannot use @MISSING: No such file or directory\n"},
    {"directory_naming_a_file", {"@FILE"}, 2, "", "kelvoran: @FILE is not a directory\n"},
    {"drive_without_a_value", {"--drive"}, 2, "", "kelvoran: --drive needs a value\nTry 'kelvoran --help'.\n"},
    {"unknown_option", {"--bogus"}, 2, "", "kelvoran: unknown option --bogus\nTry 'kelvoran --help'.\n"},
    {"unknown_short_option", {"-x"}, 2, "", "kelvoran: unknown option -x\nTry 'kelvoran --help'.\n"},
    {"two_directories", {"/tmp", "@MISSING"}, 2, "",
     "kelvoran: one directory at a time: /tmp and @MISSING\nTry 'kelvoran --help'.\n"},
};

std::string Substitute(std::string text, const std::string& scratch) {
    for (const char* name : {"@FILE", "@MISSING"}) {
        std::string path = scratch + "/" + (name + 1);
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
            text.replace(at, strlen(name), path);
        }
    }
    return text;
}

class OptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTest, AnswersLikeALinuxTool) {
    const OptionCase& c = GetParam();
    ScratchDirectory scratch;
    std::string file = scratch.path + "/FILE";
    ASSERT_EQ(system(("touch '" + file + "'").c_str()), 0);
    std::vector<std::string> arguments;
    for (const std::string& word : c.arguments) arguments.push_back(Substitute(word, scratch.path));
    Outcome run = RunWithPipes(arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.substr(0, strlen(c.outStart)), c.outStart) << run.out;
    EXPECT_EQ(run.err, Substitute(c.err, scratch.path));
    if (c.status != 0) EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Options, OptionTest, ::testing::ValuesIn(OPTION_CASES), test_support::CaseName());

// The DOS program's refusal of its command line: its two lines on standard
// output with Linux line ends, its errorlevel as the exit status.
TEST(FrontendOptions, DosSwitchRefusalIsPrintedWithItsErrorlevel) {
    Outcome run = RunWithPipes({"/R", "/U"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "KELVORAN: one switch at a time, with nothing else on the line\n"
                       "Usage: KELVORAN [/R | /U | /? | /H]\n");
    EXPECT_EQ(run.err, "");
}

// The number a shell pipeline prints.
long long PipelineNumber(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    long long value = -1;
    if (pipe == nullptr || fscanf(pipe, "%lld", &value) != 1) ADD_FAILURE() << command;
    if (pipe) pclose(pipe);
    return value;
}

// The figure of a plain-text line, its digit groups joined.
long long FigureOf(const std::string& line) {
    std::string digits;
    size_t colon = line.find(':');
    for (size_t at = colon + 1; at < line.size() && line[at] != '%'; ++at) {
        if (line[at] == ' ' && !digits.empty() && line[at - 1] != ' ' && line[at - 1] != ',') break;
        if (line[at] >= '0' && line[at] <= '9') digits += line[at];
    }
    return digits.empty() ? -1 : std::stoll(digits);
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A tree of files, a hard link, a symbolic link and a directory nobody may
// write; `closed` adds one nobody may read.
void MakeReportTree(const std::string& root, bool closed) {
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    std::ofstream(root + "/top.txt") << std::string(1000, 'x');
    ASSERT_EQ(mkdir((root + "/kept").c_str(), 0755), 0);
    std::ofstream(root + "/kept/inner.txt") << std::string(234, 'y');
    ASSERT_EQ(link((root + "/top.txt").c_str(), (root + "/kept/again.txt").c_str()), 0);
    ASSERT_EQ(symlink("../top.txt", (root + "/kept/link").c_str()), 0);
    ASSERT_EQ(chmod((root + "/kept").c_str(), 0555), 0);
    if (!closed) return;
    ASSERT_EQ(mkdir((root + "/closed").c_str(), 0755), 0);
    std::ofstream(root + "/closed/secret.txt") << std::string(50, 'z');
    ASSERT_EQ(chmod((root + "/closed").c_str(), 0), 0);
}

// Into a pipe, the report's own lines: the title, the labels, the figures
// find and du give for the tree (a hard-linked file once, the link by its
// own size, the directory nobody may write entered), the percentages; no
// frame and no escape sequence.
TEST(FrontendPlainText, APipeGetsTheReportsLinesWithDusFigures) {
    ScratchDirectory scratch;
    MakeReportTree(scratch.path, false);
    Outcome run = RunWithPipes({scratch.path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0], "Dir: " + scratch.path);
    EXPECT_EQ(lines[1].substr(0, 20), "Total Space on Disk:");
    EXPECT_EQ(lines[2].substr(0, 20), "Free  Space on Disk:");
    EXPECT_EQ(lines[3].substr(0, 20), "  Current Directory:");
    EXPECT_EQ(lines[4].substr(0, 20), "  2 Directories use:");
    std::string quoted = "'" + scratch.path + "'";
    EXPECT_EQ(FigureOf(lines[1]), PipelineNumber("df -B1 --output=size " + quoted + " | tail -1"));
    EXPECT_EQ(FigureOf(lines[3]), 1000);
    long long directories = PipelineNumber("find " + quoted + " -type d -printf '%s\\n' | awk '{s+=$1} END {print s}'");
    EXPECT_EQ(FigureOf(lines[4]), PipelineNumber("du -sb " + quoted + " | cut -f1") - directories);
    EXPECT_EQ(FigureOf(lines[4]), 1000 + 234 + 10);
    for (size_t at = 1; at < lines.size(); ++at) EXPECT_EQ(lines[at].back(), '%') << lines[at];
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.out.find("\xe2\x94"), std::string::npos) << "a frame character";
}

// A sparse file of 5 TiB counts whole, as du counts it, in the tree and in
// its directory.
TEST(FrontendPlainText, AFileOf5TiBCountsWhole) {
    ScratchDirectory scratch;
    std::ofstream(scratch.path + "/top.txt") << std::string(1000, 'x');
    ASSERT_EQ(mkdir((scratch.path + "/images").c_str(), 0755), 0);
    int fd = open((scratch.path + "/images/sparse.img").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    int made = ftruncate(fd, static_cast<off_t>(5ll << 40));
    int why = errno;
    close(fd);
    if (made != 0) GTEST_SKIP() << "no sparse file of 5 TiB here (" << strerror(why) << ")";
    Outcome run = RunWithPipes({scratch.path});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0], "Dir: " + scratch.path);
    EXPECT_EQ(FigureOf(lines[3]), 1000);
    std::string quoted = "'" + scratch.path + "'";
    long long directories = PipelineNumber("find " + quoted + " -type d -printf '%s\\n' | awk '{s+=$1} END {print s}'");
    EXPECT_EQ(FigureOf(lines[4]), PipelineNumber("du -sb " + quoted + " | cut -f1") - directories);
    EXPECT_EQ(FigureOf(lines[4]), (5ll << 40) + 1000);
}

// A directory that cannot be read is left out, and the count says so.
TEST(FrontendPlainText, AnUnreadableDirectoryMakesThePlus) {
    ScratchDirectory scratch;
    MakeReportTree(scratch.path, true);
    Outcome run = RunWithPipes({"--print", scratch.path}, true);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[4].substr(0, 20), "  3+Directories use:");
    EXPECT_EQ(FigureOf(lines[4]), 1000 + 234 + 10);
}

// A tmpfs mounted inside the tree is another disk: left out, unless asked.
TEST(FrontendPlainText, AMountInsideIsWalkedOnlyWhenAsked) {
    ScratchDirectory scratch;
    MakeReportTree(scratch.path, false);
    std::string mounted = scratch.path + "/mounted";
    ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
    if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << strerror(errno) << "): needs root";
    std::ofstream(mounted + "/inside.txt") << std::string(5000, 'm');
    Outcome oneDisk = RunWithPipes({scratch.path});
    Outcome every = RunWithPipes({"--cross-mounts", scratch.path});
    umount2(mounted.c_str(), MNT_DETACH);
    std::vector<std::string> one = LinesOf(oneDisk.out);
    std::vector<std::string> all = LinesOf(every.out);
    ASSERT_EQ(one.size(), 5u) << oneDisk.out << oneDisk.err;
    ASSERT_EQ(all.size(), 5u) << every.out << every.err;
    EXPECT_EQ(one[4].substr(0, 20), "  2 Directories use:");
    EXPECT_EQ(FigureOf(one[4]), 1000 + 234 + 10);
    EXPECT_EQ(all[4].substr(0, 20), "  3 Directories use:");
    EXPECT_EQ(FigureOf(all[4]), 1000 + 234 + 10 + 5000);
}

// On a terminal the report is drawn, unless the terminal cannot draw it or
// the user asks for text.
struct PlainTerminalCase {
    const char* name;
    const char* term;
    std::vector<std::string> arguments;
};

const PlainTerminalCase PLAIN_TERMINAL_CASES[] = {
    {"term_dumb", "dumb", {}},
    {"print_option", "xterm", {"--print"}},
};

class PlainTerminalTest : public ::testing::TestWithParam<PlainTerminalCase> {};

TEST_P(PlainTerminalTest, PrintsWithoutEscapeSequences) {
    const PlainTerminalCase& c = GetParam();
    ScratchDirectory scratch;
    MakeReportTree(scratch.path, false);
    std::vector<std::string> arguments = {KELVORAN_FRONTEND};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back(scratch.path);
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
        setenv("TERM", c.term, 1);
        std::vector<char*> argv = Argv(arguments);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string shown;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        struct pollfd input = {terminal, POLLIN, 0};
        if (poll(&input, 1, 100) <= 0) continue;
        char buffer[4096] = {};
        ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<size_t>(got));
    }
    close(terminal);
    int waitStatus = 0;
    waitpid(child, &waitStatus, 0);
    EXPECT_EQ(ExitStatus(waitStatus), 0);
    EXPECT_NE(shown.find("2 Directories use:"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Terminal, PlainTerminalTest, ::testing::ValuesIn(PLAIN_TERMINAL_CASES),
                         test_support::CaseName());

bool ShowsAny(const std::string& shown, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        if (shown.find(text) != std::string::npos) return true;
    }
    return false;
}

// kelvoran on a pseudo terminal over `drive`: Ctrl+C is typed once the
// terminal has shown one of `waitFor`. Returns everything shown in `shown`,
// what came after the terminal was given back in `out`, and the exit status.
Outcome RunAndInterrupt(const std::string& drive, const std::vector<std::string>& waitFor, std::string& shown) {
    std::vector<std::string> arguments = {KELVORAN_FRONTEND, "--drive", drive};
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
        std::vector<char*> argv = Argv(arguments);
        execv(argv[0], argv.data());
        _exit(127);
    }
    bool sent = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        struct pollfd input = {terminal, POLLIN, 0};
        if (poll(&input, 1, 100) > 0) {
            char buffer[4096] = {};
            ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0) break;  // the program ended: the terminal's other side is closed
            shown.append(buffer, static_cast<size_t>(got));
        }
        if (!sent && ShowsAny(shown, waitFor)) {
            EXPECT_EQ(write(terminal, "\x03", 1), 1);
            sent = true;
        }
    }
    EXPECT_TRUE(sent) << "never saw " << waitFor.front();
    // The terminal's other side closes a moment before the process is done.
    int waitStatus = 0;
    pid_t ended = 0;
    for (int tries = 0; tries < 200 && (ended = waitpid(child, &waitStatus, WNOHANG)) == 0; ++tries) usleep(10000);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &waitStatus, 0);
        ADD_FAILURE() << "kelvoran did not end on Ctrl+C";
    }
    close(terminal);
    Outcome run;
    run.status = ExitStatus(waitStatus);
    const std::string leave = "\x1b[?1049l";
    size_t back = shown.rfind(leave);
    run.out = back == std::string::npos ? shown : shown.substr(back + leave.size());
    return run;
}

struct InterruptCase {
    const char* name;
    int subdirectories;
    int filesEach;
    bool reportShown;
};

// The terminal is drawn by changed cells, so a text may reach it in pieces:
// each window is known by any of a few of its texts.
const std::vector<std::string> SCAN_WINDOW_TEXTS = {"Scanning", " Directory ", "[Esc = Exit]"};
const std::vector<std::string> REPORT_TEXTS = {"Dir: ", "Directories use", "<Esc> = Exit"};

// The scan of the larger tree takes some 40 ms on the host, a few of the
// terminal's frames: its directories set the pace more than its files.
const InterruptCase INTERRUPT_CASES[] = {
    {"during_the_scan", 6000, 4, false},
    {"at_the_report", 3, 1, true},
};

// A scan that ended before the Ctrl+C was read is a run that missed its
// moment, not a fault: it is tried again a few times.
constexpr int SCAN_ATTEMPTS = 5;

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptTest, CtrlCEndsWith130AndOneLine) {
    const InterruptCase& c = GetParam();
    ScratchDirectory scratch;
    for (int at = 0; at < c.subdirectories; ++at) {
        std::string directory = scratch.path + "/D" + std::to_string(at);
        ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
        for (int file = 0; file < c.filesEach; ++file) {
            int fd = open((directory + "/F" + std::to_string(file)).c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
    }
    bool reportShown = !c.reportShown;
    for (int attempt = 0; attempt < SCAN_ATTEMPTS && reportShown != c.reportShown; ++attempt) {
        std::string shown;
        Outcome run = RunAndInterrupt(scratch.path, c.reportShown ? REPORT_TEXTS : SCAN_WINDOW_TEXTS, shown);
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(run.out, "kelvoran: interrupted\r\n");
        reportShown = ShowsAny(shown, REPORT_TEXTS);
    }
    EXPECT_EQ(reportShown, c.reportShown);
}

INSTANTIATE_TEST_SUITE_P(Terminal, InterruptTest, ::testing::ValuesIn(INTERRUPT_CASES), test_support::CaseName());

// A private tmux server: the terminal a user resizes.
struct Tmux {
    std::string command = "tmux -L kelvoran-test-" + std::to_string(getpid()) + " -f /dev/null ";
    ~Tmux() { Run("kill-server 2>/dev/null"); }
    int Run(const std::string& arguments) const { return system((command + arguments).c_str()); }
    std::string Pane() const {
        std::string text;
        FILE* pipe = popen((command + "capture-pane -p -t k").c_str(), "r");
        if (pipe == nullptr) return text;
        char buffer[4096] = {};
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
        pclose(pipe);
        return text;
    }
    bool WaitFor(const std::string& text) const {
        for (int tries = 0; tries < 200; ++tries) {
            if (Pane().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// Grown while the report is shown, then Esc: the shell's screen comes back
// with nothing of the report's rows above it.
TEST(FrontendTerminal, EscAfterAResizeLeavesTheTerminalClean) {
    if (system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory scratch;
    MakeReportTree(scratch.path, false);
    Tmux tmux;
    std::string shell = "sh -c 'echo before-kelvoran; TERM=xterm " KELVORAN_FRONTEND " " + scratch.path +
                        "; echo kelvoran-ended-$?; sleep 60'";
    ASSERT_EQ(tmux.Run("new-session -d -x 60 -y 20 -s k \"" + shell + "\""), 0);
    ASSERT_TRUE(tmux.WaitFor("Total Space on Disk:")) << tmux.Pane();
    ASSERT_EQ(tmux.Run("resize-window -t k -x 100 -y 30"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(tmux.WaitFor("Total Space on Disk:")) << tmux.Pane();
    ASSERT_EQ(tmux.Run("send-keys -t k Escape"), 0);
    ASSERT_TRUE(tmux.WaitFor("kelvoran-ended-0")) << tmux.Pane();
    std::string pane = tmux.Pane();
    EXPECT_EQ(pane.substr(0, pane.find('\n')), "before-kelvoran") << pane;
    EXPECT_EQ(pane.find("Disk:"), std::string::npos) << pane;
    EXPECT_EQ(pane.find("\xe2\x94"), std::string::npos) << pane;
}

// Enter in the report on the terminal: each subdirectory's line gives the
// bytes of the files of its whole tree and its directories as find counts
// them.
TEST(FrontendTerminal, TheListsFiguresAreFinds) {
    if (system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory scratch;
    const std::vector<std::pair<std::string, int>> files = {
        {"top.txt", 1000},       {"alpha/a.dat", 5000}, {"alpha/inner/b.dat", 3000}, {"alpha/inner/deep/c.dat", 700},
        {"beta/d.dat", 4000},    {"beta/e.dat", 4000},  {"gamma/f.dat", 12},         {"delta/x/y/z/g.dat", 1}};
    for (const auto& [path, bytes] : files) {
        std::string full = scratch.path + "/" + path;
        ASSERT_EQ(system(("mkdir -p \"$(dirname '" + full + "')\"").c_str()), 0);
        std::ofstream(full) << std::string(bytes, 'k');
    }
    ASSERT_EQ(mkdir((scratch.path + "/empty").c_str(), 0755), 0);
    Tmux tmux;
    std::string shell = "sh -c 'TERM=xterm " KELVORAN_FRONTEND " " + scratch.path + "; sleep 60'";
    ASSERT_EQ(tmux.Run("new-session -d -x 100 -y 30 -s k \"" + shell + "\""), 0);
    ASSERT_TRUE(tmux.WaitFor("Total Space on Disk:")) << tmux.Pane();
    ASSERT_EQ(tmux.Run("send-keys -t k Enter"), 0);
    ASSERT_TRUE(tmux.WaitFor("files here")) << tmux.Pane();
    std::string pane = tmux.Pane();
    ASSERT_EQ(tmux.Run("send-keys -t k Escape Escape"), 0);
    std::regex line("([A-Z]+) +([0-9,]+) +[0-9.]+% \\S+ +([0-9]+)");
    int checked = 0;
    for (const std::string& row : LinesOf(pane)) {
        std::smatch found;
        if (!std::regex_search(row, found, line)) continue;
        std::string name = found[1];
        for (char& c : name) c = static_cast<char>(tolower(c));
        std::string quoted = "'" + scratch.path + "/" + name + "'";
        std::string bytes = found[2];
        bytes.erase(std::remove(bytes.begin(), bytes.end(), ','), bytes.end());
        EXPECT_EQ(std::stoll(bytes), PipelineNumber("find " + quoted + " -type f -printf '%s\\n' | awk '{s+=$1} END {print s+0}'"))
            << row;
        EXPECT_EQ(std::stoll(found[3]), PipelineNumber("find " + quoted + " -type d | wc -l")) << row;
        ++checked;
    }
    EXPECT_EQ(checked, 5) << pane;
}

}  // namespace
