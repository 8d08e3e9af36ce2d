// The local store under an import's load: 10,000 stations with two streams
// each saved from one private context, against the raw SQLite insert rate of
// the same rows into the same tables (the limit to approach), and a sorted
// list of 1,000 stations fetched on the main context.
//
//   build/bench/data_import_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <filesystem>
#include <string>

#include "data/FetchRequest.h"
#include "data/ManagedObjectContext.h"
#include "data/PersistentStoreCoordinator.h"
#include "data/SQLiteStore.h"
#include "foundation/Archive.h"
#include "model/Model.h"

using namespace vantuo;

namespace {

constexpr int kStations = 10000;
constexpr int kStreamsPerStation = 2;

// The heap is kept between iterations (no trimming, no mapping of large
// blocks), so that both sides measure their work rather than the first touch
// of memory an earlier iteration gave back: with the allocator's defaults
// the raw side's connection returns its page cache to the system at each
// close and faults it in again (about 1,900 faults an iteration), while the
// import's heap stays grown (about 400), which made the raw rows look half
// as fast again as they are.
const bool kHeapKeptBetweenIterations = [] {
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

// The stores' folder, removed with everything in it when the program ends.
struct ScratchFolder {
    std::filesystem::path dir;
    ScratchFolder() {
        std::string pattern = "/tmp/vantuo-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

std::filesystem::path scratch(const char* name) {
    static const ScratchFolder folder;
    auto path = folder.dir / name;
    for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    return path;
}

cd::PersistentStoreCoordinatorPtr openStore(const std::filesystem::path& path) {
    auto coordinator = cd::PersistentStoreCoordinator::create(model::managedObjectModel());
    ns::Error error;
    if (!coordinator->addPersistentStore(cd::kSQLiteStoreType, "", ns::URL::fileURL(path.string()), {}, &error)) {
        fprintf(stderr, "store: %s\n", error.localizedDescription().c_str());
        std::abort();
    }
    return coordinator;
}

// One catalogue row as an import stores it.
struct StationRow {
    long long id;
    std::string subdomain, name, country, city, description, website, logo;
    ns::Data genres;
};

StationRow stationRow(int i) {
    static const char* countries[] = {"Germany", "Austria", "Switzerland", "France", "Italy"};
    static const std::string genres = ns::Archive::encode(ns::Value(ns::Array{ns::Value("Pop"), ns::Value("Rock")}));
    StationRow r;
    r.id = 100000 + i;
    r.subdomain = "station" + std::to_string(i);
    // Names in no particular order, so that sorting has work to do.
    r.name = "Radio " + std::to_string((i * 7919) % kStations) + (i % 3 ? " FM" : " live");
    r.country = countries[i % 5];
    r.city = "City " + std::to_string(i % 97);
    r.description = "The best music of station " + std::to_string(i) + ", all day and all night.";
    r.website = "https://www.example.com/" + r.subdomain;
    r.logo = "https://static.example.com/logos/" + r.subdomain + "/100.png";
    r.genres.assign(genres.begin(), genres.end());
    return r;
}

void importStations(cd::ManagedObjectContext& ctx) {
    for (int i = 0; i < kStations; ++i) {
        auto r = stationRow(i);
        auto s = ctx.insertNewObject(model::kStationEntity);
        s->setValue("id", r.id);
        s->setValue("subdomain", r.subdomain);
        s->setValue("name", r.name);
        s->setValue("type", "radio_station");
        s->setValue("country", r.country);
        s->setValue("city", r.city);
        s->setValue("descriptionText", r.description);
        s->setValue("website", r.website);
        s->setValue("logo100x100", r.logo);
        s->setValue("playable", "PLAYABLE");
        s->setValue("rank", i);
        s->setValue("lastModified", ns::Date(1700000000 + i));
        s->setValue("genresData", ns::Value(r.genres));
        for (int k = 0; k < kStreamsPerStation; ++k) {
            auto stream = ctx.insertNewObject(model::kStreamEntity);
            stream->setValue("id", r.id * 10 + k);
            stream->setValue("streamURL", "http://stream.example.com/" + r.subdomain + "/" + std::to_string(k));
            stream->setValue("bitRate", 128);
            stream->setValue("contentType", "audio/mpeg");
            stream->setValue("streamContentFormat", "MP3");
            stream->setObject("station", s);
        }
    }
}

double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The kernel's part of the timed stretches (system CPU time and page
// faults): process CPU time also counts the faults of the memory an import
// grows into and the writes of the WAL, which no instruction profile shows.
// Under callgrind the same stretches, and only they, are instrumented (on
// every thread: the import runs on its context's queue):
//   valgrind --tool=callgrind --instr-atstart=no data_import_bench --benchmark_filter=Raw
struct KernelShare {
    double sysSeconds = 0;
    long faults = 0;
    rusage start{};

    static double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }
    void resume() {
        ::getrusage(RUSAGE_SELF, &start);
        CALLGRIND_START_INSTRUMENTATION;
    }
    void pause() {
        CALLGRIND_STOP_INSTRUMENTATION;
        rusage now{};
        ::getrusage(RUSAGE_SELF, &now);
        sysSeconds += seconds(now.ru_stime) - seconds(start.ru_stime);
        faults += now.ru_minflt - start.ru_minflt;
    }
    void report(benchmark::State& state) const {
        state.counters["sys_ms"] = benchmark::Counter(sysSeconds * 1000, benchmark::Counter::kAvgIterations);
        state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    }
};

void BM_ImportStationsOnePrivateSave(benchmark::State& state) {
    KernelShare kernel;
    double objectsSeconds = 0;  // making the objects; the rest is the save
    for (auto _ : state) {
        state.PauseTiming();
        auto coordinator = openStore(scratch("import.sqlite"));
        auto ctx = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(coordinator);
        auto commits = coordinator->sqliteStore()->commitCount();
        state.ResumeTiming();
        kernel.resume();
        ctx->performAndWait([&] {
            const double start = processCpuSeconds();
            importStations(*ctx);
            objectsSeconds += processCpuSeconds() - start;
            ns::Error error;
            if (!ctx->save(&error)) state.SkipWithError(error.localizedDescription().c_str());
        });
        kernel.pause();
        state.PauseTiming();
        state.counters["transactions"] = static_cast<double>(coordinator->sqliteStore()->commitCount() - commits);
        ctx.reset();
        coordinator.reset();
        state.ResumeTiming();
    }
    state.counters["stations/s"] = benchmark::Counter(kStations, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["objects_ms"] = benchmark::Counter(objectsSeconds * 1000, benchmark::Counter::kAvgIterations);
    kernel.report(state);
}
BENCHMARK(BM_ImportStationsOnePrivateSave)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(3);

// The same rows straight into the same tables: prepared statements, one
// transaction, nothing else.
void BM_RawSQLiteInsertSameRows(benchmark::State& state) {
    KernelShare kernel;
    for (auto _ : state) {
        state.PauseTiming();
        auto path = scratch("raw.sqlite");
        openStore(path);  // the same schema, then closed
        // The connection as the store opens its own: WAL, NORMAL syncs, no
        // mutex of its own and the store's 16 MB page cache (with SQLite's
        // default 2 MB the transaction spills pages into the WAL before its
        // commit, work the store does not do).
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA cache_size=-16384; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt *station = nullptr, *stream = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO e_Station (pk, opt, a_id, a_subdomain, a_name, a_type, a_country, a_city, "
                           "a_descriptionText, a_website, a_logo100x100, a_playable, a_rank, a_lastModified, "
                           "a_genresData, a_sectionPosition, a_autoplay, a_hideReferer, a_highlighted, "
                           "a_highlightPosition, a_sectionPlaceHolder, a_recommended, a_local, a_editorTip, "
                           "a_editorRank, a_sponsored, a_sponsoredColored, a_sponsoredLogoBackground, "
                           "a_homeSponsoredPosition, a_streamPlayingStatus) VALUES (?, 1, ?, ?, ?, 'radio_station', "
                           "?, ?, ?, ?, ?, 'PLAYABLE', ?, ?, ?, -10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
                           -1, &station, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO e_Stream (pk, opt, a_id, a_original, a_streamURL, a_bitRate, a_contentType, "
                           "a_streamContentFormat, r_station, o_station) VALUES (?, 1, ?, 0, ?, 128, 'audio/mpeg', "
                           "'MP3', ?, ?)",
                           -1, &stream, nullptr);
        state.ResumeTiming();
        kernel.resume();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        long long streamKey = 0;
        for (int i = 0; i < kStations; ++i) {
            auto r = stationRow(i);
            sqlite3_bind_int64(station, 1, i + 1);
            sqlite3_bind_int64(station, 2, r.id);
            sqlite3_bind_text(station, 3, r.subdomain.data(), static_cast<int>(r.subdomain.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(station, 4, r.name.data(), static_cast<int>(r.name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(station, 5, r.country.data(), static_cast<int>(r.country.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(station, 6, r.city.data(), static_cast<int>(r.city.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(station, 7, r.description.data(), static_cast<int>(r.description.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(station, 8, r.website.data(), static_cast<int>(r.website.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(station, 9, r.logo.data(), static_cast<int>(r.logo.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(station, 10, i);
            sqlite3_bind_double(station, 11, 1700000000.0 + i);
            sqlite3_bind_blob(station, 12, r.genres.data(), static_cast<int>(r.genres.size()), SQLITE_TRANSIENT);
            sqlite3_step(station);
            sqlite3_reset(station);
            for (int k = 0; k < kStreamsPerStation; ++k) {
                std::string url = "http://stream.example.com/" + r.subdomain + "/" + std::to_string(k);
                sqlite3_bind_int64(stream, 1, ++streamKey);
                sqlite3_bind_int64(stream, 2, r.id * 10 + k);
                sqlite3_bind_text(stream, 3, url.data(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(stream, 4, i + 1);
                sqlite3_bind_int64(stream, 5, k);
                sqlite3_step(stream);
                sqlite3_reset(stream);
            }
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        kernel.pause();
        state.PauseTiming();
        sqlite3_finalize(station);
        sqlite3_finalize(stream);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["stations/s"] = benchmark::Counter(kStations, benchmark::Counter::kIsIterationInvariantRate);
    kernel.report(state);
}
BENCHMARK(BM_RawSQLiteInsertSameRows)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(3);

// A list screen's first read: 1,000 stations of 10,000 in name order (the
// localized, case-insensitive comparison), on a fresh main context.
void BM_FetchSorted1000OnMainContext(benchmark::State& state) {
    auto coordinator = openStore(scratch("fetch.sqlite"));
    {
        auto ctx = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(coordinator);
        ctx->performAndWait([&] {
            importStations(*ctx);
            ctx->save();
        });
    }
    cd::FetchRequest request(model::kStationEntity);
    request.predicate = cd::key("type") == "radio_station";
    request.sortDescriptors = {cd::SortDescriptor::localized("name")};
    request.fetchLimit = 1000;
    for (auto _ : state) {
        auto main = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::MainQueue);
        main->setPersistentStoreCoordinator(coordinator);
        auto rows = main->executeFetchRequest(request);
        if (!rows || rows->size() != 1000) state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_FetchSorted1000OnMainContext)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
