// Station list replies imported by the entity manager into a fresh store
// ("search/stationList" with 100, 1,000 and 10,000 stations of two streams
// each), and the same reply again over the stored rows (every station found,
// its streams rebuilt).
//
//   build/bench/station_import_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/VTOAppDelegate.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "model/EntityManager.h"

namespace {

ns::Value stationList(int count) {
    ns::Array items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        ns::Array streams;
        for (int k = 0; k < 2; ++k)
            streams.push_back(ns::Value::dict({{"id", ns::Value(i * 10 + k + 1)},
                                               {"streamUrl", ns::Value("http://streams.example.com/" + n + "/" + std::to_string(k))},
                                               {"bitRate", ns::Value(128)},
                                               {"contentType", ns::Value("audio/mpeg")}}));
        items.push_back(ns::Value::dict({
            {"id", ns::Value(100000 + i)},
            {"subdomain", ns::Value("station" + n)},
            {"name", ns::Value("Radio " + n)},
            {"stationType", ns::Value("radio_station")},
            {"country", ns::Value(i % 2 ? "Germany" : "Austria")},
            {"city", ns::Value("City " + std::to_string(i % 97))},
            {"genres", ns::Value::array({ns::Value("Genre " + std::to_string(i % 30)), ns::Value("Pop")})},
            {"family", ns::Value::array({ns::Value("Family")})},
            {"language", ns::Value::array({ns::Value("German")})},
            {"logo100x100", ns::Value("https://static.example.com/" + n + "/100.png")},
            {"streamUrls", ns::Value(std::move(streams))},
        }));
    }
    return ns::Value::dict({{"items", ns::Value(std::move(items))}});
}

// A fresh store in a scratch home, with the entity manager on it.
std::shared_ptr<EntityManager> freshStore() {
    static const std::string home = [] {
        std::string pattern = "/tmp/vantuo-import-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        ::setenv("VANTUO_HOME", pattern.c_str(), 1);
        ns::Paths::reset();
        return pattern;
    }();
    EntityManager::resetSharedInstanceForTesting();
    VTOAppDelegate::resetSharedForTesting();
    VTOAppDelegate::shared()->removeSqliteFiles();
    auto em = EntityManager::sharedInstance();
    em->setPersistentStoreCoordinator(VTOAppDelegate::shared()->persistentStoreCoordinator());
    em->setMainContext(VTOAppDelegate::shared()->managedObjectContext());
    return em;
}

void BM_StationListIntoEmptyStore(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const ns::Value reply = stationList(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto em = freshStore();
        state.ResumeTiming();
        em->saveStationList(reply);
        state.PauseTiming();
        ns::RunLoop::main().runUntilIdle();  // the merges into the main context
        state.ResumeTiming();
    }
    state.counters["stations/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StationListIntoEmptyStore)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StationListOverStoredStations(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const ns::Value reply = stationList(count);
    auto em = freshStore();
    em->saveStationList(reply);
    ns::RunLoop::main().runUntilIdle();
    for (auto _ : state) {
        em->saveStationList(reply);
        state.PauseTiming();
        ns::RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["stations/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StationListOverStoredStations)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
