#include "app/AppStoreStack.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <tuple>
#include <string>
#include <system_error>
#include <vector>

#include "data/Errors.h"
#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/TerminalText.h"
#include "foundation/URL.h"
#include "model/Model.h"

namespace vantuo::app {

cd::ManagedObjectModelPtr AppStoreStack::managedObjectModel() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    if (!model_) model_ = model::managedObjectModel();
    return model_;
}

void AppStoreStack::setupPersistentStoreCoordinator() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    const ns::URL storeURL = ns::URL::fileURL((ns::Paths::documents() / kStoreFileName).string());
    // Another process writing to the store must not hold up the main
    // thread for long: a write that cannot have the store within this time
    // fails (and is reported) instead of waiting.
    const ns::Value busyTimeout(static_cast<long long>(kStoreBusyTimeoutMilliseconds));
    const ns::Dictionary options{{cd::kMigratePersistentStoresAutomaticallyOption, ns::Value(true)},
                                 {cd::kInferMappingModelAutomaticallyOption, ns::Value(true)},
                                 {cd::kSQLiteBusyTimeoutOption, busyTimeout}};
    coordinator_ = cd::PersistentStoreCoordinator::create(managedObjectModel());
    watchForDamage();
    storeError_ = openStore(storeURL, options, {{cd::kSQLiteBusyTimeoutOption, busyTimeout}});
    if (storeError_) ns::Log::error("data", "no local store this run: " + ns::terminalQuoted(storeError_->localizedDescription()));
    readReplacementNotice();
    readSetAsideSavesNotice();
}

std::optional<ns::Error> AppStoreStack::openStore(const ns::URL& storeURL, const ns::Dictionary& options,
                                                  const ns::Dictionary& freshOptions) {
    moveStrayJournalsAside();
    std::error_code ec;
    // Whatever stands there, a link to nowhere included: it is replaced
    // when it is no store.
    const bool existed =
        std::filesystem::symlink_status(storeURL.fileSystemPath(), ec).type() != std::filesystem::file_type::not_found;
    ns::Error error;
    // A store the last run found damaged is replaced even when its check
    // passes now: the damage may lie where the check does not look.
    if (auto found = damageFoundEarlier(existed))
        error = cd::makeError(cd::kFileReadCorruptFileError, "found damaged by an earlier run: " + *found);
    // SQLite takes an empty file for a new database (and deletes a log
    // beside it): where a store was, it is one that lost its contents.
    else if (emptyWhereAStoreWas())
        error = cd::makeError(cd::kFileReadCorruptFileError, "the store file is empty, though this home held a store");
    else if (addStore(storeURL, options, &error))
        return std::nullopt;

    // Only a store file that is itself unusable is thrown away: its contents
    // can all be fetched again. A busy, read-only or full store keeps the
    // listener's data for the next launch.
    if (!existed || !cd::isUnusableStoreError(error)) return error;
    replaceDamagedStore(error);
    if (addStore(storeURL, freshOptions, &error)) return std::nullopt;
    return error;
}

bool AppStoreStack::addStore(const ns::URL& storeURL, const ns::Dictionary& options, ns::Error* error) {
    if (!coordinator_->addPersistentStore(cd::kSQLiteStoreType, "", storeURL, options, error)) return false;
    const auto made = ns::Paths::documents() / kStoreMadeMarkName;
    std::error_code ec;
    if (!std::filesystem::exists(made, ec)) ns::writeFileAtomically(made, "");
    return true;
}

// The notice goes first: a run that ends anywhere after it still leaves
// the telling to the next start.
void AppStoreStack::replaceDamagedStore(const ns::Error& why) {
    const auto documents = ns::Paths::documents();
    const auto notice = documents / kReplacedNoticeName;
    auto copy = newCopyName();
    ns::leaveNotice(notice, copy.filename().string());
    if (keepDamagedStore(copy)) {
        pruneKeptCopies(copy);
        ns::Log::warning("data", "store unusable, starting afresh: " + ns::terminalQuoted(why.localizedDescription()) +
                                     "; the damaged file is kept as " + ns::terminalQuoted(copy.string()));
    } else {
        ns::leaveNotice(notice, "");
        ns::Log::warning("data", "store unusable, starting afresh: " + ns::terminalQuoted(why.localizedDescription()));
    }
    removeSqliteFiles();
}

std::optional<std::string> AppStoreStack::damageFoundEarlier(bool storeExists) {
    const auto mark = ns::Paths::documents() / kDamageMarkName;
    constexpr std::size_t kMarkBytes = 4096;
    ns::FileRead met = ns::FileRead::Failed;
    const auto text = ns::readHomeFile(mark, kMarkBytes, &met);
    if (met == ns::FileRead::Missing) return std::nullopt;
    std::error_code ec;
    if (met == ns::FileRead::NotAFile) {
        // Not a mark this program left (it writes a plain file): a pipe
        // there once held every start before anything showed.
        ns::Log::warning("data", ns::terminalQuoted(mark.string()) + " is not a file; not taken as a mark of damage");
        std::filesystem::remove(mark, ec);
        return std::nullopt;
    }
    if (!storeExists) {
        // The store went since (removed by hand): nothing is left to replace.
        std::filesystem::remove(mark, ec);
        return std::nullopt;
    }
    const std::string found = text ? text->substr(0, text->find('\n')) : std::string();
    return found.empty() ? std::string("no details") : found;
}

// The coordinator's news of damage comes on whatever thread met it, with
// the store locked: the mark is a small file of its own, and the listener
// hears of it on the main queue.
void AppStoreStack::watchForDamage() {
    const auto mark = ns::Paths::documents() / kDamageMarkName;
    const void* sender = busySender_;
    coordinator_->setStoreDamageHandler([mark, sender](const ns::Error& damage) {
        const std::string what = damage.localizedDescription();
        ns::Log::warning("data", "the store is damaged; nothing more is written to it, and the next start replaces it: " +
                                     ns::terminalQuoted(what));
        // Written whole and in place of whatever stands there: opening a
        // pipe in the mark's place to write would wait for a reader.
        if (!ns::writeFileAtomically(mark, ns::terminalSafe(what) + "\n"))
            ns::Log::error("data", "cannot mark the damaged store");
        ns::DispatchQueue::main()->async(
            [sender] { ns::NotificationCenter::defaultCenter().post(kLocalStoreDamagedNotification, sender); });
    });
}

cd::PersistentStoreCoordinatorPtr AppStoreStack::persistentStoreCoordinator() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    if (!coordinator_) setupPersistentStoreCoordinator();
    return coordinator_;
}

cd::ManagedObjectContextPtr AppStoreStack::managedObjectContext() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    if (context_) return context_;
    auto coordinator = persistentStoreCoordinator();
    if (!coordinator) return nullptr;
    context_ = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::MainQueue);
    context_->setPersistentStoreCoordinator(coordinator);
    context_->setMergePolicy(cd::ManagedObjectContext::MergePolicy::MergeByPropertyObjectTrump);
    return context_;
}

void AppStoreStack::saveContext() {
    auto context = managedObjectContext();
    const auto coordinator = context ? context->persistentStoreCoordinator() : nullptr;
    // A damaged store takes no writes; its warning was logged once.
    if (!coordinator || coordinator->persistentStores().empty() || coordinator->storeDamage()) return;
    ns::Error error;
    if (context->save(&error)) return;
    ns::Log::warning("data", "main context not saved: " + ns::terminalQuoted(error.localizedDescription()));
    if (cd::isBusyStoreError(error))
        ns::NotificationCenter::defaultCenter().post(kLocalStoreBusyNotification, busySender_);
}

namespace {

// Every kept copy of a damaged store, and its journals, starts with this.
std::string keptCopyPrefix() {
    return std::string(AppStoreStack::kStoreFileName) + AppStoreStack::kDamagedStoreInfix;
}

}  // namespace

std::filesystem::path AppStoreStack::newCopyName() const {
    const auto documents = ns::Paths::documents();
    const std::time_t now = static_cast<std::time_t>(ns::Date::now().timeIntervalSince1970());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    const std::string base = keptCopyPrefix() + stamp;
    const auto taken = [](const std::filesystem::path& name) {
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            if (std::filesystem::exists(std::filesystem::symlink_status(name.string() + suffix, ec))) return true;
        return false;
    };
    std::filesystem::path copy = documents / base;
    for (int n = 2; taken(copy); ++n) copy = documents / (base + "-" + std::to_string(n));
    return copy;
}

bool AppStoreStack::keepDamagedStore(const std::filesystem::path& copy) {
    const auto store = ns::Paths::documents() / kStoreFileName;
    std::error_code ec;
    std::filesystem::rename(store, copy, ec);
    if (ec) {
        ns::Log::error("data", "cannot keep the damaged store: " + ec.message());
        return false;
    }
    // Its journals go with it, under the names SQLite looks for.
    for (const char* suffix : kJournalSuffixes) std::filesystem::rename(store.string() + suffix, copy.string() + suffix, ec);
    return true;
}

namespace {

// A link in the place of the log or the rollback journal that leads to a
// file with something in it: saves (or the pages to undo a cut-short one)
// the store no longer has once the link is moved aside. Only its size is
// looked at, never what it holds. The shared memory holds no saves.
bool linkLeadsToSaves(const std::filesystem::path& journal, std::string_view suffix) {
    if (suffix == "-shm") return false;
    std::error_code ec;
    const auto target = std::filesystem::status(journal, ec);
    return !ec && target.type() == std::filesystem::file_type::regular && std::filesystem::file_size(journal, ec) > 0 &&
           !ec;
}

}  // namespace

// SQLite answers only "unable to open" for a journal it cannot open, at
// every start; a folder there holds no saves, so moving it aside loses
// nothing and the store itself opens (and is checked) as usual. A link
// is not followed (SQLite would write the store's saves wherever it
// leads), but what it led to is lost to the store, and that is told.
void AppStoreStack::moveStrayJournalsAside() {
    const auto documents = ns::Paths::documents();
    const auto store = documents / kStoreFileName;
    const auto notice = documents / kSavesSetAsideNoticeName;
    std::optional<std::filesystem::path> copy;
    for (const char* suffix : kJournalSuffixes) {
        const std::filesystem::path journal = store.string() + suffix;
        std::error_code ec;
        const auto type = std::filesystem::symlink_status(journal, ec).type();
        if (ec || type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::regular) continue;
        if (!copy) copy = newCopyName();
        const std::filesystem::path aside = copy->string() + suffix;
        // The notice goes first: a run that ends after the move still tells.
        const bool saves = type == std::filesystem::file_type::symlink && linkLeadsToSaves(journal, suffix);
        const bool toldBefore = ns::noticeLeft(notice).has_value();
        if (saves && !ns::leaveNotice(notice, aside.filename().string()))
            ns::Log::error("data", "cannot leave the notice of the saves set aside");
        std::filesystem::rename(journal, aside, ec);
        if (ec) {
            ns::Log::error("data", "cannot move " + ns::terminalQuoted(journal.string()) + " aside: " + ec.message());
            // Still in its place: nothing was set aside this time.
            if (saves && !toldBefore) ns::removeNotice(notice);
        } else {
            ns::Log::warning("data", ns::terminalQuoted(journal.string()) +
                                         (type == std::filesystem::file_type::symlink
                                              ? (saves ? " was a symbolic link to saves, which the store no longer has"
                                                       : " was a symbolic link")
                                              : " was not a file") +
                                         "; moved aside as " + ns::terminalQuoted(aside.string()));
        }
    }
    if (copy) pruneKeptCopies(*copy);
}

namespace {

// A kept copy's name, ordered by when it was made: "<stamp>" or
// "<stamp>-<n>" after the infix, its journals beside it. Names of another
// form are no copy this program made and are left alone.
struct KeptCopy {
    std::string base;
    std::string stamp;
    int n = 1;
    bool operator<(const KeptCopy& other) const { return std::tie(stamp, n) < std::tie(other.stamp, other.n); }
};

std::optional<KeptCopy> keptCopyOf(std::string name) {
    const std::string prefix = keptCopyPrefix();
    if (name.rfind(prefix, 0) != 0) return std::nullopt;
    for (const char* suffix : AppStoreStack::kJournalSuffixes) {
        const std::string_view s(suffix);
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
            name.resize(name.size() - s.size());
            break;
        }
    }
    KeptCopy copy{name, name.substr(prefix.size())};
    constexpr std::size_t kStampLength = 16;  // 20240131T235959Z
    if (copy.stamp.size() < kStampLength) return std::nullopt;
    if (copy.stamp.size() > kStampLength) {
        const std::string n = copy.stamp.substr(kStampLength + 1);
        if (copy.stamp[kStampLength] != '-' || n.empty() || n.size() > 6 ||
            n.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        copy.n = std::stoi(n);
        copy.stamp.resize(kStampLength);
    }
    return copy;
}

}  // namespace

void AppStoreStack::pruneKeptCopies(const std::filesystem::path& keep) {
    const auto documents = ns::Paths::documents();
    using Copies = std::map<KeptCopy, std::vector<std::filesystem::path>>;
    Copies copies;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(documents, ec)) {
        const auto copy = keptCopyOf(entry.path().filename().string());
        if (copy) copies[*copy].push_back(entry.path());
    }
    // A journal's place moved aside alone (a folder there) is no copy of a
    // store: it does not push a kept store out, and only others of its
    // kind push it out.
    Copies stores, strays;
    for (auto& entry : copies) {
        const std::string& base = entry.first.base;
        const bool store = std::any_of(entry.second.begin(), entry.second.end(),
                                       [&](const std::filesystem::path& f) { return f.filename() == base; });
        (store ? stores : strays).emplace(entry.first, std::move(entry.second));
    }
    const std::string kept = keep.filename().string();
    for (auto* kind : {&stores, &strays}) {
        // The newest stay, with the one just made.
        const auto heldBefore = kind->size();
        std::erase_if(*kind, [&](const auto& c) { return c.first.base == kept; });
        const bool holdsKept = kind->size() != heldBefore;
        auto doomed = static_cast<std::ptrdiff_t>(kind->size()) - (kKeptDamagedStores - (holdsKept ? 1 : 0));
        for (auto it = kind->begin(); doomed > 0 && it != kind->end(); ++it, --doomed) {
            for (const auto& file : it->second) std::filesystem::remove_all(file, ec);
            ns::Log::info("data", std::string(kind == &stores ? "removed the oldest kept copy of a damaged store, "
                                                              : "removed the oldest kept journal of a store, ") +
                                      ns::terminalQuoted(it->first.base));
        }
    }
}

bool AppStoreStack::emptyWhereAStoreWas() const {
    const auto documents = ns::Paths::documents();
    const auto store = documents / kStoreFileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(store, ec)) ||
        std::filesystem::file_size(store, ec) != 0 || ec)
        return false;
    // This program's store has its first page in the file before anything
    // goes to the log: a log with saves beside an empty file is damage too.
    const std::filesystem::path log = store.string() + "-wal";
    return std::filesystem::exists(documents / kStoreMadeMarkName, ec) ||
           (std::filesystem::is_regular_file(log, ec) && std::filesystem::file_size(log, ec) > 0 && !ec);
}

namespace {

// Whether the notice is there (still to tell), and the kept file it names:
// the notice is a file of the home, so only the name of a kept store
// (`journal` false) or of a kept journal beside it is taken from it.
void readKeptNotice(const char* noticeName, bool journal, bool& toTell, std::optional<std::filesystem::path>& kept) {
    const auto documents = ns::Paths::documents();
    kept.reset();
    const auto notice = ns::noticeLeft(documents / noticeName);
    toTell = notice.has_value();
    if (!notice) return;
    const std::string& name = *notice;
    const auto copy = keptCopyOf(name);
    std::error_code ec;
    if (copy && (copy->base != name) == journal &&
        std::filesystem::exists(std::filesystem::symlink_status(documents / name, ec)))
        kept = documents / name;
}

}  // namespace

void AppStoreStack::readReplacementNotice() {
    readKeptNotice(kReplacedNoticeName, false, replacedDamagedStore_, damagedStoreCopy_);
}

void AppStoreStack::readSetAsideSavesNotice() {
    readKeptNotice(kSavesSetAsideNoticeName, true, setAsideSaves_, setAsideSavesCopy_);
}

void AppStoreStack::markSetAsideSavesTold() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    ns::removeNotice(ns::Paths::documents() / kSavesSetAsideNoticeName);
}

void AppStoreStack::markReplacementTold() {
    std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    ns::removeNotice(ns::Paths::documents() / kReplacedNoticeName);
}

void AppStoreStack::removeSqliteFiles() {
    std::error_code ec;
    auto documents = ns::Paths::documents();
    std::vector<std::filesystem::path> doomed;
    const std::string kept = keptCopyPrefix();
    for (const auto& entry : std::filesystem::directory_iterator(documents, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kStoreFileName, 0) == 0 && name.rfind(kept, 0) != 0 && name != kReplacedNoticeName)
            doomed.push_back(entry.path());
    }
    for (const auto& path : doomed) std::filesystem::remove(path, ec);
}

}  // namespace vantuo::app
