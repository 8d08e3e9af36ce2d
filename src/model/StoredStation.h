#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/ManagedObject.h"
#include "foundation/Value.h"

namespace vantuo {

// A stored station's play state ("streamPlayingStatus"), as the stream
// engine reports it for the station's stream.
enum class PlayStatus : std::int64_t {
    Stopped = 0,
    Connecting = 1,  // connecting or buffering
    Playing = 2,
    Error = 3,
    NotAllowed = 4,  // shown as such; the engine never reports it
};

// A stored "Station" object as the screens read it: the only place that
// names its attributes for them. A view over the object, held no longer
// than the object.
class StoredStation {
public:
    explicit StoredStation(const cd::ManagedObject& object) : object_(object) {}

    ns::Value id() const { return object_.value("id"); }
    std::string name() const { return text("name"); }
    std::string subdomain() const { return text("subdomain"); }
    std::string country() const { return text("country"); }
    // The title now playing; "" when none.
    std::string nowPlaying() const { return text("nowPlaying"); }
    std::string descriptionText() const { return text("descriptionText"); }

    PlayStatus playStatus() const { return static_cast<PlayStatus>(object_.value("streamPlayingStatus").asInt()); }
    bool isPlaying() const { return playStatus() == PlayStatus::Playing; }
    // A podcast (the stored type "podcast", in any case) rather than a radio
    // station.
    bool isPodcast() const;

    // The stored logo images (data, or null when not downloaded yet).
    ns::Value logo100Data() const { return object_.value("logo100x100Data"); }
    ns::Value logo175Data() const { return object_.value("logo175x175Data"); }
    // The names of its genres, in the store's order, and as one line:
    // sorted by localized case-insensitive comparison, joined with ", ".
    std::vector<std::string> genreNames() const;
    std::string sortedGenreText() const;
    // The names of its topics, in the store's order.
    std::vector<std::string> topicNames() const;
    // The bit rate of its first stream as stored; none without streams.
    std::optional<ns::Value> firstStreamBitRate() const;

    // Home sections and sponsoring.
    ns::Value sectionPosition() const { return object_.value("sectionPosition"); }
    bool isSectionPlaceholder() const { return object_.value("sectionPlaceHolder").asBool(); }
    std::string highlightedSection() const { return text("highlightedSection"); }
    bool isRecommended() const { return object_.value("recommended").asBool(); }
    bool isSponsored() const { return object_.value("sponsored").asBool(); }
    std::int64_t homeSponsoredPosition() const { return object_.value("homeSponsoredPosition").asInt(); }
    std::string sponsoredText() const { return text("sponsoredText"); }
    std::string sponsoredDescriptionText() const { return text("sponsoredDescriptionText"); }
    bool isSponsoredColored() const { return object_.value("sponsoredColored").asBool(); }
    bool hasSponsoredLogoBackground() const { return object_.value("sponsoredLogoBackground").asBool(); }

private:
    std::string text(const char* key) const { return object_.value(key).asString(); }

    const cd::ManagedObject& object_;
};

}  // namespace vantuo
