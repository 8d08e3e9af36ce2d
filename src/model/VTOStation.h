#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/URL.h"
#include "foundation/Value.h"
#include "mapping/JSONAdapter.h"
#include "mapping/ModelObject.h"
#include "model/VTOSongInfo.h"
#include "model/VTOStream.h"

namespace vantuo {

// A station is a podcast exactly when its type is VTOStationTypePodcast.
enum VTOStationType : unsigned long {
    VTOStationTypeRadioStation = 0,
    VTOStationTypePodcast = 1,
    VTOStationTypeUnknown = 2,
};

// One station or podcast as the web service describes it.
//
// The property names are also keys: playback and several screens take a
// station either as a VTOStation or as the station dictionary of a play-info
// and read it by key ("uid", "name", "type", "isAllowed", "streams", ...),
// flags and the type as numbers, addresses as their absolute strings.
//
// Two stations are equal when their uids are (both absent included); the
// hash is the uid's. Only the three application-set annotations (nowPlaying,
// dataSource, stationListName) change after decoding; they are set on the
// main thread on stations that lists share, hence their const setters.
class VTOStation : public mapping::ModelObject {
public:
    static constexpr const char* kClassName = "VTOStation";

    VTOStation() = default;

    static const mapping::KeyPathTable& JSONKeyPathsByPropertyKey();
    static mapping::ValueTransformerPtr JSONTransformerForKey(std::string_view key);
    static const mapping::PropertyTable& properties();

    // A number becomes its decimal text, a string stays; anything else gives
    // no uid.
    static mapping::ValueTransformerPtr uidJSONTransformer();
    // "radio_station" 0, "podcast" 1, "" 2; any other value fails the record.
    static mapping::ValueTransformerPtr typeJSONTransformer();
    static mapping::ValueTransformerPtr logo44URLJSONTransformer();
    static mapping::ValueTransformerPtr logo100URLJSONTransformer();
    static mapping::ValueTransformerPtr logo175URLJSONTransformer();
    // Each element a stream record; elements that do not decode are left out.
    static mapping::ValueTransformerPtr streamsJSONTransformer();

    // Lists sort and index stations alphabetically by this key.
    static std::string collationSelector() { return "name"; }

    // A station's tags as its rows and pages show them: the genres, then
    // the topics, joined with ", ", each name once (a genre and a topic
    // both called "News" read "News" once; case does not make a new name)
    // and empty names left out.
    static std::string tagsText(const std::vector<std::string>& genres, const std::vector<std::string>& topics);

    const std::optional<std::string>& uid() const { return uid_; }
    const std::optional<std::string>& name() const { return name_; }
    bool hideReferer() const { return hideReferer_; }
    VTOStationType type() const { return type_; }
    const std::optional<std::string>& website() const { return website_; }
    const std::optional<std::string>& shortDescription() const { return shortDescription_; }
    const std::optional<std::string>& longDescription() const { return longDescription_; }
    const std::optional<std::string>& subdomain() const { return subdomain_; }
    const std::vector<std::string>& genreNames() const { return genreNames_; }
    const std::vector<std::string>& familyNames() const { return familyNames_; }
    const std::vector<std::string>& languageNames() const { return languageNames_; }
    const std::vector<std::string>& topicNames() const { return topicNames_; }
    const std::optional<std::string>& city() const { return city_; }
    const std::optional<std::string>& region() const { return region_; }
    const std::optional<std::string>& country() const { return country_; }
    const std::optional<std::string>& continent() const { return continent_; }
    const std::optional<ns::URL>& logo44URL() const { return logo44URL_; }
    const std::optional<ns::URL>& logo100URL() const { return logo100URL_; }
    const std::optional<ns::URL>& logo175URL() const { return logo175URL_; }
    const std::vector<VTOStream>& streams() const { return streams_; }
    // The raw episode records of a podcast, in the service's order; decode
    // them with VTOPodcastEpisode when needed. A play request's episode
    // index counts positions in this list.
    const ns::Array& podcastEpisodes() const { return podcastEpisodes_; }
    const std::optional<std::string>& playable() const { return playable_; }

    // The song now playing, set by station lists and by casting.
    const std::shared_ptr<const VTOSongInfo>& nowPlaying() const { return nowPlaying_; }
    void setNowPlaying(std::shared_ptr<const VTOSongInfo> song) const { nowPlaying_ = std::move(song); }
    // The list data source showing the station (a VTOArrayDataSource), held
    // weakly and never archived.
    std::shared_ptr<ns::Object> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<ns::Object>& source) const { dataSource_ = source; }
    // The name of the list the station was picked from.
    const std::optional<std::string>& stationListName() const { return stationListName_; }
    void setStationListName(std::optional<std::string> name) const { stationListName_ = std::move(name); }

    std::string sharingDescription() const;
    // YES when the detail text is present (an empty text counts).
    bool isEnriched() const { return longDescription_.has_value(); }
    // NO for "INVALID", "NOT_PLAYABLE" and "MAY_BE_PLAYABLE" (exact), YES
    // otherwise and when absent.
    bool isAllowed() const;

    std::string className() const override { return kClassName; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<VTOStation>(*this); }
    std::optional<ns::Value> valueForKey(std::string_view key) const override;
    bool equals(const ns::Object& other) const override;
    std::size_t hash() const override;

private:
    std::optional<std::string> uid_;
    std::optional<std::string> name_;
    bool hideReferer_ = false;
    VTOStationType type_ = VTOStationTypeRadioStation;
    std::optional<std::string> website_;
    std::optional<std::string> shortDescription_;
    std::optional<std::string> longDescription_;
    std::optional<std::string> subdomain_;
    std::vector<std::string> genreNames_;
    std::vector<std::string> familyNames_;
    std::vector<std::string> languageNames_;
    std::vector<std::string> topicNames_;
    std::optional<std::string> city_;
    std::optional<std::string> region_;
    std::optional<std::string> country_;
    std::optional<std::string> continent_;
    std::optional<ns::URL> logo44URL_;
    std::optional<ns::URL> logo100URL_;
    std::optional<ns::URL> logo175URL_;
    std::vector<VTOStream> streams_;
    ns::Array podcastEpisodes_;
    std::optional<std::string> playable_;

    mutable std::shared_ptr<const VTOSongInfo> nowPlaying_;
    mutable std::weak_ptr<ns::Object> dataSource_;
    mutable std::optional<std::string> stationListName_;
};

}  // namespace vantuo
