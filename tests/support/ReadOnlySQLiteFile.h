#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>

namespace vantuo::test {

// The tests run as root, for whom file modes do not stop writes; while one
// of these lives, SQLite sees the named database file exactly as it sees a
// file it has no write permission for.
class ReadOnlySQLiteFile {
public:
    explicit ReadOnlySQLiteFile(std::string path) {
        target() = std::move(path);
        base() = sqlite3_vfs_find(nullptr);
        shim_ = *base();
        shim_.zName = "vantuo-test-readonly";
        shim_.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
            if (name && target() == name && (flags & SQLITE_OPEN_MAIN_DB)) {
                flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
                flags |= SQLITE_OPEN_READONLY;
            }
            return base()->xOpen(base(), name, file, flags, out);
        };
        shim_.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* result) {
            if (flags == SQLITE_ACCESS_READWRITE && name && target() == name) {
                *result = 0;
                return SQLITE_OK;
            }
            return base()->xAccess(base(), name, flags, result);
        };
        sqlite3_vfs_register(&shim_, 1);
    }
    ~ReadOnlySQLiteFile() {
        sqlite3_vfs_unregister(&shim_);
        sqlite3_vfs_register(base(), 1);
    }
    ReadOnlySQLiteFile(const ReadOnlySQLiteFile&) = delete;
    ReadOnlySQLiteFile& operator=(const ReadOnlySQLiteFile&) = delete;

private:
    static std::string& target() {
        static std::string t;
        return t;
    }
    static sqlite3_vfs*& base() {
        static sqlite3_vfs* b = nullptr;
        return b;
    }
    sqlite3_vfs shim_{};
};

}  // namespace vantuo::test
