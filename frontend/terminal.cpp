#include "frontend/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Shared with the signal handlers, hence plain and fixed.
struct TerminalRecord {
    struct termios saved = {};
    volatile sig_atomic_t active = 0;
    volatile sig_atomic_t resized = 0;
};

TerminalRecord terminal;

constexpr char ENTER_SEQUENCE[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J\x1b[H";
// The alternate screen is cleared with the cursor at its top before it is
// left: a terminal resized meanwhile (tmux) cuts it back to the old size
// by pushing the rows above the cursor into the history, which the user's
// screen, grown again, would then show above the prompt.
constexpr char LEAVE_SEQUENCE[] = "\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[?25h\x1b[?1049l";

constexpr int FATAL_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void WriteAll(const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

// Only async-signal-safe calls: the terminal is put back, then the signal
// takes its default course so the exit status tells what happened.
void RestoreAndResignal(int signalNumber) {
    if (terminal.active) {
        terminal.active = 0;
        // CAN first: the signal may have cut an escape sequence short.
        WriteAll("\x18", 1);
        WriteAll(LEAVE_SEQUENCE, sizeof(LEAVE_SEQUENCE) - 1);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal.saved);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void NoteResize(int) { terminal.resized = 1; }

void InstallSignalHandlers() {
    for (int signalNumber : FATAL_SIGNALS) {
        struct sigaction action = {};
        action.sa_handler = RestoreAndResignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signalNumber, &action, nullptr);
    }
    struct sigaction resize = {};
    resize.sa_handler = NoteResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
}

}  // namespace

bool EnterTerminal(std::string& why) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        why = "standard input and output must be a terminal";
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &terminal.saved) != 0) {
        why = std::string("cannot read the terminal settings: ") + strerror(errno);
        return false;
    }
    struct termios raw = terminal.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    InstallSignalHandlers();
    atexit(LeaveTerminal);
    terminal.active = 1;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
        terminal.active = 0;
        why = std::string("cannot switch the terminal to raw mode: ") + strerror(errno);
        return false;
    }
    WriteAll(ENTER_SEQUENCE, sizeof(ENTER_SEQUENCE) - 1);
    return true;
}

void LeaveTerminal() {
    if (!terminal.active) return;
    terminal.active = 0;
    WriteAll(LEAVE_SEQUENCE, sizeof(LEAVE_SEQUENCE) - 1);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal.saved);
}

void WriteTerminal(const std::string& bytes) { WriteAll(bytes.data(), bytes.size()); }

bool ReadTerminal(std::string& into, int timeoutMs) {
    struct pollfd input = {};
    input.fd = STDIN_FILENO;
    input.events = POLLIN;
    int ready = poll(&input, 1, timeoutMs);
    if (ready <= 0) return true;
    if ((input.revents & POLLIN) == 0) return (input.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
    char buffer[256] = {};
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    return false;
}

TerminalSize QueryTerminalSize() {
    TerminalSize size;
    struct winsize window = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
        size.rows = window.ws_row;
        size.columns = window.ws_col;
    }
    return size;
}

bool TakeTerminalResized() {
    if (!terminal.resized) return false;
    terminal.resized = 0;
    return true;
}
