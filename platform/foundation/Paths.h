#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

// The device's folders, under VANTUO_HOME (default $XDG_DATA_HOME/vantuo,
// else ~/.local/share/vantuo with ~ from HOME, else from the password
// database; without any, "vantuo-<uid>" in the temporary folder, only when
// that is the user's own, else a fresh private folder for the run). Created
// on first use, private to the user (0700); the first use in a process also
// takes group and other permissions off everything already in the home.
namespace Paths {
std::filesystem::path home();
std::filesystem::path documents();       // Documents/
std::filesystem::path caches();          // Library/Caches/
std::filesystem::path preferences();     // Library/Preferences/
std::filesystem::path applicationSupport();  // Library/Application Support/
std::filesystem::path temporary();       // tmp/
// Re-reads VANTUO_HOME (tests that give each case its own home).
void reset();
}  // namespace Paths

// Makes the folder and any missing parents with mode 0700 (existing ones
// are left as they are).
void createPrivateDirectories(const std::filesystem::path& path, std::error_code& ec);

// Writes a whole file atomically: a temporary file beside it, fsync, rename.
// mode is applied to the new file: private unless told otherwise, since what
// the application keeps is the user's own. With `previous` given, the file
// being replaced stays there under that name (a hard link, made just before
// the rename), so a reader that finds the new file damaged still has the
// last one. Returns false on error.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned mode = 0600,
                         const std::filesystem::path& previous = {});
// Tests: runs after each file writeFileAtomically put in place, with its
// path, on the writing thread (a test ends its process there to see what a
// run killed at that moment leaves). Null: none.
void setAfterFileWrittenForTesting(std::function<void(const std::filesystem::path& file)> hook);
// Removes what writes of `path` (and of its copy `previous`) leave beside it
// when a run ends in the middle of one: their temporary files and the link
// a copy is made through. They hold what the file held then, so a file that
// no longer holds something must not keep it in them either. Only for a
// file whose every write the caller holds back meanwhile.
void removeUnfinishedWrites(const std::filesystem::path& path, const std::filesystem::path& previous = {});
// What a read of a file met: the file itself, nothing in its place,
// something other than a plain file (a folder, a pipe, a device; for a home
// file a symbolic link too), a file that may not be opened (another user's),
// one larger than the reader takes, or an error while reading.
enum class FileRead { Read, Missing, NotAFile, NotPermitted, TooLarge, Failed };
// "is missing", "is not a file", ... for a line about the file.
const char* describe(FileRead outcome);

// Reads a whole plain file; absent when it cannot be read or is larger than
// maxBytes. Never blocks on what stands in the file's place (a pipe, a
// device): it is opened without waiting and refused.
std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes = 64u << 20,
                                    FileRead* outcome = nullptr);
// The same for a file the program keeps in its home (settings, timers,
// keychain, cookies, notices, marks): a symbolic link in its place is no
// file either. The program never makes one, and what it writes there
// replaces the link, so reading through it would take in what the next
// write does not keep (and a link may lead out of the home).
std::optional<std::string> readHomeFile(const std::filesystem::path& path, std::size_t maxBytes = 64u << 20,
                                        FileRead* outcome = nullptr);

// The file named as `file` with `suffix` added, in the same folder: where a
// file's copy, notice or mark is kept.
std::filesystem::path besideFile(const std::filesystem::path& file, std::string_view suffix);

// What stands where a home file or folder belongs but is of the wrong kind
// cannot be replaced by a write: a folder where a file belongs, a file or a
// link where a folder belongs. Met at every start, it would be damage told
// at every start and never mended. It is moved aside instead, to
// "<name><suffix>" or, when that is taken, "<name><suffix>-2", "-3", ...,
// and the move is logged once, with where it went (an error when it cannot
// be moved). Returns the new place.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view suffix,
                                               std::string_view category, std::string_view what);
// A folder in a file's place is moved aside as "<name>.not-a-file"; returns
// where it went, absent when no folder stood there (or it could not move).
std::optional<std::filesystem::path> moveFolderOutOfFilesPlace(const std::filesystem::path& file,
                                                               std::string_view category);
// Anything but a folder (a file, a link, a link to a folder) in a folder's
// place is moved aside as "<name>.not-a-folder"; returns where it went.
std::optional<std::filesystem::path> moveNonFolderOutOfFoldersPlace(const std::filesystem::path& folder,
                                                                    std::string_view category);

// A notice left in the home for the listener: written (atomically) where
// something was met that they are to be told of, read at every start, and
// removed only once it has been shown, so a run that ends before telling
// leaves it to the next. Its text is one short line of the program's own.
bool leaveNotice(const std::filesystem::path& notice, const std::string& text);
// The notice's first line; absent when there is none (or something other
// than a notice file stands there).
std::optional<std::string> noticeLeft(const std::filesystem::path& notice);
void removeNotice(const std::filesystem::path& notice);

}  // namespace ns
