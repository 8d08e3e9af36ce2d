/*
 * Translates between the framework's cast media types and the JSON dictionaries of the media
 * namespace. Small tables pair each enum value with its wire spelling, and linear lookups through
 * them serve both directions; unknown values fall back to a fixed default rather than failing. The
 * writers build a QUEUE_LOAD request, with each item wrapping the dictionary from
 * mediaInformationPayload, and the short playback requests. The readers take a MEDIA_STATUS
 * message, keep only its first status entry and parse its media block with
 * mediaInformationFromPayload, skipping fields whose JSON type is wrong instead of rejecting the
 * message.
 */
#include "sdk/CastMediaWire.h"

#include <cmath>
#include <utility>

namespace sdk::castmedia {

namespace {

// Metadata keys and their names on the wire.
constexpr std::pair<const char*, const char*> kMetadataWireNames[] = {
    {kCastMetadataKeyTitle, "title"},
    {kCastMetadataKeySubtitle, "subtitle"},
    {kCastMetadataKeyArtist, "artist"},
    {kCastMetadataKeyAlbumTitle, "albumName"},
};

// Shared by repeatModeName and repeatModeFromName, so these four modes survive a write and read
// back unchanged; any other number has no name.
constexpr std::pair<int, const char*> kRepeatModeNames[] = {
    {CastMediaRepeatModeOff, "REPEAT_OFF"},
    {CastMediaRepeatModeSingle, "REPEAT_SINGLE"},
    {CastMediaRepeatModeAll, "REPEAT_ALL"},
    {CastMediaRepeatModeAllAndShuffle, "REPEAT_ALL_AND_SHUFFLE"},
};

// Used by streamTypeName when writing and read directly by mediaInformationFromPayload; on
// reading, a name that matches no entry leaves the stream type as constructed.
constexpr std::pair<int, const char*> kStreamTypeNames[] = {
    {CastMediaStreamTypeNone, "NONE"},
    {CastMediaStreamTypeBuffered, "BUFFERED"},
    {CastMediaStreamTypeLive, "LIVE"},
};

// Only read, never written: any text not listed here becomes CastMediaPlayerStateUnknown.
constexpr std::pair<int, const char*> kPlayerStateNames[] = {
    {CastMediaPlayerStateIdle, "IDLE"},       {CastMediaPlayerStatePlaying, "PLAYING"},
    {CastMediaPlayerStatePaused, "PAUSED"},   {CastMediaPlayerStateBuffering, "BUFFERING"},
    {CastMediaPlayerStateLoading, "LOADING"},
};

// Consulted only when the reported state is IDLE; a reason sent with any other state is ignored.
constexpr std::pair<int, const char*> kIdleReasonNames[] = {
    {CastMediaPlayerIdleReasonFinished, "FINISHED"},
    {CastMediaPlayerIdleReasonCancelled, "CANCELLED"},
    {CastMediaPlayerIdleReasonInterrupted, "INTERRUPTED"},
    {CastMediaPlayerIdleReasonError, "ERROR"},
};

// Null when the key is absent; otherwise whatever getString gives, so callers test one pointer
// before using the text.
const std::string* textField(const ns::Value& object, std::string_view key) {
    const ns::Value* v = object.find(key);
    return v ? v->getString() : nullptr;
}

}  // namespace

// Null for a number outside the table, in which case queueLoadPayload leaves repeatMode out of the
// request.
const char* repeatModeName(int repeatMode) {
    for (const auto& [mode, name] : kRepeatModeNames)
        if (mode == repeatMode) return name;
    return nullptr;
}

// An unrecognised name becomes Off rather than an error: "REPEAT_ALL" gives
// CastMediaRepeatModeAll, "SHUFFLE" gives CastMediaRepeatModeOff.
int repeatModeFromName(std::string_view name) {
    for (const auto& [mode, text] : kRepeatModeNames)
        if (name == text) return mode;
    return CastMediaRepeatModeOff;
}

// Unlike repeatModeName this never returns null: an unknown number is written as NONE, so
// streamType is always present in the payload.
const char* streamTypeName(int streamType) {
    for (const auto& [type, name] : kStreamTypeNames)
        if (type == streamType) return name;
    return "NONE";
}

int playerStateFromName(std::string_view name) {
    for (const auto& [state, text] : kPlayerStateNames)
        if (name == text) return state;
    return CastMediaPlayerStateUnknown;
}

// contentId, streamType and contentType are always written; metadata, duration and customData
// appear only when there is something to send. Each metadata string goes out under its wire name
// only if the metadata holds that key.
ns::Value mediaInformationPayload(const CastMediaInformation& media) {
    ns::Value out = ns::Value::dict({{"contentId", media.contentID},
                                     {"streamType", streamTypeName(media.streamType)},
                                     {"contentType", media.contentType}});
    if (media.metadata) {
        ns::Value metadata = ns::Value::dict({{"metadataType", media.metadata->metadataType()}});
        for (const auto& [key, wire] : kMetadataWireNames)
            if (auto text = media.metadata->stringForKey(key)) metadata.set(wire, *text);
        // An empty image list is left out rather than sent as an empty array.
        if (!media.metadata->images().empty()) {
            ns::Value images = ns::Value(ns::Array{});
            for (const auto& image : media.metadata->images())
                images.push_back(ns::Value::dict(
                    {{"url", image.url.absoluteString()}, {"width", image.width}, {"height", image.height}}));
            metadata.set("images", images);
        }
        out.set("metadata", metadata);
    }
    // A duration of 0 means "not known" (a station); the wire leaves it out.
    if (media.streamDuration > 0) out.set("duration", media.streamDuration);
    // A null customData is omitted; any other value is sent as given.
    if (!media.customData.isNull()) out.set("customData", media.customData);
    return out;
}

// Items keep the load's order, each wrapping its media dictionary with its autoplay flag.
// startIndex is widened to long long for the dictionary, and currentTime carries the load's
// playPosition.
ns::Value queueLoadPayload(const CastQueueLoad& load, std::int64_t requestID) {
    ns::Value items = ns::Value(ns::Array{});
    for (std::size_t i = 0; i < load.items.size(); ++i) {
        const auto& item = load.items[i];
        ns::Value entry = ns::Value::dict({{"media", mediaInformationPayload(item.mediaInformation)},
                                           {"autoplay", item.autoplay}});
        items.push_back(entry);
    }
    ns::Value out = ns::Value::dict({{"type", "QUEUE_LOAD"},
                                     {"requestId", requestID},
                                     {"items", items},
                                     {"startIndex", static_cast<long long>(load.startIndex)},
                                     {"currentTime", load.playPosition}});
    if (const char* mode = repeatModeName(load.repeatMode)) out.set("repeatMode", mode);
    if (!load.customData.isNull()) out.set("customData", load.customData);
    return out;
}

// The shape shared by the simple media commands, with the command name supplied by the caller: a
// pause of session 3 sent as request 7 becomes type, requestId 7, mediaSessionId 3.
ns::Value playbackPayload(const char* type, std::int64_t mediaSessionID, std::int64_t requestID) {
    return ns::Value::dict({{"type", type}, {"requestId", requestID}, {"mediaSessionId", mediaSessionID}});
}

// Fails only when media is not a dictionary. Every field is optional, so a dictionary holding none
// of them yields a default CastMediaInformation.
std::optional<CastMediaInformation> mediaInformationFromPayload(const ns::Value& media) {
    if (!media.isDictionary()) return std::nullopt;
    CastMediaInformation info;
    if (const auto* id = textField(media, "contentId")) info.contentID = *id;
    if (const auto* type = textField(media, "contentType")) info.contentType = *type;
    if (const auto* stream = textField(media, "streamType")) {
        for (const auto& [value, name] : kStreamTypeNames)
            if (*stream == name) info.streamType = value;
    }
    // A duration that is present but not a number reads as 0, the same as not known.
    if (const auto* duration = media.find("duration")) info.streamDuration = duration->getDouble().value_or(0);
    // What the sender put with the media comes back with it: a sender tells
    // its own loads apart by it.
    if (const auto* custom = media.find("customData"); custom && custom->isDictionary()) info.customData = *custom;
    if (const auto* metadata = media.find("metadata"); metadata && metadata->isDictionary()) {
        // metadataType falls back to the generic type when it is missing or not an integer.
        // Strings are read back under the same wire names mediaInformationPayload writes.
        CastMediaMetadata parsed(int(metadata->get("metadataType").getInt().value_or(CastMediaMetadataTypeGeneric)));
        for (const auto& [key, wire] : kMetadataWireNames)
            if (const auto* text = textField(*metadata, wire)) parsed.setString(*text, key);
        if (const auto* images = metadata->get("images").getArray()) {
            // An image with no url, or with a url that does not parse, is skipped; a missing width
            // or height becomes 0.
            for (const auto& image : *images) {
                const auto* url = textField(image, "url");
                auto parsedURL = url ? ns::URL::parse(*url) : std::nullopt;
                if (!parsedURL) continue;
                parsed.addImage(CastImage(*parsedURL, int(image.get("width").getInt().value_or(0)),
                                          int(image.get("height").getInt().value_or(0))));
            }
        }
        info.metadata = parsed;
    }
    return info;
}

// Fails when status is not an array, is empty, or its first entry is not a dictionary; later
// entries are never read.
std::optional<CastMediaStatus> mediaStatusFromPayload(const ns::Value& payload) {
    const auto* list = payload.get("status").getArray();
    if (!list || list->empty() || !(*list)[0].isDictionary()) return std::nullopt;
    const ns::Value& entry = (*list)[0];
    CastMediaStatus status;
    // A missing or non-integer mediaSessionId becomes 0, as does a missing currentTime further
    // down.
    status.mediaSessionID = entry.get("mediaSessionId").getInt().value_or(0);
    if (const auto* state = textField(entry, "playerState")) status.playerState = playerStateFromName(*state);
    // Must come after playerState is parsed, because the idle reason is kept only when that state
    // is IDLE.
    if (const auto* reason = textField(entry, "idleReason"); reason && status.playerState == CastMediaPlayerStateIdle) {
        for (const auto& [value, name] : kIdleReasonNames)
            if (*reason == name) status.idleReason = value;
    }
    if (const auto* mode = textField(entry, "repeatMode")) status.queueRepeatMode = repeatModeFromName(*mode);
    status.streamPosition = entry.get("currentTime").getDouble().value_or(0);
    // A rate that is absent, NaN, infinite or negative leaves playbackRate at its default: -1 and
    // inf are dropped, while 0.5 is kept.
    if (const auto rate = entry.get("playbackRate").getDouble(); rate && std::isfinite(*rate) && *rate >= 0)
        status.playbackRate = *rate;
    // contentID is copied only when the media parsed; a media value that is not a dictionary
    // leaves both fields unset.
    if (const auto* media = entry.find("media")) {
        status.mediaInformation = mediaInformationFromPayload(*media);
        if (status.mediaInformation) status.contentID = status.mediaInformation->contentID;
    }
    return status;
}

}  // namespace sdk::castmedia
