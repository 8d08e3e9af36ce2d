#include "foundation/Log.h"
#include "foundation/LogWatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <strings.h>
#include <string>

#include "foundation/TerminalText.h"

namespace ns::Log {

namespace {

std::mutex gMutex;
Sink gSink;
Watch gWatch;
// One line at a time, whoever writes it (a sink may write a line in several
// pieces). Recursive: a sink may log.
std::recursive_mutex gLineMutex;

const char* levelName(Level l) {
    switch (l) {
        case Level::Debug: return "debug";
        case Level::Info: return "info";
        case Level::Warning: return "warning";
        case Level::Error: return "error";
    }
    return "?";
}

// VANTUO_LOG: unset, empty or "0" is silent; a level name sets the lowest
// level written; any other value writes everything.
std::optional<Level> threshold() {
    const char* v = std::getenv("VANTUO_LOG");
    if (!v || !*v || std::strcmp(v, "0") == 0) return std::nullopt;
    for (Level l : {Level::Debug, Level::Info, Level::Warning, Level::Error})
        if (strcasecmp(v, levelName(l)) == 0) return l;
    return Level::Debug;
}

// One record per line: line breaks and other control characters in a
// message cannot forge further lines.
std::string escaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else if (u == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            // A C1 control in UTF-8 (CSI among them).
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(s[++i]));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void write(Level level, std::string_view category, std::string_view message) {
    Sink sink;
    Watch watch;
    {
        std::lock_guard lock(gMutex);
        sink = gSink;
        watch = gWatch;
    }
    if (watch) watch(level, category, message);
    if (sink) {
        std::lock_guard line(gLineMutex);
        sink(level, category, message);
        return;
    }
    auto min = threshold();
    if (!min || level < *min) return;
    const std::string line =
        terminalLine("[" + std::string(levelName(level)) + "] " + escaped(category) + ": " + escaped(message)) + "\n";
    std::lock_guard lock(gLineMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

Sink setSink(Sink sink) {
    std::lock_guard lock(gMutex);
    std::swap(gSink, sink);
    return sink;
}

Watch setWatch(Watch watch) {
    std::lock_guard lock(gMutex);
    std::swap(gWatch, watch);
    return watch;
}

}  // namespace ns::Log
