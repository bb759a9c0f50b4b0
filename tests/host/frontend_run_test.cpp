// The built kelvoran as a user runs it: its options from a shell, and Ctrl+C
// typed on the terminal during the scan and at the report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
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

// Standard output and error as pipes, no terminal.
Outcome RunWithPipes(std::vector<std::string> arguments) {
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
    {"dash_h", {"-h"}, 0, "usage: kelvoran [-h|--help] [--version]", ""},
    {"help", {"--help"}, 0, "usage: kelvoran [-h|--help] [--version]", ""},
    {"help_after_a_dos_argument", {"/X", "--help"}, 0, "usage: kelvoran", ""},
    {"version", {"--version"}, 0, "kelvoran " KELVORAN_VERSION "\n", ""},
    // The DOS program's help, without a terminal.
    {"dos_help", {"/?"}, 0, "KELVORAN: a disk-space pop-up for DOS.", ""},
    {"dos_help_lower_case", {"/h"}, 0, "KELVORAN: a disk-space pop-up for DOS.", ""},
    {"drive_naming_a_file", {"--drive", "@FILE"}, 2, "", "kelvoran: @FILE is not a directory\n"},
    {"drive_naming_nothing", {"--drive", "@MISSING"}, 2, "",
     "kelvoran: cannot use @MISSING: No such file or directory\n"},
    {"drive_without_a_value", {"--drive"}, 2, "", "kelvoran: --drive needs a value\n"},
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
    if (c.status == 0) {
        EXPECT_EQ(run.err, "");
    } else {
        // The error line, then the usage.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), Substitute(c.err, scratch.path)) << run.err;
        EXPECT_EQ(run.out, "");
    }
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

TEST(FrontendOptions, UnknownOptionIsNamedWithTheUsage) {
    Outcome run = RunWithPipes({"--bogus"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "kelvoran: unknown option --bogus\n");
    EXPECT_NE(run.err.find("usage: kelvoran"), std::string::npos);
}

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

// The scan of the larger tree takes some 25 ms on the host.
const InterruptCase INTERRUPT_CASES[] = {
    {"during_the_scan", 1500, 20, false},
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

}  // namespace
