/*
 * Declares the store's schema in code through cd::ModelBuilder: eight entities with their
 * attributes, typed defaults and relationships. Each relationship names its inverse on the other
 * entity, so both sides are declared as a pair. build() runs once, inside the function-local
 * static of managedObjectModel(), and every later call returns that same model pointer.
 */
#include "model/Model.h"

namespace vantuo {

namespace model {

namespace {

// Called only from managedObjectModel's static initializer.
cd::ManagedObjectModelPtr build() {
    using T = cd::AttributeType;
    // Shared defaults passed as the third argument: booleans start false and counters start 0.
    // Where {} stands there instead, a null value is passed.
    const ns::Value no(false), zero(0);
    cd::ModelBuilder b(kModelName);

    // Variant attributes such as playable, rank and numberEpisodes may take a number or a text,
    // because the import's type check accepts both for Variant. The reply's lists are also kept
    // whole as Binary "...Data" archives beside the relationships.
    b.entity(kStationEntity)
        .attribute("id", T::Integer, {}, true)
        .attribute("subdomain", T::String, {}, true)
        .attribute("name", T::String)
        .attribute("lastModified", T::Date)
        .attribute("autoplay", T::Boolean, no)
        .attribute("type", T::String)
        .attribute("continent", T::String)
        .attribute("country", T::String)
        .attribute("city", T::String)
        .attribute("region", T::String)
        .attribute("hideReferer", T::Boolean, no)
        .attribute("descriptionText", T::String)
        .attribute("shortDescriptionText", T::String)
        .attribute("nowPlaying", T::String)
        .attribute("playable", T::Variant)
        .attribute("rank", T::Variant)
        .attribute("numberEpisodes", T::Variant)
        .attribute("numberEpisodesDate", T::Date)
        .attribute("website", T::String)
        .attribute("adParams", T::Binary)
        .attribute("family", T::String)
        .attribute("language", T::String)
        .attribute("typesData", T::Binary)
        .attribute("genresData", T::Binary)
        .attribute("topicsData", T::Binary)
        .attribute("familyData", T::Binary)
        .attribute("languageData", T::Binary)
        .attribute("streamURLsData", T::Binary)
        .attribute("logo100x100", T::String)
        .attribute("logo175x175", T::String)
        .attribute("logo100x100Data", T::Binary)
        .attribute("logo175x175Data", T::Binary)
        .attribute("logo100x100Digest", T::String)
        .attribute("logo175x175Digest", T::String)
        .attribute("logo44x44", T::String)
        .attribute("sectionPosition", T::Integer, ns::Value(kSectionNone), true)
        .attribute("highlighted", T::Boolean, no)
        .attribute("highlightedSection", T::String)
        .attribute("highlightPosition", T::Integer, zero)
        .attribute("sectionPlaceHolder", T::Boolean, no)
        .attribute("recommended", T::Boolean, no)
        .attribute("local", T::Integer, zero)
        .attribute("lastPlayed", T::Date)
        .attribute("lastPlayedPosition", T::Integer)
        .attribute("editorTip", T::Boolean, no)
        .attribute("editorRank", T::Integer, zero)
        .attribute("sponsored", T::Boolean, no)
        .attribute("sponsoredText", T::String)
        .attribute("sponsoredDescriptionText", T::String)
        .attribute("sponsoredColored", T::Boolean, no)
        .attribute("sponsoredLogoBackground", T::Boolean, no)
        .attribute("homeSponsoredPosition", T::Integer, zero)
        .attribute("streamPlayingStatus", T::Integer, zero)
        .toMany("genres", kGenreEntity, "stations")
        .toMany("topics", kTopicEntity, "stations")
        .toMany("types", kTypeEntity, "stations")
        .orderedToMany("streamURLs", kStreamEntity, "station", cd::DeleteRule::Cascade)
        .toMany("podcastEpisodes", kPodcastEpisodeEntity, "station", cd::DeleteRule::Cascade)
        .toMany("favoritedBy", kUserEntity, "favoriteStations")
        .toMany("recentlyPlayedBy", kUserEntity, "recentStations")
        .toMany("searchResults", kSearchResultEntity, "stations");

    // A stream belongs to one station. Station.streamURLs keeps its streams in order and deletes
    // them with the station, through the Cascade rule on the Station side.
    b.entity(kStreamEntity)
        .attribute("id", T::Integer, {}, true)
        .attribute("original", T::Boolean, no)
        .attribute("streamURL", T::String, {}, true)
        .attribute("sampleRate", T::Variant)
        .attribute("streamContentFormat", T::Variant)
        .attribute("bitRate", T::Variant)
        .attribute("idBroadcast", T::Variant)
        .attribute("streamFormat", T::Variant)
        .attribute("contentType", T::Variant)
        .toOne("station", kStationEntity, "streamURLs");

    // Episodes hang off a station through podcastEpisodes, unordered, and go with it when it is
    // deleted. Their streamPlayingStatus starts at 0, like the station's.
    b.entity(kPodcastEpisodeEntity)
        .attribute("title", T::String, {}, true)
        .attribute("published", T::Date)
        .attribute("contentDescription", T::String)
        .attribute("contentType", T::Variant)
        .attribute("duration", T::Variant)
        .attribute("episode", T::Variant)
        .attribute("streamFormat", T::Variant)
        .attribute("streamStatus", T::Variant)
        .attribute("streamURL", T::String, {}, true)
        .attribute("streamPlayingStatus", T::Integer, zero)
        .toOne("station", kStationEntity, "podcastEpisodes");

    // A search result keeps its matched stations in order; Station.searchResults points back.
    b.entity(kSearchResultEntity)
        .attribute("term", T::String, {}, true)
        .attribute("segment", T::String)
        .attribute("matchCount", T::Variant)
        .attribute("resultsAvailable", T::Boolean, no)
        .attribute("timestamp", T::Date)
        .orderedToMany("stations", kStationEntity, "searchResults");

    // The stored account reply's id, as the reply gave it.
    b.entity(kUserEntity)
        .attribute("id", T::Variant, {}, true)
        .orderedToMany("favoriteStations", kStationEntity, "favoritedBy")
        .orderedToMany("recentStations", kStationEntity, "recentlyPlayedBy");

    // Genre, Topic and Type share one shape: a name and a to-many back to stations, matching
    // Station.genres, Station.topics and Station.types.
    b.entity(kGenreEntity).attribute("name", T::String, {}, true).toMany("stations", kStationEntity, "genres");
    b.entity(kTopicEntity).attribute("name", T::String, {}, true).toMany("stations", kStationEntity, "topics");
    b.entity(kTypeEntity).attribute("name", T::String, {}, true).toMany("stations", kStationEntity, "types");
    return b.build();
}

}  // namespace

cd::ManagedObjectModelPtr managedObjectModel() {
    // A function-local static is built on the first call and shared by every caller. The language
    // runs its initialization once, even when several threads call first at the same time.
    static const cd::ManagedObjectModelPtr model = build();
    return model;
}

}  // namespace model

}  // namespace vantuo
