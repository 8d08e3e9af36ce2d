#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace sdk {

// The iCloud key-value store: a small dictionary that the user's devices
// share. Here the "cloud" is one archive file (mode 0600, written
// atomically); every device that points at the same file shares its
// values. A store keeps its own copy: set values are written through to the
// file at once, and values other devices wrote arrive at `synchronize()`
// (and when a store is made). Property-list values only (no objects, no
// null inside containers). Thread-safe.
class UbiquitousKeyValueStore {
public:
    // The process's store, made on first use on defaultFilePath().
    static std::shared_ptr<UbiquitousKeyValueStore> defaultStore();
    // Puts another store in place (a test's "other device"); nullptr makes
    // the next defaultStore() call make a new one.
    static void setDefaultStore(std::shared_ptr<UbiquitousKeyValueStore> store);
    // $VANTUO_CLOUD_STORE when set, else
    // <home>/Library/Mobile Documents/kvstore.archive.
    static std::filesystem::path defaultFilePath();

    explicit UbiquitousKeyValueStore(std::filesystem::path file);

    // Takes in what other devices wrote; values the file lacks are dropped.
    // False when the file exists but cannot be read (the copy stays).
    bool synchronize();

    std::optional<ns::Value> objectForKey(std::string_view key) const;
    std::optional<ns::Dictionary> dictionaryForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Null removes. False (nothing changed) for a value a property list
    // cannot hold or when the file cannot be written.
    bool setObject(ns::Value value, std::string_view key);
    bool removeObjectForKey(std::string_view key);
    ns::Dictionary dictionaryRepresentation() const;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    ns::Dictionary values_;
};

}  // namespace sdk
