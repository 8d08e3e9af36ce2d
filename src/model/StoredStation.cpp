/*
 * Reads a stored Station object's attributes by key for the screens. Logos go through the
 * kLogoAttributes table, and genres, topics and streams go through the object's relations.
 */
#include "model/StoredStation.h"

#include <algorithm>
#include <cctype>

#include "data/SortDescriptor.h"
#include "model/StoredLogos.h"

namespace vantuo {

// `which` indexes kLogoAttributes: logo100 passes 0 and logo175 passes 1.
StoredLogo StoredStation::logo(std::size_t which) const {
    const auto& attributes = model::kLogoAttributes[which];
    StoredLogo logo;
    logo.digest = text(attributes.digest);
    // The bytes are read only from a row whose logo was not moved out.
    if (logo.digest.empty()) logo.bytesInRow = object_.value(attributes.bytesInRow);
    return logo;
}

void StoredStation::addLogo175(ns::Dictionary& station) const {
    StoredLogo logo = logo175();
    // A digest wins over bytes in the row. A logo with neither adds no key, so the dictionary then
    // has neither "logo175Digest" nor "logo175Data".
    if (!logo.digest.empty())
        station["logo175Digest"] = ns::Value(std::move(logo.digest));
    else if (!logo.bytesInRow.isNull())
        station["logo175Data"] = std::move(logo.bytesInRow);
}

std::vector<std::string> StoredStation::genreNames() const {
    std::vector<std::string> names;
    for (const auto& genre : object_.objects("genres")) names.push_back(genre->value("name").asString());
    return names;
}

std::vector<std::string> StoredStation::topicNames() const {
    std::vector<std::string> names;
    for (const auto& topic : object_.objects("topics")) names.push_back(topic->value("name").asString());
    return names;
}

std::optional<ns::Value> StoredStation::firstStreamBitRate() const {
    const auto streams = object_.objects("streamURLs");
    // No streams gives nullopt, which differs from a first stream whose stored bitRate is null.
    if (streams.empty()) return std::nullopt;
    return streams.front()->value("bitRate");
}

bool StoredStation::isPodcast() const {
    std::string type = text("type");
    // Lowering every byte makes "Podcast" and "PODCAST" match as well.
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type == "podcast";
}

std::string StoredStation::sortedGenreText() const {
    auto names = genreNames();
    // For example, genres "rock" and "Jazz" give "Jazz, rock", where a plain byte order would put
    // "Jazz" first only by case.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return cd::localizedCaseInsensitiveCompare(a, b) < 0; });
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

}  // namespace vantuo
