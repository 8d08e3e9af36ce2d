#include "foundation/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/Log.h"
#include "foundation/TerminalText.h"

namespace ns {

namespace {

std::mutex gHomeMutex;

// The names writeFileAtomically and keepPreviousFile give what they make
// beside a file before it takes the file's place.
std::string temporaryPrefixOf(const std::filesystem::path& path) { return "." + path.filename().string() + ".tmp-"; }
std::filesystem::path copyLinkOf(const std::filesystem::path& previous) {
    return previous.parent_path() / ("." + previous.filename().string() + ".link");
}
std::optional<std::filesystem::path> gHome;

std::filesystem::path homeFromEnvironment() {
    if (const char* h = std::getenv("VANTUO_HOME"); h && *h) return std::filesystem::path(h);
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && x[0] == '/')
        return std::filesystem::path(x) / "vantuo";
    if (const char* u = std::getenv("HOME"); u && *u) return std::filesystem::path(u) / ".local/share/vantuo";
    // No home at all (a bare service account): a private folder in /tmp.
    return std::filesystem::temp_directory_path() / ("vantuo-" + std::to_string(::getuid()));
}

std::filesystem::path ensure(std::filesystem::path p) {
    std::error_code ec;
    createPrivateDirectories(p, ec);
    if (ec) Log::error("Paths", "cannot create " + terminalQuoted(p.string()) + ": " + ec.message());
    return p;
}

// Takes group and other permissions off everything under the home that this
// user owns; symbolic links are not followed. A home made by an older
// version, or under a loose umask, holds the listening history and
// favourites for every user of the machine to read.
void makePrivate(const std::filesystem::path& home) {
    auto strip = [](const std::filesystem::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return;
        if ((st.st_mode & 077) == 0) return;
        if (::chmod(path.c_str(), st.st_mode & 07700) != 0)
            Log::warning("Paths", "cannot make " + terminalQuoted(path.string()) + " private: " + std::strerror(errno));
    };
    std::error_code ec;
    if (!std::filesystem::is_directory(home, ec)) return;
    strip(home);
    for (auto it = std::filesystem::recursive_directory_iterator(
             home, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        strip(it->path());
    }
}

// Links the file about to be replaced as `previous` (through a fixed
// temporary name, since link() does not replace). Best effort: without it the
// write still goes on, only the fallback copy is older.
void keepPreviousFile(const std::filesystem::path& path, const std::filesystem::path& previous) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const auto link = copyLinkOf(previous);
    ::unlink(link.c_str());
    if (::link(path.c_str(), link.c_str()) != 0 || ::rename(link.c_str(), previous.c_str()) != 0) {
        Log::warning("Paths", "cannot keep the previous " + terminalQuoted(path.filename().string()) + ": " +
                                     std::strerror(errno));
        ::unlink(link.c_str());
    }
}

}  // namespace

namespace Paths {

std::filesystem::path home() {
    std::filesystem::path h;
    bool first = false;
    {
        std::lock_guard lock(gHomeMutex);
        if (!gHome) {
            gHome = homeFromEnvironment();
            first = true;
        }
        h = *gHome;
    }
    if (first) makePrivate(h);
    return ensure(h);
}

std::filesystem::path documents() { return ensure(home() / "Documents"); }
std::filesystem::path caches() { return ensure(home() / "Library" / "Caches"); }
std::filesystem::path preferences() { return ensure(home() / "Library" / "Preferences"); }
std::filesystem::path applicationSupport() { return ensure(home() / "Library" / "Application Support"); }
std::filesystem::path temporary() { return ensure(home() / "tmp"); }

void reset() {
    std::lock_guard lock(gHomeMutex);
    gHome.reset();
}

}  // namespace Paths

void createPrivateDirectories(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    if (path.empty() || std::filesystem::is_directory(path, ec)) return;
    ec.clear();
    const auto parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        createPrivateDirectories(parent, ec);
        if (ec) return;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        ec = std::error_code(errno, std::generic_category());
        return;
    }
    if (!std::filesystem::is_directory(path, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
}

bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned mode,
                         const std::filesystem::path& previous) {
    auto dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string pattern = (dir / (temporaryPrefixOf(path) + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        Log::error("Paths", "cannot create a temporary file for " + terminalQuoted(path.string()) + ": " +
                               std::strerror(errno));
        return false;
    }
    bool ok = true;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ok = ok && ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && !previous.empty()) keepPreviousFile(path, previous);
    if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false;
    if (!ok) {
        Log::error("Paths", "cannot write " + terminalQuoted(path.string()) + ": " + std::strerror(errno));
        ::unlink(name.data());
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

void removeUnfinishedWrites(const std::filesystem::path& path, const std::filesystem::path& previous) {
    std::vector<std::string> prefixes{temporaryPrefixOf(path)};
    if (!previous.empty()) prefixes.push_back(temporaryPrefixOf(previous));
    std::vector<std::filesystem::path> doomed;
    if (!previous.empty()) doomed.push_back(copyLinkOf(previous));
    auto dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        for (const auto& prefix : prefixes)
            if (name.size() == prefix.size() + 6 && name.rfind(prefix, 0) == 0) doomed.push_back(entry.path());
    }
    for (const auto& file : doomed)
        if (::unlink(file.c_str()) != 0 && errno != ENOENT)
            Log::error("Paths", "cannot remove " + terminalQuoted(file.string()) + ": " + std::strerror(errno));
}

const char* describe(FileRead outcome) {
    switch (outcome) {
        case FileRead::Read: return "was read";
        case FileRead::Missing: return "is missing";
        case FileRead::NotAFile: return "is not a file";
        case FileRead::NotPermitted: return "may not be read";
        case FileRead::TooLarge: return "is too large";
        case FileRead::Failed: break;
    }
    return "cannot be read";
}

namespace {

std::optional<std::string> readPlainFile(const std::filesystem::path& path, std::size_t maxBytes, int flags,
                                         FileRead* outcome) {
    FileRead ignored;
    FileRead& met = outcome ? *outcome : ignored;
    // Without waiting: a pipe opens at once (and is refused below) instead
    // of holding the reader until something writes into it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags);
    if (fd < 0) {
        const int error = errno;
        struct stat in {};
        if (error == ENOENT) met = ::lstat(path.c_str(), &in) == 0 ? FileRead::NotAFile : FileRead::Missing;
        else if (error == ELOOP || error == ENXIO || error == EISDIR || error == ENODEV) met = FileRead::NotAFile;
        else if (error == EACCES || error == EPERM) met = FileRead::NotPermitted;
        else met = FileRead::Failed;
        // A folder the file cannot be opened in but which holds a link or a
        // special file there: what is there says more than the error.
        if (met == FileRead::NotPermitted && ::lstat(path.c_str(), &in) == 0 && !S_ISREG(in.st_mode))
            met = FileRead::NotAFile;
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) met = FileRead::Failed;
    else if (!S_ISREG(st.st_mode)) met = FileRead::NotAFile;
    else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) met = FileRead::TooLarge;
    else met = FileRead::Read;
    if (met != FileRead::Read) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            met = FileRead::Failed;
            return std::nullopt;
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {  // grew while reading
            ::close(fd);
            met = FileRead::TooLarge;
            return std::nullopt;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    met = FileRead::Read;
    return out;
}

}  // namespace

std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes, FileRead* outcome) {
    return readPlainFile(path, maxBytes, 0, outcome);
}

std::optional<std::string> readHomeFile(const std::filesystem::path& path, std::size_t maxBytes, FileRead* outcome) {
    return readPlainFile(path, maxBytes, O_NOFOLLOW, outcome);
}

std::filesystem::path besideFile(const std::filesystem::path& file, std::string_view suffix) {
    return file.parent_path() / (file.filename().string() + std::string(suffix));
}

bool leaveNotice(const std::filesystem::path& notice, const std::string& text) {
    return writeFileAtomically(notice, text + "\n");
}

std::optional<std::string> noticeLeft(const std::filesystem::path& notice) {
    constexpr std::size_t kNoticeBytes = 4096;
    auto text = readHomeFile(notice, kNoticeBytes);
    if (!text) return std::nullopt;
    return text->substr(0, text->find('\n'));
}

void removeNotice(const std::filesystem::path& notice) {
    if (::unlink(notice.c_str()) != 0 && errno != ENOENT)
        Log::error("Paths", "cannot remove the notice " + terminalQuoted(notice.string()) + ": " + std::strerror(errno));
}

}  // namespace ns
