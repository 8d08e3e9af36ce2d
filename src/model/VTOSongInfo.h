#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mapping/JSONAdapter.h"
#include "mapping/ModelObject.h"

namespace vantuo {

// JSON keys of a song record. The song list asks the song store for a
// playlist by the names of the properties it shows.
inline constexpr const char* VTOSongInfoKeySongId = "id";
inline constexpr const char* VTOSongInfoKeyAlbumName = "albumName";
inline constexpr const char* VTOSongInfoKeyArtistName = "artistName";
inline constexpr const char* VTOSongInfoKeyCoverImageUrl100 = "coverImageUrl100";
inline constexpr const char* VTOSongInfoKeyCoverImageUrl30 = "coverImageUrl30";
inline constexpr const char* VTOSongInfoKeyCoverImageUrl60 = "coverImageUrl60";
inline constexpr const char* VTOSongInfoKeyGenre = "genre";
inline constexpr const char* VTOSongInfoKeyIdBroadcast = "idBroadcast";
inline constexpr const char* VTOSongInfoKeyITunesPurchaseUrl = "itunesPurchaseUrl";
inline constexpr const char* VTOSongInfoKeyITunesUrlTemplate = "purchaseInfos.iTunes.urlTemplate";
inline constexpr const char* VTOSongInfoKeyMediaReleaseDate = "mediaReleaseDate";
inline constexpr const char* VTOSongInfoKeySongName = "songName";
inline constexpr const char* VTOSongInfoKeyStreamTitle = "streamTitle";

// One song as the web service reports it: now playing on a station, an
// entry of a station's playlist, or a bookmarked song. A raw stream title
// ("Artist - Title") stands in for the artist and title when the service
// sends no separate fields.
class VTOSongInfo : public mapping::ModelObject {
public:
    static constexpr const char* kClassName = "VTOSongInfo";
    // Separates artist and title in a raw stream title; only its first
    // occurrence counts.
    static constexpr std::string_view kStreamTitleSeparator = " - ";

    VTOSongInfo() = default;

    static const mapping::KeyPathTable& JSONKeyPathsByPropertyKey();
    static const mapping::PropertyTable& properties();

    const std::optional<std::string>& songId() const { return songId_; }
    const std::optional<std::string>& albumName() const { return albumName_; }
    const std::optional<std::string>& artistName() const { return artistName_; }
    const std::optional<std::string>& coverImageUrl100() const { return coverImageUrl100_; }
    const std::optional<std::string>& coverImageUrl30() const { return coverImageUrl30_; }
    const std::optional<std::string>& coverImageUrl60() const { return coverImageUrl60_; }
    const std::optional<std::string>& genre() const { return genre_; }
    const std::optional<std::string>& idBroadcast() const { return idBroadcast_; }
    const std::optional<std::string>& iTunesPurchaseUrl() const { return iTunesPurchaseUrl_; }
    const std::optional<std::string>& iTunesUrlTemplate() const { return iTunesUrlTemplate_; }
    const std::optional<std::string>& mediaReleaseDate() const { return mediaReleaseDate_; }
    const std::optional<std::string>& songName() const { return songName_; }
    const std::optional<std::string>& streamTitle() const { return streamTitle_; }

    // The title to show: the song name, else the part of the stream title
    // after the separator, else the whole stream title (absent when none).
    std::optional<std::string> songNameOrStreamTitle() const;
    // The artist to show: the artist name, else the part of the stream title
    // before the separator, else the artist name as it is (empty or absent).
    std::optional<std::string> artistNameFromRawInfoIfNecessary() const;
    // "artist title", percent-encoded for a query value; absent when no
    // artist can be found.
    std::optional<std::string> iTunesSearchString() const;
    // The text percent-encoded so that it stays one query value: besides
    // what a query never allows, # ? & = @ + / and ' are encoded too.
    static std::string replaceCharacters(std::string_view text);
    std::string sharingDescription() const;

    std::string className() const override { return kClassName; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<VTOSongInfo>(*this); }

private:
    std::optional<std::string> songId_;
    std::optional<std::string> albumName_;
    std::optional<std::string> artistName_;
    std::optional<std::string> coverImageUrl100_;
    std::optional<std::string> coverImageUrl30_;
    std::optional<std::string> coverImageUrl60_;
    std::optional<std::string> genre_;
    std::optional<std::string> idBroadcast_;
    std::optional<std::string> iTunesPurchaseUrl_;
    std::optional<std::string> iTunesUrlTemplate_;
    std::optional<std::string> mediaReleaseDate_;
    std::optional<std::string> songName_;
    std::optional<std::string> streamTitle_;
};

}  // namespace vantuo
