// kelvoran on a Linux terminal: the program runs on the simulated PC with a
// host directory as drive C:, the terminal as its screen and keyboard.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frontend/cp437.h"
#include "frontend/live_input.h"
#include "frontend/plain_report.h"
#include "frontend/terminal.h"
#include "lifecycle/program.h"
#include "platform/sim/sim_pc.h"

namespace {

// The work volume for the screen image: in memory, so that a run leaves
// nothing behind in the user's directory.
constexpr char WORK_DRIVE = 'T';
constexpr char WORK_DIRECTORY[] = "T:\\TEMP";

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_SCAN_FAILED = 1;
constexpr int EXIT_SIM_FAILURE = 70;

struct Options {
    std::string drivePath;
    std::string temp = WORK_DIRECTORY;
    bool tempGiven = false;
    std::vector<std::string> arguments;
    bool help = false;
    bool version = false;
    bool print = false;
    bool crossMounts = false;
};

const char USAGE[] =
    "usage: kelvoran [OPTION]... [DIR] [/? | /H | /U]\n"
    "\n"
    "Runs the disk-space pop-up on a simulated PC in this terminal. The directory\n"
    "DIR (default: the current directory) is drive C: and its current directory;\n"
    "the pop-up reports the space its files and subdirectories take: each file\n"
    "once however many hard links it has, a symbolic link by its own size, on\n"
    "DIR's own file system only (file systems mounted below it are left out).\n"
    "Keys: Esc closes the report (and stops the scan), U closes it too;\n"
    "Ctrl+C ends kelvoran at once (exit status 130).\n"
    "When standard output is not a terminal, or TERM is dumb, the report is\n"
    "printed as plain text instead (exit status 0, 1 when the scan failed).\n"
    "\n"
    "  -h, --help        show this help and end\n"
    "  --version         show the version and end\n"
    "  --drive DIR       the same as DIR\n"
    "  --print           print the report as plain text, even on a terminal\n"
    "  --cross-mounts    walk into the file systems mounted below DIR too\n"
    "  --temp DOSPATH    the TEMP variable the program sees (default T:\\TEMP, a\n"
    "                    small in-memory drive; give --temp '' to leave TEMP unset,\n"
    "                    so SCREEN.IMG is written into drive C: as on DOS)\n"
    "  /?, /H, /U        the DOS program's own switches, in any case: /? and /H\n"
    "                    print its help; /R is not available here\n";

// The DOS program's own switches; any other word is a directory, "/tmp" too.
bool IsDosSwitch(const std::string& word) {
    if (word.size() != 2 || word[0] != '/') return false;
    return strchr("?HhRrUu", word[1]) != nullptr;
}

bool TakeDirectory(Options& options, const std::string& path, std::string& error) {
    if (!options.drivePath.empty()) {
        error = "one directory at a time: " + options.drivePath + " and " + path;
        return false;
    }
    if (path.empty()) {
        error = "cannot use '': No such file or directory";
        return false;
    }
    options.drivePath = path;
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    bool optionsEnded = false;
    for (int at = 1; at < argc; ++at) {
        std::string word = argv[at];
        if (!optionsEnded && IsDosSwitch(word)) {
            options.arguments.push_back(word);
            continue;
        }
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            if (!TakeDirectory(options, word, error)) return false;
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
        } else if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (word == "--version") {
            options.version = true;
        } else if (word == "--print") {
            options.print = true;
        } else if (word == "--cross-mounts") {
            options.crossMounts = true;
        } else if (word == "--drive" || word == "--temp") {
            if (at + 1 >= argc) {
                error = word + " needs a value";
                return false;
            }
            std::string value = argv[++at];
            if (word == "--drive") {
                if (!TakeDirectory(options, value, error)) return false;
            } else {
                options.temp = value;
                options.tempGiven = true;
            }
        } else {
            error = "unknown option " + word;
            return false;
        }
    }
    return true;
}

// The directory given as drive C:, checked the way a Linux tool checks it:
// false with the line to print when it cannot be used.
bool CheckDriveDirectory(const std::string& path, std::string& error) {
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        error = "cannot use " + path + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = path + " is not a directory";
        return false;
    }
    if (access(path.c_str(), R_OK | X_OK) != 0) {
        error = "cannot read directory " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

std::string CommandTail(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& word : arguments) tail += " " + word;
    return tail;
}

// Blanks around the switch do not count, as on DOS.
bool AsksForResidentMode(const std::string& tail) {
    size_t start = tail.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    std::string rest = tail.substr(start, tail.find_last_not_of(' ') + 1 - start);
    return rest == "/R" || rest == "/r";
}

// A command line with a switch (the help, /U, a refusal) is answered in lines
// on the program's standard output, without a pop-up.
bool AnsweredInLines(const std::string& tail) { return tail.find('/') != std::string::npos; }

// The program's standard output, its CR LF line ends as a Linux tool's.
void PrintStandardOutput() {
    std::string text = SimStandardOutput();
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    fputs(text.c_str(), stdout);
}

// The program deletes a plain C:\KELVORAN.TMP at its end as a leftover of its
// own; with a host directory as C: that would be a file of the user's.
bool HoldsSwapFileName(const std::string& directory) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return false;
    bool found = false;
    while (struct dirent* entry = readdir(listing)) {
        if (strcasecmp(entry->d_name, "KELVORAN.TMP") == 0) found = true;
    }
    closedir(listing);
    return found;
}

std::string CurrentHostDirectory() {
    std::vector<char> buffer(4096);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return ".";
    return buffer.data();
}

void BuildPc(const Options& options, const std::string& drivePath, const std::string& tail) {
    SimReset();
    SimMountHostDirectory('C', drivePath);
    SimWalkHostMounts(options.crossMounts);
    SimSetDefaultDrive('C');
    SimSetCurrentDirectory("C:\\");
    SimGeometry small;
    small.sectorsPerCluster = 1;
    small.totalClusters = 2048;
    small.freeClusters = 2040;
    SimAddVolume(WORK_DRIVE, small);
    SimAddDirectory(WORK_DIRECTORY);
    if (options.temp.empty()) {
        SimSetEnvironment({});
    } else {
        SimSetEnvironment({"TEMP=" + options.temp});
    }
    SimSetCommandTail(tail);
    SimRedirectStandardOutput();
}

// What the program left on its screen: the screen of a run that ended in an
// error.
void PrintScreenText(FILE* to) {
    std::vector<std::string> rows;
    for (int row = 1; row <= SimScreenRows(); ++row) {
        std::string line;
        for (int column = 1; column <= SimScreenColumns(); ++column) AppendCp437AsUtf8(line, SimCellChar(row, column));
        size_t end = line.find_last_not_of(' ');
        rows.push_back(end == std::string::npos ? std::string() : line.substr(0, end + 1));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    for (const std::string& row : rows) fprintf(to, "%s\n", row.c_str());
}

// The report goes out as plain text where no terminal would show it, or
// one that cannot draw it.
bool PrintsPlainText(const Options& options) {
    const char* term = getenv("TERM");
    return options.print || !isatty(STDOUT_FILENO) || (term != nullptr && strcmp(term, "dumb") == 0);
}

// Why a run ended without its report, with the program's screen.
int ReportFailedRun(const SimRunResult& result, int status) {
    if (result.end == SimEnd::Aborted) {
        fprintf(stderr, "kelvoran: the program was aborted after a critical error\n");
        if (status == 0) status = 1;
    } else if (result.end == SimEnd::Resident) {
        fprintf(stderr, "kelvoran: the program went resident, which this host cannot keep\n");
    }
    if (status != 0) {
        fprintf(stderr, "kelvoran: the program ended with code %d; its screen:\n", status);
        PrintScreenText(stderr);
    }
    return status;
}

// Ctrl+C ends the run as on the terminal: one line, then the signal's own
// end, which the shell shows as 130.
void InterruptPlainRun(int signalNumber) {
    static const char LINE[] = "kelvoran: interrupted\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, LINE, sizeof LINE - 1);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

int RunPlain() {
    // A run the shell started with Ctrl+C ignored (in the background) keeps it so.
    if (signal(SIGINT, InterruptPlainRun) == SIG_IGN) signal(SIGINT, SIG_IGN);
    StartPlainReport();
    SimRunResult result = SimRun([] { RunProgram(); });
    StopPlainReport();
    PrintStandardOutput();
    const std::vector<std::string>& lines = PlainReportLines();
    if (result.end != SimEnd::Aborted && result.exitCode == 0 && !lines.empty()) {
        for (const std::string& line : lines) printf("%s\n", line.c_str());
        return 0;
    }
    if (lines.empty() && result.end != SimEnd::Aborted && result.exitCode == 0)
        fprintf(stderr, "kelvoran: the program ended without its report\n");
    ReportFailedRun(result, result.exitCode);
    return EXIT_SCAN_FAILED;
}

int Run(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        fprintf(stderr, "kelvoran: %s\nTry 'kelvoran --help'.\n", error.c_str());
        return EXIT_USAGE;
    }
    if (options.help) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (options.version) {
        printf("kelvoran %s\n", KELVORAN_VERSION);
        return 0;
    }
    if (!options.drivePath.empty() && !CheckDriveDirectory(options.drivePath, error)) {
        fprintf(stderr, "kelvoran: %s\n", error.c_str());
        return EXIT_USAGE;
    }

    std::string drivePath = options.drivePath.empty() ? CurrentHostDirectory() : options.drivePath;
    if (HoldsSwapFileName(drivePath)) {
        fprintf(stderr, "kelvoran: %s holds a file KELVORAN.TMP, which the program would delete as its own "
                        "leftover swap file\n", drivePath.c_str());
        return EXIT_USAGE;
    }

    std::string tail = CommandTail(options.arguments);
    if (AsksForResidentMode(tail)) {
        fprintf(stderr, "kelvoran: the resident mode (/R) is not available on this host; "
                        "running one pop-up in the foreground.\n");
        tail.clear();
    }

    SimRunResult result;
    try {
        BuildPc(options, drivePath, tail);
        // Such a run reads no key: it goes without taking over the terminal.
        if (AnsweredInLines(tail)) {
            result = SimRun([] { RunProgram(); });
            PrintStandardOutput();
            return result.exitCode;
        }
        if (PrintsPlainText(options)) return RunPlain();
        if (!EnterTerminal(error)) {
            fprintf(stderr, "kelvoran: %s\n", error.c_str());
            return EXIT_USAGE;
        }
        StartLiveInput();
        result = SimRun([] { RunProgram(); });
        StopLiveInput();
        LeaveTerminal();
        PrintStandardOutput();
    } catch (const FrontendStop& stop) {
        StopLiveInput();
        LeaveTerminal();
        fprintf(stderr, "kelvoran: %s\n", stop.why.c_str());
        return stop.exitStatus;
    } catch (const SimFailure& failure) {
        StopLiveInput();
        LeaveTerminal();
        fprintf(stderr, "kelvoran: the simulated PC cannot go on: %s\n", failure.what());
        return EXIT_SIM_FAILURE;
    } catch (const std::exception& failure) {
        StopLiveInput();
        LeaveTerminal();
        fprintf(stderr, "kelvoran: %s\n", failure.what());
        return EXIT_SIM_FAILURE;
    }
    return ReportFailedRun(result, result.exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    int status = Run(argc, argv);
    // What the run built goes with the process instead of piece by piece:
    // the listings of a large tree, the read-ahead's threads (after /usr,
    // 3% of the program's own thread).
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}
