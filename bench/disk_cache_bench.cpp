// What a hit in the disk URL cache costs the caller: a list reply served
// from the memory level, and the same reply read back from its file (the
// first lookup after a launch). The policy's address matching, which every
// lookup and store pays, is measured on its own.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/Calendar.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "net/URLCache.h"
#include "service/DiskURLCache.h"
#include "ui/UIApplication.h"

using namespace vantuo;

namespace {

// A station list reply of 60 stations (12 KB).
std::string listBody() {
    std::string body = "{\"success\":1,\"result\":[";
    for (int i = 0; i < 60; ++i) {
        if (i) body += ",";
        body += R"({"id":)" + std::to_string(1000 + i) +
                R"(,"name":"Station name","subdomain":"station","genres":["Pop","Rock"],"city":"Hamburg",)"
                R"("logo100x100":"https://static.vantuo.test/logos/100.png","streamUrls":[{"streamUrl":"http://s.test/a.mp3"}]})";
    }
    return body + "]}";
}

struct Home {
    Home() {
        char pattern[] = "/tmp/vantuo-bench-XXXXXX";
        path = ::mkdtemp(pattern);
        ::setenv("VANTUO_HOME", path.c_str(), 1);
        ns::Paths::reset();
        // No refresh loop: the application is in the background.
        ui::UIApplication::sharedApplication().setApplicationState(ui::UIApplicationState::Background);
    }
    ~Home() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

std::shared_ptr<DiskURLCache> filledCache(std::size_t memoryCapacity, const net::URLRequest& request) {
    auto cache = DiskURLCache::create(memoryCapacity, DiskURLCache::kDefaultDiskCapacity, DiskURLCache::defaultCachePath());
    ns::DispatchQueue::drainAll();
    const std::string body = listBody();
    net::HTTPHeaders headers;
    headers.set("Date", ns::DateFormat::formatHTTPDate(ns::Date::now()));
    headers.set("Content-Type", "application/json");
    cache->storeCachedResponse(
        net::CachedURLResponse(net::HTTPURLResponse(request.url(), 200, "HTTP/1.1", headers), ns::Data(body.begin(), body.end())),
        request);
    ns::DispatchQueue::drainAll();
    return cache;
}

const net::URLRequest& listRequest() {
    static const net::URLRequest request(*ns::URL::parse(
        "https://api.vantuo.test/info/v2/search/stationsbygenre?genre=Rock&sorttype=RANK&pageindex=1&apikey="
        "0123456789abcdef0123456789abcdef01234567&locale=en_US"));
    return request;
}

void BM_MemoryHit(benchmark::State& state) {
    Home home;
    auto cache = filledCache(DiskURLCache::kDefaultMemoryCapacity, listRequest());
    if (!cache->cachedResponseForRequest(listRequest())) state.SkipWithError("no hit");
    for (auto _ : state) benchmark::DoNotOptimize(cache->cachedResponseForRequest(listRequest()));
}
BENCHMARK(BM_MemoryHit)->Unit(benchmark::kMicrosecond);

// Without a memory level every hit reads, checks and decodes the file.
void BM_DiskHit(benchmark::State& state) {
    Home home;
    auto cache = filledCache(0, listRequest());
    if (!cache->cachedResponseForRequest(listRequest())) state.SkipWithError("no hit");
    for (auto _ : state) benchmark::DoNotOptimize(cache->cachedResponseForRequest(listRequest()));
}
BENCHMARK(BM_DiskHit)->Unit(benchmark::kMicrosecond);

void BM_PolicyMatch(benchmark::State& state) {
    Home home;
    auto cache = DiskURLCache::create(0, DiskURLCache::kDefaultDiskCapacity, DiskURLCache::defaultCachePath());
    ns::DispatchQueue::drainAll();
    const std::string address = listRequest().url().absoluteString();
    for (auto _ : state) benchmark::DoNotOptimize(cache->cacheInfoForUrl(address));
}
BENCHMARK(BM_PolicyMatch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
