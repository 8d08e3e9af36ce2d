/*
 * Builds the demo station's record as the fake service answers it: one dictionary of station
 * fields with a single stream entry that plays from `streamURL`. The logo fields keep the
 * `{{static}}` placeholder; once the record is added to the catalogue, the catalogue's render step
 * replaces it with its static base.
 */
#include "support/fakeservice/DemoCatalogue.h"

namespace vantuo::test {

ns::Value DemoCatalogue::station(const std::string& streamURL) {
    // The stream entry has an id of its own, separate from the station's kStationID; the station
    // lists it under "streamUrls".
    ns::Dictionary stream{{"id", 3011},
                          {"streamUrl", streamURL},
                          {"bitRate", 96},
                          {"streamContentFormat", "MP3"},
                          {"contentType", "audio/mpeg"},
                          {"sampleRate", 44100}};
    ns::Dictionary record{
        {"id", kStationID},
        {"subdomain", kSubdomain},
        {"name", kName},
        {"stationType", "radio_station"},
        {"hideReferer", false},
        {"website", "https://www.vantuo.test/"},
        {"shortDescription", "Test tones on this machine"},
        {"description", "A tone that changes its note, and its title, every few seconds."},
        {"genres", ns::Array{ns::Value("Test tones")}},
        {"family", ns::Array{ns::Value("Vantuo")}},
        {"language", ns::Array{ns::Value("English")}},
        {"topics", ns::Array{ns::Value("Music")}},
        {"types", ns::Array{ns::Value("Radio")}},
        {"city", "Berlin"},
        {"region", "Berlin"},
        {"country", "Germany"},
        {"continent", "Europe"},
        {"rank", 6},
        {"playable", "PLAYABLE"},
        {"logo44x44", "{{static}}/logos/vantuodemo-44.png"},
        {"logo100x100", "{{static}}/logos/vantuodemo-100.png"},
        {"logo175x175", "{{static}}/logos/vantuodemo-175.png"},
        {"lastModified", "2017-05-01T10:00:00.000+0000"},
        {"streamUrls", ns::Array{ns::Value(std::move(stream))}},
    };
    // The record is moved into the returned value, so each call builds a fresh copy.
    return ns::Value(std::move(record));
}

}  // namespace vantuo::test
