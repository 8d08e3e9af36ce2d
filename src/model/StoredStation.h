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

// A station's logo as the store keeps it (model/StoredLogos.h): the digest
// of the picture kept under it, or, in a row an older version wrote and
// not moved out yet, the bytes themselves.
struct StoredLogo {
    std::string digest;
    ns::Value bytesInRow;
    bool empty() const { return digest.empty() && bytesInRow.isNull(); }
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

    // The stored logos (empty when not downloaded yet).
    StoredLogo logo100() const { return logo(0); }
    StoredLogo logo175() const { return logo(1); }
    // The larger logo in a dictionary that stands for the station (a
    // play-info, what the player's carousel shows of a station): its digest
    // under "logo175Digest", or the bytes of a row an older version wrote
    // under "logo175Data"; nothing without one.
    void addLogo175(ns::Dictionary& station) const;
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
    StoredLogo logo(std::size_t which) const;

    const cd::ManagedObject& object_;
};

}  // namespace vantuo
