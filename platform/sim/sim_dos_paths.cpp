// Path names of the simulated DOS.
#include "platform/sim/sim_dos_paths.h"

#include <string.h>

#include <algorithm>

#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_memory.h"

namespace sim {

namespace {

bool HasWildChar(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '*' || text[i] == '?') return true;
    return false;
}

bool HasForbiddenChar(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        switch (text[i]) {
        case '"': case '+': case ',': case ';': case '=': case '[': case ']': case '|': case '<': case '>':
            return true;
        default: break;
        }
    }
    return false;
}

// A path component as DOS keeps it: "NAME.EXT", cut to 8.3, trailing blanks
// of the name dropped. `text` is upper case already and neither "." nor "..".
void CanonicalPart(const char* text, size_t length, std::string& out) {
    const char* dot = static_cast<const char*>(memchr(text, '.', length));
    size_t baseLength = dot ? static_cast<size_t>(dot - text) : length;
    const char* ext = dot ? dot + 1 : text + length;
    size_t extLength = dot ? length - baseLength - 1 : 0;
    if (const char* dot2 = static_cast<const char*>(memchr(ext, '.', extLength)))
        extLength = static_cast<size_t>(dot2 - ext);
    while (baseLength > 0 && text[baseLength - 1] == ' ') --baseLength;
    out.assign(text, std::min<size_t>(baseLength, 8));
    if (extLength > 0) {
        out += '.';
        out.append(ext, std::min<size_t>(extLength, 3));
    }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool HasWild(const std::string& s) { return HasWildChar(s.data(), s.size()); }

int ParsePath(const char* raw, size_t rawLength, DosPath& out, bool wildLast) {
    char path[DOS_PATH_BYTES];
    size_t length = std::min(rawLength, sizeof path);
    for (size_t i = 0; i < length; ++i) {
        char c = raw[i];
        path[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    char drive = dos.defaultDrive;
    size_t at = 0;
    if (length >= 2 && path[1] == ':') {
        drive = path[0];
        at = 2;
    }
    out.volume = FindVolume(drive);
    if (!out.volume) return 3;
    Components& parts = out.dir;
    parts.clear();
    parts.reserve(8);
    if (at == length || !IsSeparator(path[at])) parts.assign(out.volume->cwd.begin(), out.volume->cwd.end());
    bool lastIsName = at < length && !IsSeparator(path[length - 1]);
    while (at < length) {
        while (at < length && IsSeparator(path[at])) ++at;
        if (at == length) break;
        size_t start = at;
        while (at < length && !IsSeparator(path[at])) ++at;
        const char* p = path + start;
        size_t n = at - start;
        bool last = at == length && lastIsName;
        if (n == 1 && p[0] == '.') continue;
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            if (parts.empty()) return 3;
            parts.pop_back();
            continue;
        }
        if (HasWildChar(p, n) && !(last && wildLast)) return 3;
        if (HasForbiddenChar(p, n)) return last ? 2 : 3;
        if (last) {
            CanonicalPart(p, n, out.name);
        } else {
            parts.emplace_back();
            CanonicalPart(p, n, parts.back());
        }
    }
    return 0;
}

int ParsePathAt(uint16_t segment, uint16_t offset, DosPath& out, bool wildLast) {
    char text[DOS_PATH_BYTES];
    size_t length = ReadAscizInto(segment, offset, text, sizeof text);
    return ParsePath(text, length, out, wildLast);
}

}  // namespace sim
