#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Value.h"

namespace ns {

// The settings store every subsystem shares. Values set by the application
// win over the registered (fallback) domain; typed getters give the
// platform's defaults for missing keys (0, NO, nil), reading leniently
// (integerForKey of "12" is 12, boolForKey of "YES"/"true"/1 is YES).
// Thread-safe. synchronize() writes the application domain to
// Library/Preferences/<bundle id>.plist atomically (XML property list, mode
// 0600: it may hold login cookies); a new instance reads it back; a damaged
// file counts as empty. Registered values are never written.
class UserDefaults {
public:
    static UserDefaults& standard();
    // Drops the standard instance so the next call re-reads the files (tests
    // that simulate a restart).
    static void resetStandard();

    explicit UserDefaults(std::filesystem::path file);

    void registerDefaults(const Dictionary& defaults);

    std::optional<Value> objectForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;  // numbers read as text
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;

    // Null removes. A value a property list cannot hold (an object, a null
    // inside an array) is refused with an error in the log.
    void set(std::string_view key, Value value);
    void removeObjectForKey(std::string_view key);
    bool synchronize();
    Dictionary dictionaryRepresentation() const;  // registered overlaid by set values

    // Observes one key: the handler runs after each set/remove of it, on the
    // thread that changed it and outside the lock, with the new value (after a
    // remove the registered value, or null).
    using Handler = std::function<void(const Value&)>;
    std::uint64_t addObserver(std::string key, Handler handler);
    void removeObserver(std::uint64_t id);

    const std::filesystem::path& file() const { return file_; }

private:
    using Pending = std::vector<std::pair<std::uint64_t, Handler>>;
    void notify(const Pending& handlers, const Value& value);
    bool write(bool createFolder);

    std::filesystem::path file_;
    mutable std::recursive_mutex mutex_;
    Dictionary registered_, values_;
    std::map<std::uint64_t, std::pair<std::string, Handler>> observers_;
    std::uint64_t nextObserver_ = 1;
    bool dirty_ = false;
};

}  // namespace ns
