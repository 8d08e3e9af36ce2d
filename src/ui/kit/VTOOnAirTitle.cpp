/*
 * Tracks the title of the radio station on air. A subscription to the session's radio changes
 * swaps in a subscription to each new radio's title signal and records that radio's uid. Both
 * callbacks hold the shared state weakly and check its alive flag, and each ends by calling the
 * owner's callback.
 */
#include "ui/kit/VTOOnAirTitle.h"

#include <utility>

#include "model/VTOStation.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

struct VTOOnAirTitle::State {
    std::function<void()> changed;
    std::string uid;  // of the radio station on air, empty for none
    std::optional<std::string> title;
    bool alive = true;
};

VTOOnAirTitle::VTOOnAirTitle(std::function<void()> changed) : state_(std::make_shared<State>()) {
    std::weak_ptr<State> weak = state_;
    auto* titles = &titleSubscription_;
    radioSubscription_.add(VTOStreamerSession::sharedInstance()->radioChangedSignal().subscribe(
        [weak, titles](const VTOStreamerSession::RadioPtr& radio) {
            auto state = weak.lock();
            if (!state || !state->alive) return;
            // The old title subscription ends first, so a previous stream's titles never land
            // under the new uid.
            titles->set(rx::Disposable());
            const ns::Value type = radio ? player::valueOf(radio->station(), "type") : ns::Value();
            // A station with no type counts as a radio station. Any other type leaves the uid
            // empty, so titleFor answers nothing.
            const bool radioStation = radio && (type.isNull() || type.asInt(0) == VTOStationTypeRadioStation);
            state->uid = radioStation ? player::uidOf(radio->station()) : std::string();
            state->title.reset();
            if (!state->uid.empty()) {
                titles->set(radio->titleSignal().subscribe([weak](const std::optional<std::string>& title) {
                    auto s = weak.lock();
                    if (!s || !s->alive) return;
                    // An empty title counts as none.
                    s->title = title && !title->empty() ? title : std::nullopt;
                    if (s->changed) s->changed();
                }));
            }
            if (state->changed) state->changed();
        }));
    // The radio and title on air when made are known at once, without a call.
    state_->changed = std::move(changed);
}

VTOOnAirTitle::~VTOOnAirTitle() {
    // The flag is cleared before disposing, so a callback that runs during disposal returns early.
    state_->alive = false;
    radioSubscription_.dispose();
    titleSubscription_.dispose();
}

std::optional<std::string> VTOOnAirTitle::titleFor(const std::string& uid) const {
    if (uid.empty() || uid != state_->uid) return std::nullopt;
    return state_->title;
}

}  // namespace vantuo
