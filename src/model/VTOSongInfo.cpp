/*
 * Maps the web service's song records onto VTOSongInfo and derives display and search text from
 * them. Each of the 13 property names appears in both tables below. The key-path table pairs each
 * name with its JSON key, and the property table pairs the same name with a member field. The
 * derived getters prefer the separate song and artist fields. When those are missing, they fall
 * back to the two halves of the raw stream title, split at its first separator. iTunesSearchString
 * combines both fallbacks and then percent-encodes the result.
 */
#include "model/VTOSongInfo.h"

#include "foundation/Format.h"
#include "foundation/URL.h"

namespace vantuo {

namespace {

// Registers the class with the archiving layer while this translation unit is statically
// initialized. The comma expression yields true, so the call can run as a namespace-scope
// initializer.
[[maybe_unused]] const bool songInfoRegistered = (mapping::registerArchivable<VTOSongInfo>(), true);

// An absent value and an empty string both count as missing wherever this test is used.
bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

const mapping::KeyPathTable& VTOSongInfo::JSONKeyPathsByPropertyKey() {
    // Built once on first use. Three property names differ from their JSON keys: songId reads
    // "id", iTunesPurchaseUrl reads "itunesPurchaseUrl" with a lower-case t, and iTunesUrlTemplate
    // reads a dotted key path.
    static const mapping::KeyPathTable table{
        {"songId", VTOSongInfoKeySongId},
        {"albumName", VTOSongInfoKeyAlbumName},
        {"artistName", VTOSongInfoKeyArtistName},
        {"coverImageUrl100", VTOSongInfoKeyCoverImageUrl100},
        {"coverImageUrl30", VTOSongInfoKeyCoverImageUrl30},
        {"coverImageUrl60", VTOSongInfoKeyCoverImageUrl60},
        {"genre", VTOSongInfoKeyGenre},
        {"idBroadcast", VTOSongInfoKeyIdBroadcast},
        {"iTunesPurchaseUrl", VTOSongInfoKeyITunesPurchaseUrl},
        {"iTunesUrlTemplate", VTOSongInfoKeyITunesUrlTemplate},
        {"mediaReleaseDate", VTOSongInfoKeyMediaReleaseDate},
        {"songName", VTOSongInfoKeySongName},
        {"streamTitle", VTOSongInfoKeyStreamTitle},
    };
    return table;
}

const mapping::PropertyTable& VTOSongInfo::properties() {
    static const mapping::PropertyTable table = mapping::PropertyTable::Builder<VTOSongInfo>()
                                                    .add("songId", &VTOSongInfo::songId_)
                                                    .add("albumName", &VTOSongInfo::albumName_)
                                                    .add("artistName", &VTOSongInfo::artistName_)
                                                    .add("coverImageUrl100", &VTOSongInfo::coverImageUrl100_)
                                                    .add("coverImageUrl30", &VTOSongInfo::coverImageUrl30_)
                                                    .add("coverImageUrl60", &VTOSongInfo::coverImageUrl60_)
                                                    .add("genre", &VTOSongInfo::genre_)
                                                    .add("idBroadcast", &VTOSongInfo::idBroadcast_)
                                                    .add("iTunesPurchaseUrl", &VTOSongInfo::iTunesPurchaseUrl_)
                                                    .add("iTunesUrlTemplate", &VTOSongInfo::iTunesUrlTemplate_)
                                                    .add("mediaReleaseDate", &VTOSongInfo::mediaReleaseDate_)
                                                    .add("songName", &VTOSongInfo::songName_)
                                                    .add("streamTitle", &VTOSongInfo::streamTitle_)
                                                    .build();
    return table;
}

// With songName absent and streamTitle "Artist - Title - Live", the first " - " is at position 6,
// so the result is substr(9), which is "Title - Live". An empty songName with no stream title
// gives absent, not "".
std::optional<std::string> VTOSongInfo::songNameOrStreamTitle() const {
    if (nonEmpty(songName_)) return songName_;
    // Only presence is checked here, so an empty stream title comes back as "" from the last line.
    if (streamTitle_) {
        auto pos = streamTitle_->find(kStreamTitleSeparator);
        if (pos != std::string::npos) return streamTitle_->substr(pos + kStreamTitleSeparator.size());
    }
    return streamTitle_;
}

// With streamTitle "Artist - Title", the result is substr(0, 6), which is "Artist". Without a
// separator, the whole stream title is never used as the artist; artistName_ is returned as it is.
std::optional<std::string> VTOSongInfo::artistNameFromRawInfoIfNecessary() const {
    if (nonEmpty(artistName_)) return artistName_;
    if (nonEmpty(streamTitle_)) {
        auto pos = streamTitle_->find(kStreamTitleSeparator);
        if (pos != std::string::npos) return streamTitle_->substr(0, pos);
    }
    return artistName_;
}

std::optional<std::string> VTOSongInfo::iTunesSearchString() const {
    std::string text;
    if (nonEmpty(songName_) && nonEmpty(artistName_)) {
        text = *artistName_ + " " + *songName_;
    } else {
        // From here on, the stream title is non-empty, so songNameOrStreamTitle always yields a
        // value and the value_or("") below only satisfies the type.
        if (!nonEmpty(streamTitle_)) return std::nullopt;
        auto artist = artistNameFromRawInfoIfNecessary();
        if (!nonEmpty(artist)) return std::nullopt;
        // With artistName absent, songName "Hello" and streamTitle "Adele - Hello", the text is
        // "Adele Hello". The space is outside the allowed set, so it is encoded.
        text = *artist + " " + songNameOrStreamTitle().value_or("");
    }
    return replaceCharacters(text);
}

std::string VTOSongInfo::replaceCharacters(std::string_view text) {
    // The query set without # ? & = @ + / and ': letters, digits, the
    // unreserved marks and the sub-delimiters that cannot split a value.
    static const std::string allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$()*,;:";
    return ns::percentEncode(text, allowed);
}

// The placeholders are filled in order. An absent field reads as empty brackets, as in "Album:<>".
std::string VTOSongInfo::sharingDescription() const {
    return ns::format("Song:<%@>\nAlbum:<%@>\nArtist:<%@>\n",
                      {songName_.value_or(""), albumName_.value_or(""), artistName_.value_or("")});
}

}  // namespace vantuo
