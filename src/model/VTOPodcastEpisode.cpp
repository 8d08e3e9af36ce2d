/*
 * Describes a podcast episode for the JSON mapping layer: the keys it reads, the fields they fill
 * and a transformer that turns the "published" text into a date. fromJSONArray decodes each record
 * through the adapter, drops those that fail and orders the rest by episode number. Parsing of the
 * date text goes through leading-integer reading, single-space splitting and a month prefix
 * lookup.
 */
#include "model/VTOPodcastEpisode.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "foundation/Calendar.h"

namespace vantuo {

namespace {

// Registration runs once during static initialization, before main.
[[maybe_unused]] const bool registered = (mapping::registerArchivable<VTOPodcastEpisode>(), true);

// The leading integer of a text, as the platform reads "05," or " 2016":
// optional white space and sign, then digits; 0 when there are none.
long leadingInteger(std::string_view s) {
    // For example, " 2016" gives 2016, "05," gives 5, "-3x" gives -3 and "" or "x" gives 0.
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long value = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        // This stops before value * 10 + 9 could pass LONG_MAX and saturates to LONG_MAX, or
        // LONG_MIN when the text is negative.
        if (value > (LONG_MAX - 9) / 10) return negative ? LONG_MIN : LONG_MAX;
        value = value * 10 + (s[i] - '0');
    }
    return negative ? -value : value;
}

// The value is clamped into half the int range, so a year of LONG_MAX becomes INT_MAX / 2.
int clampToInt(long v) { return static_cast<int>(std::clamp<long>(v, INT_MIN / 2, INT_MAX / 2)); }

std::vector<std::string_view> splitAtSpaces(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        // The text is split at every single space, and doubled spaces leave empty parts, so "a  b"
        // gives "a", "", "b".
        std::size_t pos = s.find(' ', start);
        if (pos == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

}  // namespace

const mapping::KeyPathTable& VTOPodcastEpisode::JSONKeyPathsByPropertyKey() {
    static const mapping::KeyPathTable table{
        {"title", "title"},
        {"episodeDescription", "description"},
        {"streamUrl", "streamUrl"},
        {"episode", "episode"},
        {"published", "published"},
        {"duration", "duration"},
    };
    return table;
}

mapping::ValueTransformerPtr VTOPodcastEpisode::JSONTransformerForKey(std::string_view key) {
    // Only "published" is transformed, and the other keys map their JSON values as they are.
    if (key == "published") return publishedJSONTransformer();
    return nullptr;
}

const mapping::PropertyTable& VTOPodcastEpisode::properties() {
    static const mapping::PropertyTable table = mapping::PropertyTable::Builder<VTOPodcastEpisode>()
                                                    .add("title", &VTOPodcastEpisode::title_)
                                                    .add("episodeDescription", &VTOPodcastEpisode::episodeDescription_)
                                                    .add("streamUrl", &VTOPodcastEpisode::streamUrl_)
                                                    .add("episode", &VTOPodcastEpisode::episode_)
                                                    .add("published", &VTOPodcastEpisode::published_)
                                                    .add("duration", &VTOPodcastEpisode::duration_)
                                                    .build();
    return table;
}

mapping::ValueTransformerPtr VTOPodcastEpisode::publishedJSONTransformer() {
    static const auto transformer = mapping::ValueTransformer::withForward([](const ns::Value& v) -> ns::Value {
        const std::string* text = v.getString();
        if (text) {
            auto parts = splitAtSpaces(*text);
            // "Mon, 05 Dec 2016 10:00:00 +0000" splits into six parts: parts[1] "05", parts[2]
            // "Dec" and parts[3] "2016" give day 5, month 12 and year 2016. The time and zone
            // parts are ignored.
            if (parts.size() > 3) {
                ns::DateComponents c;
                c.day = clampToInt(leadingInteger(parts[1]));
                c.month = monthNumberFromName(parts[2]);
                c.year = clampToInt(leadingInteger(parts[3]));
                return ns::Value(ns::Calendar::dateFromComponents(c));
            }
        }
        // A value that is not a string, or one of three parts or fewer, gives the decoding moment.
        return ns::Value(ns::Date::now());
    });
    return transformer;
}

int VTOPodcastEpisode::monthNumberFromName(std::string_view name) {
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (name.starts_with(months[i])) return i + 1;
    return 1;
}

std::shared_ptr<const VTOPodcastEpisode> VTOPodcastEpisode::fromJSON(const ns::Value& record) {
    return mapping::JSONAdapter::modelOfClass<VTOPodcastEpisode>(record);
}

std::optional<std::vector<VTOPodcastEpisode>> VTOPodcastEpisode::fromJSONArray(const ns::Value& records) {
    const ns::Array* elements = records.getArray();
    // A value that is not an array gives nullopt rather than an empty vector.
    if (!elements) return std::nullopt;
    return fromJSONArray(*elements);
}

std::vector<VTOPodcastEpisode> VTOPodcastEpisode::fromJSONArray(const ns::Array& records) {
    std::vector<VTOPodcastEpisode> episodes;
    episodes.reserve(records.size());
    for (const auto& record : records)
        if (auto episode = fromJSON(record)) episodes.push_back(*episode);
    // A stable sort keeps records with equal episode numbers in their input order.
    std::stable_sort(episodes.begin(), episodes.end(),
                     [](const VTOPodcastEpisode& a, const VTOPodcastEpisode& b) { return a.episode_ < b.episode_; });
    return episodes;
}

}  // namespace vantuo
