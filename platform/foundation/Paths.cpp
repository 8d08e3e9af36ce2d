#include "foundation/Paths.h"

#include <fcntl.h>
#include <pwd.h>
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

std::mutex gAfterWriteMutex;
std::function<void(const std::filesystem::path&)> gAfterWrite;

void afterFileWritten(const std::filesystem::path& file) {
    std::function<void(const std::filesystem::path&)> hook;
    {
        std::lock_guard lock(gAfterWriteMutex);
        hook = gAfterWrite;
    }
    if (hook) hook(file);
}

// The names writeFileAtomically and keepPreviousFile give what they make
// beside a file before it takes the file's place.
std::string temporaryPrefixOf(const std::filesystem::path& path) { return "." + path.filename().string() + ".tmp-"; }
std::filesystem::path copyLinkOf(const std::filesystem::path& previous) {
    return previous.parent_path() / ("." + previous.filename().string() + ".link");
}
std::optional<std::filesystem::path> gHome;

// The home the password database names for the user, when it is a folder
// the user owns (an account whose entry names "/" or a folder that does not
// exist has none to give).
std::optional<std::filesystem::path> passwordDatabaseHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
    struct stat st {};
    if (::stat(found->pw_dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

// A home in a place other users share (the temporary folder) is the user's
// only when nobody else can have put anything into it: no folder another
// user made or a link to one, none open to others' writes, nothing inside
// that another user owns (a file made ready there beforehand would take in
// the listening history for its owner to read). Symbolic links are not
// followed. Empty when it is the user's own; else why not.
std::string whyNotOwnFolder(const std::filesystem::path& folder) {
    const uid_t me = ::geteuid();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != me) return "another user (" + std::to_string(st.st_uid) + ") owns it";
    if ((st.st_mode & 022) != 0) return "other users may write into it";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat inside {};
        if (::lstat(it->path().c_str(), &inside) != 0) continue;
        if (inside.st_uid != me)
            return terminalQuoted(it->path().string()) + " in it belongs to another user (" +
                   std::to_string(inside.st_uid) + ")";
    }
    if (ec) return "its contents cannot be read: " + ec.message();
    return {};
}

// No home at all (a bare service account): "vantuo-<uid>" in the temporary
// folder, which other users can write to. Anyone may make that name first,
// so it is taken only when it is the user's own; otherwise the run gets a
// fresh private folder beside it: a stranger's folder could not stop the
// program, and nothing is written where another user can read it.
std::filesystem::path sharedPlaceHome() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    const auto wanted = base / ("vantuo-" + std::to_string(::getuid()));
    if (::mkdir(wanted.c_str(), 0700) != 0 && errno != EEXIST)
        Log::error("Paths", "cannot create " + terminalQuoted(wanted.string()) + ": " + std::strerror(errno));
    const std::string why = whyNotOwnFolder(wanted);
    if (why.empty()) return wanted;
    std::string pattern = (base / ("vantuo-" + std::to_string(::getuid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        Log::error("Paths", "the home " + terminalQuoted(wanted.string()) + " is not this user's own (" + why +
                                "), and no private one can be made: " + std::strerror(errno) +
                                ". Set VANTUO_HOME to a folder of your own.");
        // A place no one can make: every save fails and says so, and none
        // lands in a folder someone else made.
        return "/dev/null/vantuo";
    }
    Log::warning("Paths", "the home " + terminalQuoted(wanted.string()) + " is not this user's own (" + why +
                              "); this run uses the new private folder " + terminalQuoted(pattern) +
                              ", and the next will not find what it keeps. Set VANTUO_HOME to keep a home.");
    return pattern;
}

std::filesystem::path homeFromEnvironment() {
    if (const char* h = std::getenv("VANTUO_HOME"); h && *h) return std::filesystem::path(h);
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && x[0] == '/')
        return std::filesystem::path(x) / "vantuo";
    if (const char* u = std::getenv("HOME"); u && *u) return std::filesystem::path(u) / ".local/share/vantuo";
    if (auto own = passwordDatabaseHome()) return *own / ".local/share/vantuo";
    return sharedPlaceHome();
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
    afterFileWritten(path);
    return true;
}

void setAfterFileWrittenForTesting(std::function<void(const std::filesystem::path& file)> hook) {
    std::lock_guard lock(gAfterWriteMutex);
    gAfterWrite = std::move(hook);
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

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view suffix,
                                               std::string_view category, std::string_view what) {
    std::error_code ec;
    std::filesystem::path aside = besideFile(path, suffix);
    for (int n = 2;
         n < 100 && std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found; ++n)
        aside = besideFile(path, std::string(suffix) + "-" + std::to_string(n));
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        Log::error(category, terminalQuoted(path.string()) + " is " + std::string(what) +
                                 " and cannot be moved aside: " + ec.message());
        return std::nullopt;
    }
    Log::warning(category, terminalQuoted(path.string()) + " was " + std::string(what) + "; moved aside as " +
                               terminalQuoted(aside.string()));
    return aside;
}

std::optional<std::filesystem::path> moveFolderOutOfFilesPlace(const std::filesystem::path& file,
                                                               std::string_view category) {
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::directory) return std::nullopt;
    return moveAside(file, ".not-a-file", category, "a folder, not a file");
}

std::optional<std::filesystem::path> moveNonFolderOutOfFoldersPlace(const std::filesystem::path& folder,
                                                                    std::string_view category) {
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(folder, ec).type();
    if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::directory)
        return std::nullopt;
    return moveAside(folder, ".not-a-folder", category, "not a folder");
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
