#include "foundation/UserDefaults.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SingletonResets.h"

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

std::mutex gSaveFailureMutex;
UserDefaults::SaveFailureHandler gSaveFailureHandler;
// Tests drop the application's handler between cases.
[[maybe_unused]] const bool kUserDefaultsSaveFailureReset =
    SingletonResets::add("UserDefaults save failure", [] { UserDefaults::setSaveFailureHandler(nullptr); });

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

std::filesystem::path UserDefaults::previousFile() const { return besideFile(file_, ".previous"); }

std::filesystem::path UserDefaults::resetNoticeFile() const { return besideFile(file_, ".reset"); }

void UserDefaults::damageTold() {
    std::lock_guard lock(mutex_);
    startedEmptyAfterDamage_ = false;
    removeNotice(resetNoticeFile());
}

void UserDefaults::read() {
    // Told until shown: an earlier run that started empty may have saved
    // since (its first save replaced the damaged file) and ended before
    // the listener heard of it.
    startedEmptyAfterDamage_ = noticeLeft(resetNoticeFile()).has_value();
    // A file read only with characters replaced (see PropertyList::readFile)
    // is rewritten at the next save, and other readers refuse it: it is not
    // kept as the copy.
    bool repaired = false;
    const auto dictionaryIn = [this, &repaired](const std::filesystem::path& path,
                                                FileRead* outcome) -> std::optional<Dictionary> {
        bool replaced = false;
        auto v = PropertyList::readHomeFile(path, &replaced, outcome);
        if (!v || !v->isDictionary()) return std::nullopt;
        repaired = replaced;
        dirty_ = dirty_ || replaced;
        return *v->getDictionary();
    };
    const std::string name = file_.filename().string();
    FileRead met = FileRead::Failed, metByCopy = FileRead::Failed;
    if (auto values = dictionaryIn(file_, &met)) {
        values_ = std::move(*values);
        fileIsGood_ = !repaired;
        return;
    }
    auto previous = dictionaryIn(previousFile(), &metByCopy);
    // The file gone while the copy of its last write stands (deleted by
    // hand, lost with a half-restored backup): those settings, said aloud,
    // rather than an empty start whose first writes would push that copy
    // out too.
    if (met == FileRead::Missing) {
        if (metByCopy == FileRead::Missing) return;
        if (previous) {
            values_ = std::move(*previous);
            Log::error("UserDefaults", "settings file " + name + " is missing; keeping the settings of its previous copy");
        } else {
            Log::error("UserDefaults", "settings file " + name + " is missing and its previous copy is damaged; starting empty");
            startedEmpty();
        }
        return;
    }
    // A file cut short or garbled (a disk that filled up, a copy that broke
    // off): the settings as they were before its last write. Something else
    // in its place (a folder, a pipe, a link) also keeps every write out; a
    // file that may not be read (another user's) is replaced at the first
    // save.
    const bool aFile = met == FileRead::Read || met == FileRead::TooLarge;
    const std::string what = aFile ? " is damaged" : std::string(" ") + describe(met);
    if (previous) {
        values_ = std::move(*previous);
        Log::error("UserDefaults", "settings file " + name + what + "; keeping the settings it replaced");
    } else {
        Log::error("UserDefaults", "settings file " + name + what + "; starting empty");
        startedEmpty();
    }
    // A folder in the file's place would fail every save and be met again
    // at every start: it is moved aside, and the settings now held take its
    // place at once. One that cannot be moved is told by the saves it fails.
    if (moveFolderOutOfFilesPlace(file_, "UserDefaults")) write(false);
}

// The settings the listener had are gone: they are told, and the notice
// stays until they have been (the first save replaces the damaged file).
void UserDefaults::startedEmpty() {
    startedEmptyAfterDamage_ = true;
    if (file_.has_parent_path() && !leaveNotice(resetNoticeFile(), "started empty"))
        Log::error("UserDefaults", "cannot leave the notice that the settings were reset");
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
    scheduleSave(kAutosaveDelay, false);
}

void UserDefaults::scheduleSave(TimeInterval delay, bool retry) {
    std::weak_ptr<AutosaveLink> weak = autosave_;
    DispatchQueue::main()->after(delay, [weak, retry] {
        auto link = weak.lock();
        if (!link) return;
        std::lock_guard lock(link->mutex);
        if (!link->owner) return;
        {
            std::lock_guard inner(link->owner->mutex_);
            (retry ? link->owner->retryScheduled_ : link->owner->autosaveScheduled_) = false;
        }
        link->owner->flush();
    });
}

// A save that failed is tried again later, at growing intervals, for as
// long as something is left to write: a full disk that is cleared, or a
// folder removed from the file's place, saves without another change.
void UserDefaults::scheduleRetry() {
    if (retryScheduled_) return;
    retryScheduled_ = true;
    scheduleSave(retryDelay_, true);
    retryDelay_ = std::min(retryDelay_ * 2, kLastRetryDelay);
}

bool UserDefaults::synchronize() { return save(true); }

bool UserDefaults::flush() { return save(false); }

bool UserDefaults::save(bool evenIfUnchanged) {
    bool saved = true;
    bool tell = false;
    {
        std::lock_guard lock(mutex_);
        if (!evenIfUnchanged && !dirty_) return true;
        saved = write(true);
        if (saved) {
            saveFailureTold_ = false;
            retryDelay_ = kFirstRetryDelay;
        } else {
            // Once for a run of failures: the retries and the next changes
            // fail the same way until one save succeeds.
            tell = !std::exchange(saveFailureTold_, true);
            scheduleRetry();
        }
    }
    if (tell) {
        SaveFailureHandler handler;
        {
            std::lock_guard lock(gSaveFailureMutex);
            handler = gSaveFailureHandler;
        }
        if (handler) handler(file_);
    }
    return saved;
}

void UserDefaults::setSaveFailureHandler(SaveFailureHandler handler) {
    std::lock_guard lock(gSaveFailureMutex);
    gSaveFailureHandler = std::move(handler);
}

bool UserDefaults::write(bool createFolder) {
    std::error_code ec;
    if (createFolder && file_.has_parent_path()) createPrivateDirectories(file_.parent_path(), ec);
    // Only what reads back is written, so neither the file nor, at the
    // write after, its copy can be one that no start could read. A file
    // this instance could not read stays out of the previous copy, which
    // then still holds the last good settings.
    if (!PropertyList::writeFile(file_, Value(values_), kPreferencesFileMode,
                                 fileIsGood_ ? previousFile() : std::filesystem::path()))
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
