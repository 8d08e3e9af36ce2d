#pragma once

// Small helpers the player controls share.

#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace vantuo::player {

// A station's value for a key (an object's property or a dictionary's
// entry); null when the station or the key is absent.
ns::Value valueOf(const ns::Value& station, std::string_view key);

// The station's uid as text (a number in its decimal form); empty when absent.
std::string uidOf(const ns::Value& station);

// The localized text of `key` with every "%s" replaced by `name` (plain
// substitution, never a format).
std::string localizedWithName(const std::string& key, std::string_view name);

// The name of the listener's list a station is saved to: my podcasts for a
// podcast, else my stations.
std::string favouritesListNameFor(const ns::Value& station);

// Posts "VTOSuccessNotification" or "VTOErrorNotification" with the message
// under "VTONotificationOverlayMessage".
void postOverlayMessage(bool success, const std::string& message);

}  // namespace vantuo::player
