// A station list reply (search/stationList) as any server may send it: JSON
// text, read as the REST client reads it, then imported into a real SQLite
// store that already holds a listener's data (a station with its stream,
// genre and favourite mark).
//
// Checks: the import never loses what was stored (no station goes, the
// favourite stays, keys are never cleared); every station row keeps an id or
// a subdomain; the same reply imported again changes nothing more (an import
// is a sync, not an append, also for lists whose entries share a key); the
// store still reads on the main context.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "data/FetchRequest.h"
#include "data/PersistentStoreCoordinator.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "model/StoreStack.h"

using namespace vantuo;

namespace {

// Says which check failed before it stops: the checks are inlined, so the
// stack alone does not tell.
void check(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_list_import: check at line %d failed\n", line);
    __builtin_trap();
}
#define check(condition) check((condition), __LINE__)

std::filesystem::path g_folder;

// A fresh store per input, so that no input sees another's rows: a copy of
// the seeded store made once (creating the schema for every input would cost
// more than the import).
class FreshStore : public model::StoreStack {
public:
    cd::PersistentStoreCoordinatorPtr persistentStoreCoordinator() override { return coordinator; }
    void saveContext() override {}

    void open(bool fromTemplate) {
        close();
        const auto file = g_folder / "Model.sqlite";
        const auto copy = g_folder / "Seeded.sqlite";
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::filesystem::remove(file.string() + suffix);
            if (fromTemplate && std::filesystem::exists(copy.string() + suffix))
                std::filesystem::copy_file(copy.string() + suffix, file.string() + suffix);
        }
        coordinator = cd::PersistentStoreCoordinator::create(model::managedObjectModel());
        ns::Error error;
        check(coordinator->addPersistentStore(cd::kSQLiteStoreType, "", ns::URL::fileURL(file.string()), {},
                                              &error) != nullptr);
        main = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::MainQueue);
        main->setPersistentStoreCoordinator(coordinator);
        main->setMergePolicy(cd::ManagedObjectContext::MergePolicy::MergeByPropertyObjectTrump);
    }
    void close() {
        main.reset();
        coordinator.reset();
    }
    void keepAsTemplate() {
        close();
        const auto file = g_folder / "Model.sqlite";
        const auto copy = g_folder / "Seeded.sqlite";
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::filesystem::remove(copy.string() + suffix);
            if (std::filesystem::exists(file.string() + suffix))
                std::filesystem::copy_file(file.string() + suffix, copy.string() + suffix);
        }
    }

    cd::PersistentStoreCoordinatorPtr coordinator;
    cd::ManagedObjectContextPtr main;
};

std::shared_ptr<FreshStore> g_store;

void settle() {
    ns::DispatchQueue::drainAll();
    ns::RunLoop::main().runUntilIdle();
}

// The listener's data before the reply arrives.
void seed(EntityManager& em) {
    auto context = em.createPrivateContext();
    check(context != nullptr);
    context->performAndWait([&] {
        auto rock = context->insertNewObject(model::kStationEntity);
        rock->setValue("id", 1001);
        rock->setValue("subdomain", "vantuorock");
        rock->setValue("name", "Kept");
        auto stream = context->insertNewObject(model::kStreamEntity);
        stream->setValue("streamURL", "http://kept/1001");
        stream->setObject("station", rock);
        em.entityNamed(model::kGenreEntity, ns::Value("Rock"), context)->addObject("stations", rock);
        em.userWithID(ns::Value(), context)->addObject("favoriteStations", rock);
        auto bySubdomain = context->insertNewObject(model::kStationEntity);
        bySubdomain->setValue("subdomain", "100X_sure");
        bySubdomain->setValue("name", "Other");
        check(context->save());
    });
    settle();
}

std::vector<cd::ManagedObjectPtr> stations() {
    cd::FetchRequest request(model::kStationEntity);
    request.sortDescriptors = {cd::SortDescriptor("subdomain"), cd::SortDescriptor("id")};
    auto rows = g_store->main->executeFetchRequest(request);
    check(rows.has_value());
    return *rows;
}

// Everything a screen could show of the stations, as text.
std::string digest() {
    std::ostringstream out;
    for (const auto& s : stations()) {
        for (const char* k : {"id", "subdomain", "name", "type", "continent", "country", "city", "region", "descriptionText",
                              "playable", "rank", "family", "language", "website", "logo100x100", "hideReferer",
                              "genresData", "streamURLsData"})
            out << k << "=" << s->value(k) << " ";
        out << "streams=";
        for (const auto& stream : s->objects("streamURLs")) out << stream->value("streamURL") << ",";
        out << " genres=" << s->countOf("genres") << " topics=" << s->countOf("topics")
            << " fav=" << s->countOf("favoritedBy") << "\n";
    }
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where the system offers it: a store per input, and no disk
    // flush between them.
    // A run that stops at a finding or an interrupt leaves without its exit
    // handlers: folders of runs that are gone are removed here.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string prefix = "vantuo-fuzz-list-import-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string pid = name.substr(prefix.size());
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!std::filesystem::exists("/proc/" + pid)) std::filesystem::remove_all(entry.path(), ec);
    }
    const std::string folder = (base / (prefix + std::to_string(getpid()))).string();
    std::filesystem::remove_all(folder, ec);
    check(std::filesystem::create_directory(folder, ec));
    g_folder = folder;
    // The preferences an import writes (the genre list) stay in the folder.
    setenv("VANTUO_HOME", folder.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    ns::ManualClock::install();
    g_store = std::make_shared<FreshStore>();
    model::installStoreStack([] { return std::static_pointer_cast<model::StoreStack>(g_store); });
    g_store->open(false);
    auto em = EntityManager::sharedInstance();
    em->setMainContext(g_store->main);
    seed(*em);
    EntityManager::resetSharedInstanceForTesting();
    em.reset();
    settle();
    g_store->keepAsTemplate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reply = ns::Value::fromJSON(text);
    if (!reply) return 0;

    g_store->open(true);
    EntityManager::resetSharedInstanceForTesting();
    auto em = EntityManager::sharedInstance();
    em->setMainContext(g_store->main);
    const std::size_t before = stations().size();

    em->saveStationList(*reply);
    settle();
    const std::string once = digest();
    const auto rows = stations();
    check(rows.size() >= before);
    // The service may give a stored station another id or subdomain (the
    // entry matched it by the other key); it stays one station, still the
    // listener's favourite, with both keys.
    std::size_t favourites = 0;
    for (const auto& s : rows) {
        check(!s->value("id").isNull() || !s->value("subdomain").isNull());
        if (s->countOf("favoritedBy") == 0) continue;
        ++favourites;
        check(!s->value("id").isNull() && !s->value("subdomain").isNull());
    }
    check(favourites == 1);

    em->saveStationList(*reply);
    settle();
    check(digest() == once);

    EntityManager::resetSharedInstanceForTesting();
    em.reset();
    settle();
    return 0;
}
