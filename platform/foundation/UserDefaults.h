#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Value.h"

namespace ns {

// The settings store every subsystem shares. Values set by the application
// win over the registered (fallback) domain; typed getters give the
// platform's defaults for missing keys (0, NO, nil), reading leniently
// (integerForKey of "12" is 12, boolForKey of "YES"/"true"/1 is YES).
// Thread-safe.
//
// What is set lasts: the application domain is written to
// Library/Preferences/<bundle id>.plist (XML property list, mode 0600: it
// may hold login cookies) kAutosaveDelay after a change, by a timer of the
// main run loop that gathers the changes made meanwhile into one write, and
// at once by synchronize() and flush(); the application flushes at
// terminate, which its window's close and SIGTERM, SIGINT and SIGHUP all
// reach. Each write is atomic (temporary file, fsync, rename) and keeps the
// file it replaces as "<name>.previous"; a file that cannot be read as
// settings gives way to that previous one, so a damaged file never loses
// what was set before (so does a missing file beside its previous copy).
// Registered values are never written.
//
// A save that fails (a folder in the file's place, a full disk, a read-only
// home) keeps the values for the running program, tells the save-failure
// handler once, and is tried again at the next change and on a timer
// (kFirstRetryDelay, doubling up to kLastRetryDelay); once a save succeeds,
// the next failure is told again.
class UserDefaults {
public:
    // How long a change waits for the ones that follow it before the file is
    // written (on the clock of the main run loop).
    static constexpr TimeInterval kAutosaveDelay = 0.1;
    static constexpr TimeInterval kFirstRetryDelay = 5;
    static constexpr TimeInterval kLastRetryDelay = 80;

    static UserDefaults& standard();
    // Drops the standard instance so the next call re-reads the files (tests
    // that simulate a restart). What it has not written yet is written first,
    // as a clean end writes it.
    static void resetStandard();
    // The same for an abrupt end (tests): what has not reached the file is
    // lost.
    static void discardStandard();
    // Writes the standard instance's unsaved changes, if there is an instance
    // and it has any (the terminate path, the last thing before exit).
    static void flushStandard();

    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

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
    // Writes the application domain now; false when the file could not be
    // written (the values stay, and the next change or flush tries again).
    bool synchronize();
    // Writes only when something changed since the last write.
    bool flush();
    // Runs, on the thread whose save failed and outside the lock, with the
    // settings file, at the first failure of a run of failed saves of any
    // instance (the application shows the listener an alert). Null: none.
    using SaveFailureHandler = std::function<void(const std::filesystem::path& file)>;
    static void setSaveFailureHandler(SaveFailureHandler handler);
    Dictionary dictionaryRepresentation() const;  // registered overlaid by set values

    // Observes one key: the handler runs after each set/remove of it, on the
    // thread that changed it and outside the lock, with the new value (after a
    // remove the registered value, or null).
    using Handler = std::function<void(const Value&)>;
    std::uint64_t addObserver(std::string key, Handler handler);
    void removeObserver(std::uint64_t id);

    const std::filesystem::path& file() const { return file_; }
    // The copy of the file as it was before the last write.
    std::filesystem::path previousFile() const;
    // The file (or, with the file gone, its copy) was there but neither
    // could be read as settings: this instance, or an earlier run whose
    // listener was not told yet, started empty (the application tells the
    // listener). Not for something other than a file in the file's place,
    // which fails the first save (told as such). Kept on disk, beside the
    // file ("<name>.reset"), until damageTold().
    bool startedEmptyAfterDamage() const {
        std::lock_guard lock(mutex_);
        return startedEmptyAfterDamage_;
    }
    // The listener has been told: the notice goes.
    void damageTold();
    std::filesystem::path resetNoticeFile() const;

private:
    struct AutosaveLink;
    using Pending = std::vector<std::pair<std::uint64_t, Handler>>;
    void notify(const Pending& handlers, const Value& value);
    // Called with the lock held after a change.
    void markChanged();
    void scheduleSave(TimeInterval delay, bool retry);
    void scheduleRetry();
    // synchronize() and flush(): writes, tells the first failure of a run
    // of them, and schedules the retry.
    bool save(bool evenIfUnchanged);
    bool write(bool createFolder);
    void read();
    void startedEmpty();

    std::filesystem::path file_;
    std::shared_ptr<AutosaveLink> autosave_;
    // The file on disk was read as settings, or written by this instance:
    // only then may it become the previous copy.
    bool fileIsGood_ = false;
    bool autosaveScheduled_ = false;
    bool retryScheduled_ = false;
    TimeInterval retryDelay_ = kFirstRetryDelay;
    // The last save failed and the handler has been told.
    bool saveFailureTold_ = false;
    mutable std::recursive_mutex mutex_;
    Dictionary registered_, values_;
    std::map<std::uint64_t, std::pair<std::string, Handler>> observers_;
    std::uint64_t nextObserver_ = 1;
    bool dirty_ = false;
    bool startedEmptyAfterDamage_ = false;
};

}  // namespace ns
