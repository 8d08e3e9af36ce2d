/*
 * Builds the generated pop stations as catalogue records, one for each index i. Index i takes a
 * place by i % 13 and a word by (i / 13) % 20, so the default 260 stations each get a different
 * "City Word" name. Every record streams the "pop" channel. Its id, rank, subdomain, bit rate and
 * logo paths are all derived from i.
 */
#include "demo-service/DemoFiller.h"

#include <array>
#include <string>

namespace vantuo::demo {

namespace {

// A city together with the country and language its filler stations are listed under.
struct FillerPlace {
    const char* city;
    const char* country;
    const char* language;
};

constexpr std::array<FillerPlace, 13> kFillerPlaces{{
    {"Hamburg", "Germany", "German"},   {"Leipzig", "Germany", "German"},   {"Vienna", "Austria", "German"},
    {"Zurich", "Switzerland", "German"}, {"Lyon", "France", "French"},       {"Marseille", "France", "French"},
    {"Porto", "Portugal", "Portuguese"}, {"Seville", "Spain", "Spanish"},    {"Turin", "Italy", "Italian"},
    {"Gdansk", "Poland", "Polish"},      {"Malmo", "Sweden", "Swedish"},     {"Aarhus", "Denmark", "Danish"},
    {"Glasgow", "United Kingdom", "English"},
}};

constexpr std::array<const char*, 20> kFillerWords{
    "Pop", "Hits", "Charts", "Wave", "Sunshine", "Neon", "Radio One", "City Pop", "Airplay", "Top 40",
    "Melody", "Groove", "Sound", "Beat", "Nights", "Mornings", "Classics", "Summer", "Cafe", "Express",
};

}  // namespace

std::vector<ns::Value> DemoFiller::stations(std::size_t count) {
    std::vector<ns::Value> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Example: i = 14 gives place 14 % 13 = 1 (Leipzig) and word (14 / 13) % 20 = 1 (Hits), so
        // the name is "Leipzig Hits". The word only moves on after all thirteen places have been
        // used.
        const FillerPlace& place = kFillerPlaces[i % kFillerPlaces.size()];
        const char* word = kFillerWords[(i / kFillerPlaces.size()) % kFillerWords.size()];
        const long long id = kFirstId + static_cast<long long>(i);
        // The subdomain is also the stem of the logo file names below. The logo route cuts a file
        // at its last dash and looks up that stem, so "popfill3-100.png" finds this station at 100
        // pixels.
        const std::string subdomain = "popfill" + std::to_string(i);
        std::string name = std::string(place.city) + " " + word;
        // Names repeat after every place met every word once.
        if (i >= kFillerPlaces.size() * kFillerWords.size()) name += " " + std::to_string(i);
        // The stream id is the station id times ten (40000 gives 400000). The bit rate cycles
        // through 64, 96, 128 and 160 with i % 4. The "/channel/pop.mp3" URL gives this station
        // the channel "pop" when stations are indexed.
        ns::Dictionary stream{{"id", id * 10},
                              {"streamUrl", "{{stream}}/channel/pop.mp3"},
                              {"bitRate", 64 + 32 * static_cast<long long>(i % 4)},
                              {"streamContentFormat", "MP3"},
                              {"contentType", "audio/mpeg"},
                              {"sampleRate", 44100}};
        ns::Dictionary record{
            {"id", id},
            {"subdomain", subdomain},
            {"name", name},
            {"stationType", "radio_station"},
            {"hideReferer", false},
            {"website", "https://" + subdomain + ".example.org/"},
            {"shortDescription", std::string("Pop from ") + place.city},
            {"description", std::string("A generated pop station of the demo, from ") + place.city +
                                ": its stream is the pop tone played on this machine."},
            {"genres", ns::Array{ns::Value(kGenre)}},
            {"family", ns::Array{ns::Value("Vantuo Filler")}},
            {"language", ns::Array{ns::Value(place.language)}},
            {"topics", ns::Array{ns::Value("Music")}},
            {"types", ns::Array{ns::Value("Radio")}},
            {"city", place.city},
            {"country", place.country},
            {"continent", "Europe"},
            {"rank", 100 + static_cast<long long>(i)},
            {"playable", "PLAYABLE"},
            {"logo44x44", "{{static}}/logos/" + subdomain + "-44.png"},
            {"logo100x100", "{{static}}/logos/" + subdomain + "-100.png"},
            {"logo175x175", "{{static}}/logos/" + subdomain + "-175.png"},
            {"lastModified", "2026-11-01T10:00:00.000+0000"},
            {"streamUrls", ns::Array{ns::Value(std::move(stream))}},
        };
        out.emplace_back(std::move(record));
    }
    return out;
}

}  // namespace vantuo::demo
