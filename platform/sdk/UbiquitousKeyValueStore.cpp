/*
 * Keeps key-value settings in one archive file that every store on that path shares, with an
 * in-memory copy per store. The constructor and synchronize() load the file into values_, and the
 * getters read only values_. setObject rereads the file under a process-wide lock, applies one
 * change, writes the file whole with mode 0600, then updates values_, so a failed write leaves the
 * in-memory copy as it was. A null value removes the key.
 */
#include "sdk/UbiquitousKeyValueStore.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "foundation/Archive.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace sdk {

namespace {

constexpr const char* kKeyValueStoreLogCategory = "UbiquitousKeyValueStore";

std::mutex gDefaultMutex;
std::shared_ptr<UbiquitousKeyValueStore> gDefault;

// Devices on the same file write through one lock per process; the rename
// keeps readers of other processes from seeing half a file.
std::mutex& keyValueFileMutex() {
    static std::mutex m;
    return m;
}

// A missing file reads as an empty dictionary. A file that exists but is not an archive holding a
// dictionary gives nullopt and sets *unreadable.
std::optional<ns::Dictionary> readValues(const std::filesystem::path& file, bool* unreadable) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return ns::Dictionary{};
    auto root = ns::Archive::readFile(file);
    if (!root || !root->getDictionary()) {
        if (unreadable) *unreadable = true;
        return std::nullopt;
    }
    return *root->getDictionary();
}

}  // namespace

std::shared_ptr<UbiquitousKeyValueStore> UbiquitousKeyValueStore::defaultStore() {
    std::lock_guard lock(gDefaultMutex);
    if (!gDefault) gDefault = std::make_shared<UbiquitousKeyValueStore>(defaultFilePath());
    return gDefault;
}

void UbiquitousKeyValueStore::setDefaultStore(std::shared_ptr<UbiquitousKeyValueStore> store) {
    std::lock_guard lock(gDefaultMutex);
    gDefault = std::move(store);
}

std::filesystem::path UbiquitousKeyValueStore::defaultFilePath() {
    // An environment variable, when set and not empty, overrides the path under the home folder.
    if (const char* env = std::getenv("VANTUO_CLOUD_STORE"); env && *env) return env;
    return ns::Paths::home() / "Library" / "Mobile Documents" / "kvstore.archive";
}

UbiquitousKeyValueStore::UbiquitousKeyValueStore(std::filesystem::path file) : file_(std::move(file)) {
    synchronize();
}

// The file is read under the file lock, but values_ is replaced under the store's own mutex, so no
// thread holds both at once. An unreadable file leaves values_ as it was and returns false, while
// a missing file empties it.
bool UbiquitousKeyValueStore::synchronize() {
    bool unreadable = false;
    std::optional<ns::Dictionary> values;
    {
        std::lock_guard fileLock(keyValueFileMutex());
        values = readValues(file_, &unreadable);
    }
    if (!values) {
        ns::Log::warning(kKeyValueStoreLogCategory, "key-value store file unreadable; keeping the local copy");
        return false;
    }
    std::lock_guard lock(mutex_);
    values_ = std::move(*values);
    return true;
}

std::optional<ns::Value> UbiquitousKeyValueStore::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<ns::Dictionary> UbiquitousKeyValueStore::dictionaryForKey(std::string_view key) const {
    // Goes through objectForKey, so the lock is taken once, and a value of another kind reads as
    // absent, as in the string getter.
    auto v = objectForKey(key);
    if (!v || !v->getDictionary()) return std::nullopt;
    return *v->getDictionary();
}

std::optional<std::string> UbiquitousKeyValueStore::stringForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->getString()) return std::nullopt;
    return *v->getString();
}

bool UbiquitousKeyValueStore::setObject(ns::Value value, std::string_view key) {
    // A null value passes the check because it means removal.
    if (!value.isNull() && !ns::PropertyList::isValid(value)) {
        ns::Log::error(kKeyValueStoreLogCategory, "refused a value a property list cannot hold for " + std::string(key));
        return false;
    }
    std::lock_guard fileLock(keyValueFileMutex());
    // Merge into what the file holds now, so values other devices wrote
    // meanwhile are not lost.
    bool unreadable = false;
    ns::Dictionary shared = readValues(file_, &unreadable).value_or(ns::Dictionary{});
    if (value.isNull()) {
        shared.erase(std::string(key));
    } else {
        shared[std::string(key)] = value;
    }
    const auto folder = file_.parent_path();
    std::error_code ec;
    // The folder is created only when missing, then restricted to its owner.
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
    }
    if (!ns::Archive::writeFile(file_, ns::Value(shared), 0600)) {
        ns::Log::error(kKeyValueStoreLogCategory, "cannot write the key-value store file");
        return false;
    }
    // This store's copy takes only this key. Keys that other stores changed in the file reach it
    // at the next synchronize().
    std::lock_guard lock(mutex_);
    if (value.isNull()) {
        values_.erase(std::string(key));
    } else {
        values_[std::string(key)] = std::move(value);
    }
    return true;
}

bool UbiquitousKeyValueStore::removeObjectForKey(std::string_view key) { return setObject(ns::Value(), key); }

ns::Dictionary UbiquitousKeyValueStore::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

}  // namespace sdk
