/*
 * Helpers the player controls share: reading a station's values whether it is an object or a
 * dictionary, putting names into localized texts, and picking and posting the message shown when a
 * station or podcast is saved to or taken from the listener's list. They keep no state, and
 * favouriteChangedMessage builds on isPodcast and favouritesListNameFor.
 */
#include "ui/kit/VTOPlayerSupport.h"

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TerminalText.h"
#include "model/EntityManager.h"
#include "model/ImportValues.h"

namespace vantuo::player {

ns::Value valueOf(const ns::Value& station, std::string_view key) {
    if (station.isNull()) return {};
    auto v = station.valueForKey(key);
    // A key the station lacks gives a null value, just as a null station does.
    return v ? *v : ns::Value();
}

std::string uidOf(const ns::Value& station) {
    const auto uid = valueOf(station, "uid");
    if (const auto* text = uid.getString()) return *text;
    // A numeric uid such as 42 becomes "42"; any other kind of value gives empty text.
    if (uid.isInteger()) return std::to_string(*uid.getInt());
    return {};
}

std::string localizedWithName(const std::string& key, std::string_view name) {
    return imports::replacingAll(ns::localized(key), "%s", ns::shownInSentence(name));
}

std::string localizedWithOwnWords(const std::string& key, std::string_view words) {
    return imports::replacingAll(ns::localized(key), "%s", words);
}

namespace {
// A station object's type is a number (0 a radio station); a stored row's
// is the catalogue's word.
bool isPodcast(const ns::Value& station) {
    const ns::Value type = valueOf(station, "type");
    if (const auto* word = type.getString(); word && *word == "podcast") return true;
    // Past the word, any non-null type that reads as a nonzero number counts: a station object of
    // type 1 is a podcast, while type 0 or no type is not.
    return !type.isNull() && type.asInt(0) != 0;
}
}  // namespace

std::string favouritesListNameFor(const ns::Value& station) {
    return ns::localized(isPodcast(station) ? "vto_label_myPodcasts" : "vto_label_myStations");
}

std::string favouriteChangedMessage(const ns::Value& station, bool added) {
    // For example, a podcast taken from the list picks vto_msg_success_podcastRemoved, and its
    // "%s" becomes the localized my-podcasts name.
    const char* key = isPodcast(station) ? (added ? "vto_msg_success_podcastStored" : "vto_msg_success_podcastRemoved")
                                         : (added ? "vto_msg_success_favouriteStored" : "vto_msg_success_favouriteRemoved");
    return localizedWithOwnWords(key, favouritesListNameFor(station));
}

void postOverlayMessage(bool success, const std::string& message) {
    ns::NotificationCenter::defaultCenter().post(success ? kSuccessNotification : kErrorNotification, nullptr,
                                                 ns::Value::dict({{kNotificationOverlayMessageKey, message}}));
}

}  // namespace vantuo::player
