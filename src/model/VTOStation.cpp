/*
 * Decodes station records and answers the keyed reads that screens and playback make on a station.
 * JSONKeyPathsByPropertyKey maps property names to JSON keys. JSONTransformerForKey supplies a
 * converter for the properties whose JSON shape differs from the member type. properties binds the
 * names, plus nowPlaying and stationListName, to the members. valueForKey serves three computed
 * keys ahead of the stored ones. Equality and hashing both rest on the uid alone, which keeps them
 * consistent.
 */
#include "model/VTOStation.h"

#include <algorithm>
#include <cctype>

#include "foundation/Format.h"
#include "model/ImportValues.h"

namespace vantuo {

namespace {
// Registers VTOStation for archiving at static initialization; the true value only gives the call
// an initializer to run in.
[[maybe_unused]] const bool stationRegistered = (mapping::registerArchivable<VTOStation>(), true);
}  // namespace

const mapping::KeyPathTable& VTOStation::JSONKeyPathsByPropertyKey() {
    // Several property names differ from their JSON keys: for example, uid reads "id", type reads
    // "stationType" and longDescription reads "description". nowPlaying and stationListName have
    // no entry; they are set through the const setters.
    static const mapping::KeyPathTable table{
        {"uid", "id"},
        {"name", "name"},
        {"hideReferer", "hideReferer"},
        {"type", "stationType"},
        {"website", "website"},
        {"shortDescription", "shortDescription"},
        {"longDescription", "description"},
        {"subdomain", "subdomain"},
        {"genreNames", "genres"},
        {"familyNames", "family"},
        {"languageNames", "language"},
        {"topicNames", "topics"},
        {"city", "city"},
        {"region", "region"},
        {"country", "country"},
        {"continent", "continent"},
        {"logo44URL", "logo44x44"},
        {"logo100URL", "logo100x100"},
        {"logo175URL", "logo175x175"},
        {"streams", "streamUrls"},
        {"podcastEpisodes", "podcastUrls"},
        {"playable", "playable"},
    };
    return table;
}

// Keys not listed get nullptr, meaning no transformer.
mapping::ValueTransformerPtr VTOStation::JSONTransformerForKey(std::string_view key) {
    if (key == "uid") return uidJSONTransformer();
    if (key == "type") return typeJSONTransformer();
    if (key == "logo44URL") return logo44URLJSONTransformer();
    if (key == "logo100URL") return logo100URLJSONTransformer();
    if (key == "logo175URL") return logo175URLJSONTransformer();
    if (key == "streams") return streamsJSONTransformer();
    if (key == "longDescription" || key == "shortDescription") {
        // The value is copied with the station through lists, signals and
        // play requests: a description of megabytes went with every copy,
        // while a screen lays out its first 8,000 characters.
        static const auto shown = mapping::ValueTransformer::withForward(
            [](const ns::Value& v) -> ns::Value { return imports::shownText(v); });
        // Built once and shared by both description keys.
        return shown;
    }
    return nullptr;
}

const mapping::PropertyTable& VTOStation::properties() {
    // dataSource_ is a weak pointer and is not in this table, which is why valueForKey answers
    // that key itself.
    static const mapping::PropertyTable table = mapping::PropertyTable::Builder<VTOStation>()
                                                    .add("uid", &VTOStation::uid_)
                                                    .add("name", &VTOStation::name_)
                                                    .add("hideReferer", &VTOStation::hideReferer_)
                                                    .add("type", &VTOStation::type_)
                                                    .add("website", &VTOStation::website_)
                                                    .add("shortDescription", &VTOStation::shortDescription_)
                                                    .add("longDescription", &VTOStation::longDescription_)
                                                    .add("subdomain", &VTOStation::subdomain_)
                                                    .add("genreNames", &VTOStation::genreNames_)
                                                    .add("familyNames", &VTOStation::familyNames_)
                                                    .add("languageNames", &VTOStation::languageNames_)
                                                    .add("topicNames", &VTOStation::topicNames_)
                                                    .add("city", &VTOStation::city_)
                                                    .add("region", &VTOStation::region_)
                                                    .add("country", &VTOStation::country_)
                                                    .add("continent", &VTOStation::continent_)
                                                    .add("logo44URL", &VTOStation::logo44URL_)
                                                    .add("logo100URL", &VTOStation::logo100URL_)
                                                    .add("logo175URL", &VTOStation::logo175URL_)
                                                    .add("streams", &VTOStation::streams_)
                                                    .add("podcastEpisodes", &VTOStation::podcastEpisodes_)
                                                    .add("playable", &VTOStation::playable_)
                                                    .add("nowPlaying", &VTOStation::nowPlaying_)
                                                    .add("stationListName", &VTOStation::stationListName_)
                                                    .build();
    return table;
}

// An id sent as the number 42 and one sent as "42" both end up as the uid "42", so equals and hash
// treat them as the same station.
mapping::ValueTransformerPtr VTOStation::uidJSONTransformer() {
    static const auto transformer = mapping::ValueTransformer::withForward([](const ns::Value& v) -> ns::Value {
        if (v.isString()) return v;
        if (v.isInteger() || v.isDouble()) {
            if (auto text = mapping::detail::numberText(v)) return ns::Value(*text);
        }
        // Booleans, arrays, objects and null, and numbers numberText cannot render, all give an
        // empty value.
        return {};
    });
    return transformer;
}

// Types become long long numbers because screens read the type by key as a number. The empty
// string maps to Unknown, not to RadioStation.
mapping::ValueTransformerPtr VTOStation::typeJSONTransformer() {
    static const auto transformer = mapping::valueMappingTransformerWithDictionary({
        {ns::Value("radio_station"), ns::Value(static_cast<long long>(VTOStationTypeRadioStation))},
        {ns::Value("podcast"), ns::Value(static_cast<long long>(VTOStationTypePodcast))},
        {ns::Value(""), ns::Value(static_cast<long long>(VTOStationTypeUnknown))},
    });
    return transformer;
}

// All three logo sizes convert the same way, into the ns::URL members.
mapping::ValueTransformerPtr VTOStation::logo44URLJSONTransformer() { return mapping::URLValueTransformer(); }
mapping::ValueTransformerPtr VTOStation::logo100URLJSONTransformer() { return mapping::URLValueTransformer(); }
mapping::ValueTransformerPtr VTOStation::logo175URLJSONTransformer() { return mapping::URLValueTransformer(); }

// Built once; each element is decoded as a VTOStream record.
mapping::ValueTransformerPtr VTOStation::streamsJSONTransformer() {
    static const auto transformer = mapping::JSONArrayTransformerWithModelClass<VTOStream>();
    return transformer;
}

// An absent name gives "Station:<>".
std::string VTOStation::sharingDescription() const {
    return ns::format("Station:<%@>\n", {name_.value_or("")});
}

// The comparison is exact, so "not_playable" or "PLAYABLE" is allowed, and so is an absent value.
bool VTOStation::isAllowed() const {
    if (!playable_) return true;
    return *playable_ != "INVALID" && *playable_ != "NOT_PLAYABLE" && *playable_ != "MAY_BE_PLAYABLE";
}

// Computed keys are checked before the base lookup, so they take precedence over any stored
// property of the same name. A data source that has already been released gives an empty ns::Value
// rather than nullopt.
std::optional<ns::Value> VTOStation::valueForKey(std::string_view key) const {
    if (key == "isAllowed") return ns::Value(isAllowed());
    if (key == "isEnriched") return ns::Value(isEnriched());
    if (key == "dataSource") {
        if (auto source = dataSource_.lock()) return ns::Value(ns::ObjectPtr(std::move(source)));
        return ns::Value();
    }
    return ModelObject::valueForKey(key);
}

// Only the uid is compared, so two stations with the same uid but different names are equal. Two
// stations that both lack a uid are also equal, because two empty optionals compare equal.
bool VTOStation::equals(const ns::Object& other) const {
    if (this == &other) return true;
    const auto* station = dynamic_cast<const VTOStation*>(&other);
    return station && station->uid_ == uid_;
}

// Genres {"News", "Talk"} and topics {"news", "", "Sports"} give "News, Talk, Sports": the first
// spelling seen is kept. The seen list is searched linearly.
std::string VTOStation::tagsText(const std::vector<std::string>& genres, const std::vector<std::string>& topics) {
    std::vector<std::string> seen;
    std::string out;
    for (const auto* names : {&genres, &topics}) {
        for (const auto& name : *names) {
            if (name.empty()) continue;
            std::string folded = name;
            // Folds byte by byte. The unsigned char cast keeps std::tolower defined for bytes
            // above 127.
            std::transform(folded.begin(), folded.end(), folded.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
            seen.push_back(std::move(folded));
            // The separator goes only between names, so the result never starts or ends with ", ".
            if (!out.empty()) out += ", ";
            out += name;
        }
    }
    return out;
}

// An absent uid hashes to 0, which matches equals treating two absent uids as equal.
std::size_t VTOStation::hash() const { return uid_ ? std::hash<std::string>()(*uid_) : 0; }

}  // namespace vantuo
