#include "foundation/UserDefaults.h"

#include <atomic>
#include <memory>
#include <vector>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace ns {

namespace {

constexpr const char* kFallbackBundleIdentifier = "com.vantuo.app";
// The file may carry login cookies: readable by the user only.
constexpr unsigned kPreferencesFileMode = 0600;

std::mutex gStandardMutex;
std::unique_ptr<UserDefaults> gStandard;
// Instances replaced by resetStandard() stay alive, so a reference someone
// kept never dangles; they are written out when replaced.
std::vector<std::unique_ptr<UserDefaults>> gRetiredDefaults;

// The instances go at exit with their observers. An observation that is
// still subscribed then (its owner lives to the end) removes itself while
// its handler is destroyed, from the map being destroyed: from the moment
// the exit reaches the instances, removing an observer does nothing.
std::atomic<bool> gDefaultsExiting{false};
// Defined after the instances, so destroyed before them.
struct DefaultsExitMark {
    ~DefaultsExitMark() { gDefaultsExiting = true; }
} gDefaultsExitMark;

}  // namespace

// What the autosave timer holds instead of the instance itself: an instance
// that goes away before its timer fires cuts the link, and the timer then
// does nothing.
struct UserDefaults::AutosaveLink {
    std::mutex mutex;
    UserDefaults* owner = nullptr;
};

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(gStandardMutex);
    if (!gStandard) {
        std::string id = Bundle::main().bundleIdentifier();
        if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") id = kFallbackBundleIdentifier;
        gStandard = std::make_unique<UserDefaults>(Paths::preferences() / (id + ".plist"));
    }
    return *gStandard;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(gStandardMutex);
    if (!gStandard) return;
    // What was set survives the simulated restart, as it would a real one;
    // a home folder that is already gone is not recreated.
    {
        std::lock_guard inner(gStandard->mutex_);
        if (gStandard->dirty_) gStandard->write(false);
    }
    gRetiredDefaults.push_back(std::move(gStandard));
}

void UserDefaults::discardStandard() {
    std::lock_guard lock(gStandardMutex);
    if (!gStandard) return;
    {
        std::lock_guard inner(gStandard->mutex_);
        gStandard->dirty_ = false;
    }
    gRetiredDefaults.push_back(std::move(gStandard));
}

void UserDefaults::flushStandard() {
    std::lock_guard lock(gStandardMutex);
    if (gStandard) gStandard->flush();
}

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), autosave_(std::make_shared<AutosaveLink>()) {
    autosave_->owner = this;
    read();
}

UserDefaults::~UserDefaults() {
    // Waits for a write the timer may be making right now.
    std::lock_guard lock(autosave_->mutex);
    autosave_->owner = nullptr;
}

std::filesystem::path UserDefaults::previousFile() const {
    auto name = file_.filename().string() + ".previous";
    return file_.has_parent_path() ? file_.parent_path() / name : std::filesystem::path(name);
}

void UserDefaults::read() {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    const auto dictionaryIn = [](const std::filesystem::path& path) -> std::optional<Dictionary> {
        auto v = PropertyList::readFile(path);
        if (v && v->isDictionary()) return *v->getDictionary();
        return std::nullopt;
    };
    if (auto values = dictionaryIn(file_)) {
        values_ = std::move(*values);
        fileIsGood_ = true;
        return;
    }
    // A file cut short or garbled (a disk that filled up, a copy that broke
    // off): the settings as they were before its last write.
    if (auto previous = dictionaryIn(previousFile())) {
        values_ = std::move(*previous);
        Log::error("UserDefaults", "settings file " + file_.filename().string() +
                                       " is damaged; keeping the settings it replaced");
    } else {
        Log::error("UserDefaults", "settings file " + file_.filename().string() + " is damaged; starting empty");
    }
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : defaults) registered_.insert_or_assign(k, v);
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return std::nullopt;
    if (v->isString()) return *v->getString();
    if (v->isNumber()) return v->asString();
    return std::nullopt;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->asInt(0) : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->asDouble(0) : 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->asBool(false) : false;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->isArray()) return std::nullopt;
    return *v->getArray();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->isDictionary()) return std::nullopt;
    return *v->getDictionary();
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->isData()) return std::nullopt;
    return *v->getData();
}

void UserDefaults::set(std::string_view key, Value value) {
    if (value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    if (!PropertyList::isValid(value)) {
        Log::error("UserDefaults", "refusing a value for \"" + std::string(key) +
                                       "\" that a property list cannot hold (archive it first)");
        return;
    }
    Pending toCall;
    {
        std::lock_guard lock(mutex_);
        values_.insert_or_assign(std::string(key), value);
        markChanged();
        for (const auto& [id, entry] : observers_)
            if (entry.first == key) toCall.emplace_back(id, entry.second);
    }
    notify(toCall, value);
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    Pending toCall;
    Value now;
    {
        std::lock_guard lock(mutex_);
        if (auto it = values_.find(key); it != values_.end()) {
            values_.erase(it);
            markChanged();
        }
        if (auto it = registered_.find(key); it != registered_.end()) now = it->second;
        for (const auto& [id, entry] : observers_)
            if (entry.first == key) toCall.emplace_back(id, entry.second);
    }
    notify(toCall, now);
}

void UserDefaults::notify(const Pending& handlers, const Value& value) {
    for (const auto& [id, handler] : handlers) {
        {
            // An observer removed by an earlier one in this round is skipped.
            std::lock_guard lock(mutex_);
            if (!observers_.count(id)) continue;
        }
        try {
            handler(value);
        } catch (const std::exception& e) {
            Log::error("UserDefaults", std::string("observer failed: ") + e.what());
        } catch (...) {
            Log::error("UserDefaults", "observer failed");
        }
    }
}

void UserDefaults::markChanged() {
    dirty_ = true;
    if (autosaveScheduled_) return;
    autosaveScheduled_ = true;
    scheduleAutosave();
}

void UserDefaults::scheduleAutosave() {
    std::weak_ptr<AutosaveLink> weak = autosave_;
    DispatchQueue::main()->after(kAutosaveDelay, [weak] {
        auto link = weak.lock();
        if (!link) return;
        std::lock_guard lock(link->mutex);
        if (!link->owner) return;
        {
            std::lock_guard inner(link->owner->mutex_);
            link->owner->autosaveScheduled_ = false;
        }
        link->owner->flush();
    });
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return write(true);
}

bool UserDefaults::flush() {
    std::lock_guard lock(mutex_);
    return !dirty_ || write(true);
}

bool UserDefaults::write(bool createFolder) {
    std::error_code ec;
    if (createFolder && file_.has_parent_path()) createPrivateDirectories(file_.parent_path(), ec);
    const std::string xml = PropertyList::toXML(Value(values_));
    if (xml.empty()) return false;
    // A file this instance could not read stays out of the previous copy,
    // which then still holds the last good settings.
    if (!writeFileAtomically(file_, xml, kPreferencesFileMode, fileIsGood_ ? previousFile() : std::filesystem::path()))
        return false;
    fileIsGood_ = true;
    dirty_ = false;
    return true;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    Dictionary out = registered_;
    for (const auto& [k, v] : values_) out.insert_or_assign(k, v);
    return out;
}

std::uint64_t UserDefaults::addObserver(std::string key, Handler handler) {
    std::lock_guard lock(mutex_);
    auto id = nextObserver_++;
    observers_.emplace(id, std::make_pair(std::move(key), std::move(handler)));
    return id;
}

void UserDefaults::removeObserver(std::uint64_t id) {
    if (gDefaultsExiting) return;
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

}  // namespace ns
