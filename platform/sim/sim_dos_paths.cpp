// Path names of the simulated DOS. Asked for a path's long form, a host
// volume answers as a redirector does for its drives: with the true path,
// which is the host's own (/home/user/src); with CH = 80h, or on an
// in-memory drive, it is the drive's path by its long names, and an
// in-memory drive has none but the 8.3 ones.
#include "platform/sim/sim_dos_paths.h"

#include <string.h>

#include <algorithm>

#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_host_volume.h"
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

void LongPathName(MachineRegisters& regs) {
    if (static_cast<uint8_t>(regs.cx) != DOS_LONG_FORM) return Fail(regs, 1);
    DosPath p;
    if (ParsePathAt(regs.ds, regs.si, p, false) != 0) return Fail(regs, 3);
    Volume& v = *p.volume;
    Components all = p.dir;
    if (!p.name.empty()) all.push_back(p.name);
    std::string hostPath;
    if (v.host) {
        hostPath = HostVolumePath(v, all);
        DirEntry file;
        if (hostPath.empty() && !p.name.empty() && VolumeLookup(v, p.dir, p.name, file) == 0)
            hostPath = HostVolumePath(v, p.dir) + "/" + file.hostName;
        if (hostPath.empty()) return Fail(regs, 3);
        // Below the host's root its paths start with "//".
        if (hostPath.compare(0, 2, "//") == 0) hostPath.erase(0, 1);
    } else if (VolumeIsDirectory(v, all) != 0) {
        DirEntry file;
        if (p.name.empty() || VolumeLookup(v, p.dir, p.name, file) != 0) return Fail(regs, 3);
    }
    std::string answer;
    if (v.host && !(regs.cx & 0x8000)) {
        answer = hostPath;
    } else if (v.host) {
        std::string below = hostPath.substr(std::min(hostPath.size(), v.hostRoot.size() + (v.hostRoot == "/" ? 0 : 1)));
        std::replace(below.begin(), below.end(), '/', '\\');
        answer = std::string(1, v.letter) + ":\\" + below;
    } else {
        answer = std::string(1, v.letter) + ":\\";
        for (size_t i = 0; i < all.size(); ++i) answer += (i ? "\\" : "") + all[i];
    }
    if (answer.size() >= LONG_PATH_BYTES) return Fail(regs, 3);
    WriteBlock(regs.es, regs.di, answer.c_str(), answer.size() + 1);
    Succeed(regs);
}

}  // namespace sim
