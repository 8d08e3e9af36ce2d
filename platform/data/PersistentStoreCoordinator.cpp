/*
 * Owns a coordinator's single SQLite store and its per-entity primary key counters. The
 * constructor sizes one atomic counter per model entity. addPersistentStore opens the file, lifts
 * each counter to the largest key the file holds and publishes the store; removePersistentStore
 * tears it down again. mutex_ guards the store pointers and the damage handler, while
 * allocatePrimaryKey touches only the atomic counters and takes no lock.
 */
#include "data/PersistentStoreCoordinator.h"

#include "data/Errors.h"
#include "data/SQLiteStore.h"

namespace cd {

std::shared_ptr<PersistentStoreCoordinator> PersistentStoreCoordinator::create(ManagedObjectModelPtr model) {
    return std::shared_ptr<PersistentStoreCoordinator>(new PersistentStoreCoordinator(std::move(model)));
}

PersistentStoreCoordinator::PersistentStoreCoordinator(ManagedObjectModelPtr model) : model_(std::move(model)) {
    // Indexed by EntityDescription::index(). Each counter starts at 0, so an entity's first key is
    // 1 unless a store raises it.
    nextKey_.reset(new std::atomic<std::int64_t>[model_->entities().size()]);
    for (std::size_t i = 0; i < model_->entities().size(); ++i) nextKey_[i] = 0;
}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

PersistentStore* PersistentStoreCoordinator::addPersistentStore(std::string_view type, std::string_view,
                                                                const ns::URL& url, const ns::Dictionary& options,
                                                                ns::Error* error) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (type != kSQLiteStoreType) {
        if (error) *error = makeError(kCoreDataError, "unsupported store type " + std::string(type));
        return nullptr;
    }
    if (store_) {
        if (error) *error = makeError(kCoreDataError, "the coordinator already has a store");
        return nullptr;
    }
    // A URL with no scheme is taken as a plain path; any other non-file scheme is refused.
    if (!url.isFileURL() && !url.scheme().empty()) {
        if (error) *error = makeError(kCoreDataError, "the store URL is not a file URL");
        return nullptr;
    }
    std::string path = url.isFileURL() ? url.fileSystemPath() : url.absoluteString();
    auto sqlite = detail::SQLiteStore::open(*model_, path, options, error);
    if (!sqlite) return nullptr;
    for (const auto& e : model_->entities()) {
        auto max = sqlite->maxPrimaryKey(*e);
        // Counters only rise. If the file's largest key for an entity is 41, the next allocation
        // gives 42. Keys handed out before a store was removed and another added are not handed
        // out again.
        if (nextKey_[e->index()].load() < max) nextKey_[e->index()] = max;
    }
    sqlite_ = std::move(sqlite);
    // A handler set before any store existed is passed on now.
    if (damageHandler_) sqlite_->setDamageHandler(damageHandler_);
    store_ = std::make_unique<PersistentStore>();
    store_->type_ = std::string(type);
    store_->url_ = url;
    store_->options_ = options;
    return store_.get();
}

bool PersistentStoreCoordinator::removePersistentStore(PersistentStore* store, ns::Error* error) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!store || store != store_.get()) {
        if (error) *error = makeError(kCoreDataError, "not a store of this coordinator");
        return false;
    }
    {
        // Taking the store's lock and dropping it at once makes the teardown wait for whoever
        // holds it.
        auto lock = sqlite_->lock();
    }
    sqlite_.reset();
    store_.reset();
    return true;
}

std::vector<PersistentStore*> PersistentStoreCoordinator::persistentStores() const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!store_) return {};
    return {store_.get()};
}

void PersistentStoreCoordinator::setStoreDamageHandler(DamageHandler handler) {
    std::lock_guard<std::mutex> guard(mutex_);
    damageHandler_ = handler;
    if (sqlite_) sqlite_->setDamageHandler(std::move(handler));
}

std::optional<ns::Error> PersistentStoreCoordinator::storeDamage() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return sqlite_ ? sqlite_->damage() : std::nullopt;
}

std::int64_t PersistentStoreCoordinator::allocatePrimaryKey(const EntityDescription& entity) {
    // Pre-increment on the atomic gives each caller a distinct key without mutex_.
    return ++nextKey_[entity.index()];
}

}  // namespace cd
