#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Observable.h"
#include "foundation/Value.h"
#include "model/PlayRequest.h"
#include "rx/Disposable.h"
#include "rx/Signal.h"
#include "rx/Subject.h"
#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIView.h"

namespace vantuo {

class VTORadioStreamer;

// Where a play button sits; it picks the click element and scheme the
// button reports.
enum VTOPlayButtonContainerType : std::uint64_t {
    VTOPlayButtonContainerTypeStickyPlayer = 0,
    VTOPlayButtonContainerTypeDefault = 1,
};

// The seven image names of a play button, by state.
struct VTOPlayButtonIcons {
    std::string play;
    std::string blackListed;
    std::string playPressed;
    std::string loading;
    std::string pause;
    std::string pausePressed;
    std::string error;
};

// Radio states as the play button shows them.
inline constexpr int kPlayStateStopped = 0;
inline constexpr int kPlayStateConnecting = 1;
inline constexpr int kPlayStateBuffering = 2;
inline constexpr int kPlayStatePlaying = 3;
inline constexpr int kPlayStateError = 4;

// The play / pause / reload control of one station (or podcast episode). It
// shows the play state of the session's current radio when that radio plays
// the linked station, posts "VTOPlayNotification" / "VTOPauseNotification"
// (object: this control) for the router to act on, refuses to start off
// Wi-Fi when the listener asked for Wi-Fi only, and dims itself while a play
// request of anyone is on its way. It never talks to the stream engine.
// Main thread only.
class VTOPlayButton : public ui::UIView {
public:
    // A pending play request that no radio answers ends after this many
    // seconds (the streamer's own first start time-out).
    static constexpr double kPendingPlayTimeout = 30;
    static constexpr double kPendingAlpha = 0.3;

    explicit VTOPlayButton(VTOPlayButtonIcons icons);
    static std::shared_ptr<VTOPlayButton> initWithIconsPlay(std::string play, std::string blackListed,
                                                            std::string playPressed, std::string loading,
                                                            std::string pause, std::string pausePressed,
                                                            std::string error);
    ~VTOPlayButton() override;
    std::string className() const override { return "VTOPlayButton"; }

    ui::UIButton& button() const { return *button_; }
    ui::UIActivityIndicatorView& spinner() const { return *spinner_; }
    const VTOPlayButtonIcons& icons() const { return icons_; }

    // Observable: the current value at once, then every change.
    bool isStationAllowed() const { return isStationAllowed_.get(); }
    ns::Observable<bool>& isStationAllowedObservable() { return isStationAllowed_; }
    int playState() const { return playState_.get(); }
    ns::Observable<int>& playStateObservable() { return playState_; }

    // Taps by the play state at the moment of the tap: 0; 1, 2 or 3; 4.
    // Each value is the inner button.
    rx::Signal<std::shared_ptr<ui::UIButton>> playTapSignal() const { return playTap_; }
    rx::Signal<std::shared_ptr<ui::UIButton>> pauseTapSignal() const { return pauseTap_; }
    rx::Signal<std::shared_ptr<ui::UIButton>> reloadTapSignal() const { return reloadTap_; }

    // A station object or a play-info's station dictionary, read by key
    // ("uid", "isAllowed", "stationListName"); null for none.
    const ns::Value& linkedStation() const { return linkedStation_; }
    void setLinkedStation(ns::Value station);
    std::int64_t podcastEpisode() const { return podcastEpisode_; }
    void setPodcastEpisode(std::int64_t episode);
    VTOPlayButtonContainerType containerType() const { return containerType_; }
    void setContainerType(VTOPlayButtonContainerType type) { containerType_ = type; }

    // The request a tap posts: the linked station and the episode, if any.
    PlayRequest playRequest() const;
    // Its user info: empty without a linked station.
    ns::Value notificationUserInfo() const;

    // Ends the play-state subscriptions; hosts that reuse the control call
    // it before linking another station.
    void prepareForReuse();

    // Two stations are the same when both uids are digit strings (or
    // numbers) of the same value, or otherwise the same text; a missing uid
    // matches nothing.
    static bool isSameStationUid(const ns::Value& a, const ns::Value& b);

    // The colour of the image's centre pixel.
    static ui::UIColorPtr centerColorFromImage(const ui::UIImage& image);

    ui::CGSize intrinsicContentSize() const override;

private:
    // The radio plays what this control would ask for: its station and the
    // same episode (or the live stream).
    bool playsLinkedEpisode(const VTORadioStreamer& radio) const;
    void applyPlayState(int state);
    void applyAllowedImage();
    void evaluateBinding();
    void handleTouchUpInside();
    void startPendingWatch(const ns::Notification& request);
    void endPendingWatch(std::uint64_t id);
    struct PendingWatch;
    PendingWatch* findWatch(std::uint64_t id);
    void updatePendingAlpha();
    void reportClick(const char* scheme);

    VTOPlayButtonIcons icons_;
    std::shared_ptr<ui::UIButton> button_;
    std::shared_ptr<ui::UIActivityIndicatorView> spinner_;
    ns::Observable<bool> isStationAllowed_{true};
    ns::Observable<int> playState_{kPlayStateStopped};
    rx::Subject<std::shared_ptr<ui::UIButton>> playTap_;
    rx::Subject<std::shared_ptr<ui::UIButton>> pauseTap_;
    rx::Subject<std::shared_ptr<ui::UIButton>> reloadTap_;
    ns::Value linkedStation_;
    std::int64_t podcastEpisode_ = -1;
    VTOPlayButtonContainerType containerType_ = VTOPlayButtonContainerTypeDefault;

    ns::Observable<bool>::Subscription allowedObservation_;
    ns::Observable<int>::Subscription stateObservation_;
    rx::ScopedDisposable radioChanges_;
    // Play-state subscriptions, ended by prepareForReuse().
    rx::CompositeDisposable playStateSubscriptions_;
    // The watches of pending play requests, by id.
    struct PendingWatch {
        std::uint64_t id;
        rx::Disposable subscription;
        bool dimming;
    };
    std::vector<PendingWatch> pendingWatches_;
    std::uint64_t nextWatch_ = 1;
    ns::NotificationCenter::Token playRequests_;
};

}  // namespace vantuo
