// Decoding a station list reply and looking images up in the image cache,
// the two model paths that run while a list screen fills its cells.

#include <benchmark/benchmark.h>

#include <string>

#include "mapping/JSONAdapter.h"
#include "model/VTOImageCache.h"
#include "model/VTOStation.h"

using namespace vantuo;

namespace {

ns::Value stationList(int count) {
    ns::Array records;
    for (int i = 0; i < count; ++i) {
        auto record = ns::Value::fromJSON(R"({"id": )" + std::to_string(1000 + i) + R"(, "name": "Station",
            "stationType": "radio_station", "hideReferer": false, "shortDescription": "Pop and news",
            "subdomain": "station", "genres": ["Pop", "Rock"], "topics": ["News"], "language": ["German"],
            "family": [], "city": "Hamburg", "country": "Germany", "continent": "Europe",
            "logo44x44": "https://static.example/44.png", "logo100x100": "https://static.example/100.png",
            "logo175x175": "https://static.example/175.png", "playable": "PLAYABLE",
            "streamUrls": [{"id": 1, "streamUrl": "http://s.example/a.mp3", "bitRate": 128, "contentType": "audio/mpeg",
                            "streamContentFormat": "MP3", "sampleRate": 44100}]})");
        records.push_back(*record);
    }
    return ns::Value(std::move(records));
}

void BM_DecodeStationList(benchmark::State& state) {
    // The list is built once, outside the timed loop, so only the decoding of its records is
    // measured.
    ns::Value list = stationList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Each iteration decodes the whole array of records into station models.
        auto stations = mapping::JSONAdapter::modelsOfClass<VTOStation>(list);
        benchmark::DoNotOptimize(stations);
    }
    // Items count stations: with Arg(100), each iteration adds 100, so the reported rate is
    // stations decoded per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeStationList)->Arg(100);

void BM_ImageCacheLookup(benchmark::State& state) {
    VTOImageCache cache;
    // One 44x44 image with four bytes a pixel, shared by every cache entry below.
    auto image = std::make_shared<const ui::UIImage>(44, 44, 1.0, std::vector<std::uint8_t>(44 * 44 * 4));
    // Fills the cache under 2000 distinct URLs, numbered 0 to 1999 in the path.
    for (int i = 0; i < 2000; ++i) cache.setImage(image, "https://static.example/logos/" + std::to_string(i) + "/44.png");
    // The key names entry 1234 of those stored, so the lookup searches among all 2000 keys.
    std::string key = "https://static.example/logos/1234/44.png";
    // DoNotOptimize keeps the lookup's result from being discarded.
    for (auto _ : state) benchmark::DoNotOptimize(cache.imageForUrl(key));
}
BENCHMARK(BM_ImageCacheLookup);

}  // namespace

BENCHMARK_MAIN();
