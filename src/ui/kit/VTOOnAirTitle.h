#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "rx/Disposable.h"

namespace vantuo {

// The title the stream on air carries now, for the list rows that show the
// station on air: a list's titles come from the web service, fetched once or
// polled, and lag a song or more behind the stream (the sticky bar and the
// player show the stream's). The owner is told after each change of radio
// or title; a stream's titles come at most once a frame, however fast it
// sends them (VTORadioStreamer::titleSignal). Main thread only; nothing
// here keeps the owner alive.
class VTOOnAirTitle {
public:
    explicit VTOOnAirTitle(std::function<void()> changed);
    ~VTOOnAirTitle();
    VTOOnAirTitle(const VTOOnAirTitle&) = delete;
    VTOOnAirTitle& operator=(const VTOOnAirTitle&) = delete;

    // The stream's latest title when `uid` (a station's uid as text) is the
    // radio station on air and its stream has said one; else nothing, and
    // the row keeps its own. A podcast's stream names its episode, not a
    // song: its rows keep theirs.
    std::optional<std::string> titleFor(const std::string& uid) const;

private:
    struct State;
    std::shared_ptr<State> state_;
    rx::CompositeDisposable radioSubscription_;
    rx::SerialDisposable titleSubscription_;
};

}  // namespace vantuo
