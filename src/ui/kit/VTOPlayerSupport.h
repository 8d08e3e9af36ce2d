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

// The localized text of `key` with every "%s" replaced by `name`, a name
// from outside (a city, a list's title): shown as a sentence shows outside
// text, in a first-strong isolate, so that right-to-left text or a
// direction mark in it cannot turn the sentence's own words around (plain
// substitution, never a format).
std::string localizedWithName(const std::string& key, std::string_view name);
// The same with the program's own words in place of "%s" (the name of one
// of the listener's lists, the application's name), put in as they are.
std::string localizedWithOwnWords(const std::string& key, std::string_view words);

// The name of the listener's list a station is saved to: my podcasts for a
// podcast, else my stations.
std::string favouritesListNameFor(const ns::Value& station);
// What the listener is told once a station or a podcast was saved to that
// list (`added`) or taken from it: a podcast is called a podcast.
std::string favouriteChangedMessage(const ns::Value& station, bool added);

// Posts "VTOSuccessNotification" or "VTOErrorNotification" with the message
// under "VTONotificationOverlayMessage".
void postOverlayMessage(bool success, const std::string& message);

}  // namespace vantuo::player
