// Station list replies imported by the entity manager into a fresh store
// ("search/stationList" with 100, 1,000 and 10,000 stations of two streams
// each), and the same reply again over the stored rows (every station found,
// its streams rebuilt), each timed from the reply to the saved store; and,
// on its own, reading the reply's JSON text into the values they start from.
//
// The merge of such an import into the main context is its own figure: the
// import runs on another thread (as the REST client's operations do) while
// the main thread turns its run loop with a list of stations on screen (a
// fetched-results controller sorted by name); every pass of the loop that
// did work is a slice of main-thread time. Counters: main_ms (all slices),
// max_slice_ms (the longest), slices, the same two as the main thread's CPU
// time (main_cpu_ms, max_slice_cpu_ms: on a busy machine the wall clock also
// counts the time the thread waited for a core), and list_refetch_cpu_ms,
// what one refetch of the list on screen costs by itself (it follows the
// merge's change notice, in the merge's last slice).
//
//   build/bench/station_import_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/VTOAppDelegate.h"
#include "data/FetchedResultsController.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "model/EntityManager.h"
#include "model/Model.h"

using namespace vantuo;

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

// CPU seconds of the whole process (every thread): on a busy machine the
// wall clock also counts other programs' time.
double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds of the calling thread: what a slice cost the main thread
// itself, whatever else the machine ran meanwhile.
double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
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
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto em = freshStore();
        state.ResumeTiming();
        const double start = processCpuSeconds();
        em->saveStationList(reply);
        cpu += processCpuSeconds() - start;
        state.PauseTiming();
        ns::RunLoop::main().runUntilIdle();  // the merges into the main context
        state.ResumeTiming();
    }
    state.counters["stations/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["stations/cpu_s"] = static_cast<double>(count) * static_cast<double>(state.iterations()) / cpu;
}
BENCHMARK(BM_StationListIntoEmptyStore)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What comes before the import in the REST client: the reply's JSON text
// read into values (the imports above start from those values).
void BM_StationListReplyParse(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = stationList(count).toJSON();
    for (auto _ : state) {
        auto reply = ns::Value::fromJSON(text);
        if (!reply) state.SkipWithError("the reply did not parse");
        benchmark::DoNotOptimize(reply);
    }
    state.counters["stations/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_StationListReplyParse)->Arg(10000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_StationListOverStoredStations(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const ns::Value reply = stationList(count);
    auto em = freshStore();
    em->saveStationList(reply);
    ns::RunLoop::main().runUntilIdle();
    double cpu = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        em->saveStationList(reply);
        cpu += processCpuSeconds() - start;
        state.PauseTiming();
        ns::RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["stations/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["stations/cpu_s"] = static_cast<double>(count) * static_cast<double>(state.iterations()) / cpu;
}
BENCHMARK(BM_StationListOverStoredStations)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread's share of an import: the reply is imported on another
// thread while the main run loop turns; the time of each pass that did work
// counts. Arg 0: into an empty store; 1: over the same stations stored.
void BM_MergeIntoMainContext(benchmark::State& state) {
    const int count = 10000;
    const bool overStored = state.range(0) != 0;
    const ns::Value reply = stationList(count);
    using clock = std::chrono::steady_clock;
    double totalMs = 0, maxSliceMs = 0, slices = 0, cpuTotalMs = 0, maxSliceCpuMs = 0, refetchCpuMs = 0;
    for (auto _ : state) {
        auto em = freshStore();
        if (overStored) {
            em->saveStationList(reply);
            ns::RunLoop::main().runUntilIdle();
        }
        auto main = VTOAppDelegate::shared()->managedObjectContext();
        cd::FetchRequest request(model::kStationEntity);
        request.sortDescriptors = {cd::SortDescriptor::localized("name")};
        request.fetchLimit = 100;
        cd::FetchedResultsController list(request, main);
        list.performFetch();

        std::atomic<bool> done{false};
        std::thread importer([&] {
            em->saveStationList(reply);
            done = true;
        });
        double iterationMs = 0;
        for (;;) {
            const bool finished = done.load();
            const auto start = clock::now();
            const double startCpu = threadCpuSeconds();
            const bool did = ns::RunLoop::main().runOnce(0);
            const double ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
            const double cpuMs = (threadCpuSeconds() - startCpu) * 1000;
            if (did) {
                iterationMs += ms;
                maxSliceMs = std::max(maxSliceMs, ms);
                cpuTotalMs += cpuMs;
                maxSliceCpuMs = std::max(maxSliceCpuMs, cpuMs);
                ++slices;
                continue;
            }
            if (finished && ns::DispatchQueue::backgroundWork() == 0) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        importer.join();
        if (list.fetchedObjects().size() != 100) state.SkipWithError("the list did not see the import");
        // What the list's own refetch (after the merge's one change notice) costs.
        const double refetchStart = threadCpuSeconds();
        list.performFetch();
        refetchCpuMs += (threadCpuSeconds() - refetchStart) * 1000;
        totalMs += iterationMs;
        state.SetIterationTime(iterationMs / 1000.0);
    }
    state.counters["main_ms"] = totalMs / static_cast<double>(state.iterations());
    state.counters["max_slice_ms"] = maxSliceMs;
    state.counters["slices"] = slices / static_cast<double>(state.iterations());
    state.counters["main_cpu_ms"] = cpuTotalMs / static_cast<double>(state.iterations());
    state.counters["max_slice_cpu_ms"] = maxSliceCpuMs;
    state.counters["list_refetch_cpu_ms"] = refetchCpuMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MergeIntoMainContext)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
