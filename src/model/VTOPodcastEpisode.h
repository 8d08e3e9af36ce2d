#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Value.h"
#include "mapping/JSONAdapter.h"
#include "mapping/ModelObject.h"

namespace vantuo {

// One episode of a podcast. Stations keep their episode records raw
// (VTOStation::podcastEpisodes); consumers decode them here when needed.
class VTOPodcastEpisode : public mapping::ModelObject {
public:
    static constexpr const char* kClassName = "VTOPodcastEpisode";

    VTOPodcastEpisode() = default;

    static const mapping::KeyPathTable& JSONKeyPathsByPropertyKey();
    static mapping::ValueTransformerPtr JSONTransformerForKey(std::string_view key);
    static const mapping::PropertyTable& properties();

    // "Mon, 05 Dec 2016 10:00:00 +0000": the start of that day in the local
    // calendar. A value of three space-separated parts or fewer, or null,
    // gives the moment of decoding.
    static mapping::ValueTransformerPtr publishedJSONTransformer();
    // 1 to 12 by the English month prefix ("Jan" ... "Dec", case-sensitive);
    // any other name gives 1.
    static int monthNumberFromName(std::string_view name);

    // One episode record; nullptr when it does not decode.
    static std::shared_ptr<const VTOPodcastEpisode> fromJSON(const ns::Value& record);
    // The episodes that decode, sorted by episode number (stable for equal
    // numbers); absent for absent (null) input. Other elements, JSON nulls
    // included, are left out.
    static std::optional<std::vector<VTOPodcastEpisode>> fromJSONArray(const ns::Value& records);
    static std::vector<VTOPodcastEpisode> fromJSONArray(const ns::Array& records);

    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& episodeDescription() const { return episodeDescription_; }
    // The audio address of the episode.
    const std::optional<std::string>& streamUrl() const { return streamUrl_; }
    unsigned long episode() const { return episode_; }
    const std::optional<ns::Date>& published() const { return published_; }
    const std::optional<std::string>& duration() const { return duration_; }

    std::string className() const override { return kClassName; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<VTOPodcastEpisode>(*this); }

private:
    std::optional<std::string> title_;
    std::optional<std::string> episodeDescription_;
    std::optional<std::string> streamUrl_;
    unsigned long episode_ = 0;
    std::optional<ns::Date> published_;
    std::optional<std::string> duration_;
};

}  // namespace vantuo
