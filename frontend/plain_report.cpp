#include "frontend/plain_report.h"

#include <stdint.h>

#include <algorithm>

#include "frontend/cp437.h"
#include "platform/sim/sim_pc.h"

namespace {

constexpr char TOTAL_LABEL[] = "Total Space on Disk:";
constexpr unsigned char TOP_LEFT = 0xD5;
constexpr unsigned char TOP_RIGHT = 0xB8;
constexpr unsigned char BOTTOM_LEFT = 0xD4;
constexpr unsigned char SEPARATOR_LEFT = 0xC3;
// A program waiting for a key polls without calling DOS in between.
constexpr int QUIET_POLLS_OF_A_WAIT = 2;
// A wait that shows no report all this while is answered all the same, so
// that an unforeseen question cannot hold the run for ever.
constexpr int QUIET_POLLS_BEFORE_GIVING_UP = 100000;

bool IsRule(unsigned char c) { return c == 0xC4 || c == 0xCD || c == ' '; }

std::string Utf8(const std::string& cp437) {
    std::string out;
    for (unsigned char c : cp437) AppendCp437AsUtf8(out, c);
    return out;
}

std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return std::string();
    return text.substr(start, text.find_last_not_of(' ') + 1 - start);
}

struct PlainRun {
    std::vector<std::string> lines;
    long long lastDosCalls = -1;
    int quietPolls = 0;
    bool answered = false;
};

PlainRun plain;

void ServeIdlePoll() {
    long long dosCalls = SimDosCallTotal();
    plain.quietPolls = dosCalls == plain.lastDosCalls ? plain.quietPolls + 1 : 0;
    plain.lastDosCalls = dosCalls;
    if (plain.answered || plain.quietPolls < QUIET_POLLS_OF_A_WAIT) return;
    plain.lines = ReportLines(SimScreenText());
    if (plain.lines.empty() && plain.quietPolls < QUIET_POLLS_BEFORE_GIVING_UP) return;
    plain.answered = true;
    SimPressKey(sim_scan::ESC);
}

}  // namespace

std::vector<std::string> ReportLines(const std::vector<std::string>& rows) {
    size_t total = 0;
    while (total < rows.size() && rows[total].find(TOTAL_LABEL) == std::string::npos) ++total;
    if (total == rows.size()) return {};
    size_t top = total;
    while (top > 0 && rows[top].find(static_cast<char>(TOP_LEFT)) == std::string::npos) --top;
    size_t left = rows[top].find(static_cast<char>(TOP_LEFT));
    size_t right = left == std::string::npos ? left : rows[top].find(static_cast<char>(TOP_RIGHT), left);
    if (right == std::string::npos) return {};
    auto at = [&](size_t row) { return static_cast<unsigned char>(rows[row].size() > left ? rows[row][left] : 0); };
    size_t bottom = total;
    while (bottom < rows.size() && at(bottom) != BOTTOM_LEFT) ++bottom;
    // The key hint is the window's last part, below its last separator.
    size_t end = bottom;
    for (size_t row = total; row < bottom; ++row)
        if (at(row) == SEPARATOR_LEFT) end = row;
    std::string title = rows[top].substr(left + 1, right - left - 1);
    for (char& c : title)
        if (IsRule(static_cast<unsigned char>(c))) c = ' ';
    std::vector<std::string> figures;
    size_t indent = std::string::npos;
    for (size_t row = top + 1; row < end; ++row) {
        std::string inner = rows[row].substr(left + 1, right - left - 1);
        bool rule = true;
        for (unsigned char c : inner) rule = rule && IsRule(c);
        if (rule) continue;
        inner.erase(inner.find_last_not_of(' ') + 1);
        indent = std::min(indent, inner.find_first_not_of(' '));
        figures.push_back(inner);
    }
    std::vector<std::string> lines;
    if (!Trimmed(title).empty()) lines.push_back(Utf8(Trimmed(title)));
    for (const std::string& figure : figures) lines.push_back(Utf8(figure.substr(indent)));
    return lines;
}

void StartPlainReport() {
    plain = PlainRun();
    SimSetIdleHook(ServeIdlePoll);
}

void StopPlainReport() { SimSetIdleHook(nullptr); }

const std::vector<std::string>& PlainReportLines() { return plain.lines; }
