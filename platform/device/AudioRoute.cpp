/*
 * Keeps the audio session's headphone route in step with ALSA headphone-jack controls, and uses an
 * environment variable or user default when no card has such a control. start() walks every sound
 * card, keeps the ids of its headphone-jack controls, and registers the card's poll descriptors on
 * the main run loop. Each time a descriptor is ready, the pending events are drained and all jacks
 * are read again. readJacks() folds every readable jack into one plugged value, and apply()
 * records it and tells the session only when its route disagrees. Each Card owns its handle, ids
 * and sources, so clearing cards_ tears them all down.
 */
#include "device/AudioRoute.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "audio/AudioSession.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

namespace device {

// Per-card resources. The destructor removes the run-loop sources before closing the control
// handle, so no callback can read a handle that is already closed.
struct AudioRouteMonitor::Card {
    snd_ctl_t* ctl = nullptr;
    std::vector<snd_ctl_elem_id_t*> jacks;
    std::vector<ns::RunLoop::SourceId> sources;
    ~Card() {
        for (auto s : sources) ns::RunLoop::main().removeSource(s);
        for (auto* j : jacks) snd_ctl_elem_id_free(j);
        if (ctl) snd_ctl_close(ctl);
    }
};

namespace {

// Case-sensitive substring test: both words may sit anywhere in the name, so "Front Headphone
// Jack" matches. A null name never matches.
bool isHeadphoneJack(const char* name) {
    return name && std::strstr(name, "Headphone") && std::strstr(name, "Jack");
}

// A non-empty environment value wins, and anything but "0" means plugged, so "yes" gives true.
// Otherwise a stored default is read as a bool, falling back to false. Returns nullopt when
// neither exists, which makes start() end with Source::None.
std::optional<bool> settingSays() {
    if (const char* env = std::getenv("VANTUO_HEADPHONES"); env && *env) return std::strcmp(env, "0") != 0;
    if (auto v = ns::UserDefaults::standard().objectForKey(kHeadphonesPreferenceKey)) return v->asBool(false);
    return std::nullopt;
}

}  // namespace

// Only the first output counts. No route, or a route with no outputs, gives false.
bool routeHasHeadphones() {
    auto route = au::AudioSession::sharedInstance().currentRoute();
    return route && !route->outputs().empty() && route->outputs()[0].portType == au::AVAudioSessionPortHeadphones;
}

AudioRouteMonitor& AudioRouteMonitor::shared() {
    // Created on the first call and held through a pointer, so no destructor runs for it at
    // program exit.
    static AudioRouteMonitor* monitor = new AudioRouteMonitor();
    return *monitor;
}

// plugged_ is updated on every reading. The session is only called when its current route differs,
// so repeated equal readings cause no plug or unplug.
void AudioRouteMonitor::apply(bool plugged) {
    plugged_ = plugged;
    if (plugged == routeHasHeadphones()) return;
    if (plugged)
        au::AudioSession::sharedInstance().plugHeadphones();
    else
        au::AudioSession::sharedInstance().unplugHeadphones();
}

// any is set when at least one jack reports plugged; found is set when at least one read
// succeeded. With two jacks, one off and one on, apply(true) runs. If every read fails, nothing is
// applied and plugged_ keeps its old value.
void AudioRouteMonitor::readJacks() {
    bool any = false, found = false;
    for (auto& card : cards_) {
        for (auto* id : card->jacks) {
            snd_ctl_elem_value_t* value;
            snd_ctl_elem_value_alloca(&value);
            snd_ctl_elem_value_set_id(value, id);
            if (snd_ctl_elem_read(card->ctl, value) < 0) continue;
            found = true;
            // Jack controls are read as a single boolean, so only element 0 is checked.
            if (snd_ctl_elem_value_get_boolean(value, 0)) any = true;
        }
    }
    if (found) apply(any);
}

void AudioRouteMonitor::start() {
    // Drops earlier cards and their run-loop sources first, so calling start() again re-reads
    // instead of registering descriptors twice.
    stop();
    int index = -1;
    // Starting from -1, snd_card_next yields the first card. After the last card it sets index to
    // -1, which ends the loop.
    while (snd_card_next(&index) == 0 && index >= 0) {
        auto card = std::make_shared<Card>();
        std::string name = "hw:" + std::to_string(index);
        // Non-blocking, so the drain loop in the callback returns once the queue is empty. A card
        // that fails any step is skipped, and its Card destructor closes whatever was opened.
        if (snd_ctl_open(&card->ctl, name.c_str(), SND_CTL_NONBLOCK) < 0) continue;
        snd_ctl_elem_list_t* list;
        snd_ctl_elem_list_alloca(&list);
        // The first list call, made with no space, only fills in the count. Space is then
        // allocated and a second call fills the entries.
        if (snd_ctl_elem_list(card->ctl, list) < 0) continue;
        unsigned count = snd_ctl_elem_list_get_count(list);
        if (snd_ctl_elem_list_alloc_space(list, count) < 0) continue;
        if (snd_ctl_elem_list(card->ctl, list) == 0) {
            for (unsigned i = 0; i < snd_ctl_elem_list_get_used(list); ++i) {
                if (snd_ctl_elem_list_get_interface(list, i) != SND_CTL_ELEM_IFACE_CARD) continue;
                if (!isHeadphoneJack(snd_ctl_elem_list_get_name(list, i))) continue;
                snd_ctl_elem_id_t* id;
                // Each kept id is owned by the Card and freed in its destructor.
                if (snd_ctl_elem_id_malloc(&id) < 0) continue;
                snd_ctl_elem_list_get_id(list, i, id);
                card->jacks.push_back(id);
            }
        }
        snd_ctl_elem_list_free_space(list);
        // A card without a headphone-jack control is dropped here, and its handle is closed by
        // ~Card.
        if (card->jacks.empty()) continue;
        // Jack changes arrive as control events on the card's descriptors.
        snd_ctl_subscribe_events(card->ctl, 1);
        int n = snd_ctl_poll_descriptors_count(card->ctl);
        std::vector<pollfd> fds(n > 0 ? n : 0);
        if (n > 0) snd_ctl_poll_descriptors(card->ctl, fds.data(), n);
        // The callback captures the raw handle and the shared monitor. This is sound because the
        // same Card owns both the handle and the source, and it removes the source before closing
        // the handle.
        snd_ctl_t* ctl = card->ctl;
        for (const auto& p : fds)
            card->sources.push_back(ns::RunLoop::main().addSource(p.fd, ns::RunLoop::kReadable, [this, ctl](unsigned) {
                snd_ctl_event_t* event;
                snd_ctl_event_alloca(&event);
                // Event contents are ignored: the queue is only emptied so the descriptor stops
                // being readable, and all jacks are then re-read as a whole.
                while (snd_ctl_read(ctl, event) > 0) {
                }
                readJacks();
            }));
        cards_.push_back(card);
    }
    // Any card with a jack control takes precedence over the setting, even if its first read
    // fails.
    if (!cards_.empty()) {
        source_ = Source::Jack;
        readJacks();
        return;
    }
    if (auto s = settingSays()) {
        source_ = Source::Setting;
        apply(*s);
        return;
    }
    source_ = Source::None;
}

// Clearing cards_ removes the sources, frees the ids and closes the handles through ~Card. The
// session's route is left as it is, but headphonesPlugged() reports absent again.
void AudioRouteMonitor::stop() {
    cards_.clear();
    source_ = Source::None;
    plugged_.reset();
}

}  // namespace device
