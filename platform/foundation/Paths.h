#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ns {

// The device's folders, under VANTUO_HOME (default $XDG_DATA_HOME/vantuo, else
// ~/.local/share/vantuo). Created on first use, private to the user (0700);
// the first use in a process also takes group and other permissions off
// everything already in the home.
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
// Reads a whole file; absent when it cannot be read or is larger than maxBytes.
std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes = 64u << 20);

}  // namespace ns
