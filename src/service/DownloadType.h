#pragma once

#include <cstdint>

#include "data/ObjectID.h"
#include "foundation/Value.h"

namespace vantuo {

// What a reply of the REST client is, and so which import of the entity
// manager stores it. The numbers are fixed: they travel with the download
// and save operations. Values not listed are not used.
enum DownloadType : std::uint32_t {
    DownloadTypePodcastEpisodes = 1,
    DownloadTypeStation = 2,
    DownloadTypeSearch = 4,
    DownloadTypeHighlights = 7,
    DownloadTypeNowPlaying = 8,
    DownloadTypeAddBookmark = 9,
    DownloadTypeGenres = 10,
    DownloadTypeTopics = 11,
    DownloadTypeCountries = 12,
    DownloadTypeLanguages = 13,
    DownloadTypeCities = 14,
    DownloadTypeEditorTips = 15,
    DownloadTypeLocalStations = 17,
    DownloadTypeRecommended = 18,
    DownloadTypeStationList = 19,
    DownloadTypeBookmarks = 22,
};

// Keys of a download's additional data.
inline constexpr const char* kDownloadStationIdKey = "stationId";
inline constexpr const char* kDownloadStationKey = "station";
inline constexpr const char* kDownloadTermKey = "term";
inline constexpr const char* kDownloadSegmentKey = "segment";
inline constexpr const char* kDownloadStationNameKey = "stationName";

// A search that ended without a reply to store (an error status, a 403
// too, a transport failure, a body that is no JSON), posted on the main
// queue with the search's {"term", "segment"}: the results list of that
// search stops waiting. A search cancelled because a newer one replaced it
// posts nothing.
inline constexpr const char* kSearchFailedNotification = "SearchFailed";

// Where the REST client's operations write: the local store, through the
// entity manager (EntityManagerDownloadStore). Called from the operations'
// threads (the save queue, the download sessions' delegate queues); the
// entity manager's imports run in private contexts while the caller waits.
class DownloadStore {
public:
    virtual ~DownloadStore() = default;
    // The import that belongs to the download type, with the decoded reply
    // (null for an empty body) and the download's additional data.
    virtual void saveJSON(DownloadType type, const ns::Value& json, const ns::Dictionary& additionalData) = 0;
    // Downloaded picture bytes for the attribute `imageName` of the object.
    virtual void saveImageData(const ns::Data& data, const std::string& imageURL, const std::string& imageName,
                               const cd::ObjectID& entityID) = 0;
    // A station request the service refused with 400: the station asked
    // for (a number is its id, a text its subdomain) no longer exists.
    virtual void deleteStationByRequestedKey(const ns::Value& station) = 0;
};

// The store of the application: the shared entity manager's imports.
class EntityManagerDownloadStore final : public DownloadStore {
public:
    void saveJSON(DownloadType type, const ns::Value& json, const ns::Dictionary& additionalData) override;
    void saveImageData(const ns::Data& data, const std::string& imageURL, const std::string& imageName,
                       const cd::ObjectID& entityID) override;
    void deleteStationByRequestedKey(const ns::Value& station) override;
};

}  // namespace vantuo
