#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "sdk/Cast.h"

// The JSON of the media namespace, written and read in one place: the
// requests a sender makes (queue load, play, pause) and the media status a
// receiver reports.
namespace sdk::castmedia {

// The framework's numbers as the wire spells them.
const char* repeatModeName(int repeatMode);  // null for "unchanged"
int repeatModeFromName(std::string_view name);
const char* streamTypeName(int streamType);
int playerStateFromName(std::string_view name);

ns::Value mediaInformationPayload(const CastMediaInformation& media);
ns::Value queueLoadPayload(const CastQueueLoad& load, std::int64_t requestID);
ns::Value playbackPayload(const char* type, std::int64_t mediaSessionID, std::int64_t requestID);

// The first entry of a MEDIA_STATUS message's "status" list; absent when
// the list is empty (nothing loaded). Fields of the wrong type are ignored.
std::optional<CastMediaStatus> mediaStatusFromPayload(const ns::Value& payload);
std::optional<CastMediaInformation> mediaInformationFromPayload(const ns::Value& media);

}  // namespace sdk::castmedia
