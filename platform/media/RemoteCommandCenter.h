#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace media {

// The platform's remote-control event subtypes (headphones, lock screen,
// car audio).
enum RemoteControlSubtype : int {
    UIEventSubtypeRemoteControlPlay = 100,
    UIEventSubtypeRemoteControlPause = 101,
    UIEventSubtypeRemoteControlStop = 102,
    UIEventSubtypeRemoteControlTogglePlayPause = 103,
    UIEventSubtypeRemoteControlNextTrack = 104,
    UIEventSubtypeRemoteControlPreviousTrack = 105,
};

enum class EventType { Touches, Motion, RemoteControl };

// One event as the application's responder receives it.
struct RemoteControlEvent {
    EventType type = EventType::RemoteControl;
    int subtype = 0;
};

enum class RemoteCommandHandlerStatus { Success, NoSuchContent, CommandFailed };

// One command of the remote-command centre: targets (handlers) and an
// enabled flag. Main thread only.
class RemoteCommand {
public:
    using Handler = std::function<RemoteCommandHandlerStatus()>;
    using TargetId = std::uint64_t;

    TargetId addTarget(Handler handler);
    void removeTarget(TargetId id);
    void removeAllTargets();
    std::size_t targetCount() const { return targets_.size(); }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // Driver: runs every target in the order added; the last status, or
    // absent when the command is disabled or has no target.
    std::optional<RemoteCommandHandlerStatus> fire();

private:
    std::map<TargetId, Handler> targets_;
    TargetId nextId_ = 1;
    bool enabled_ = true;
};

// The remote controls of the device: the command centre's commands, and the
// older path of remote-control events that reach the application once it
// began receiving them. Drivers (tests, the console front end) press the
// buttons with sendEvent(). Main thread only.
class RemoteCommandCenter {
public:
    static RemoteCommandCenter& sharedCommandCenter();

    RemoteCommand& playCommand() { return play_; }
    RemoteCommand& pauseCommand() { return pause_; }
    RemoteCommand& stopCommand() { return stop_; }
    RemoteCommand& togglePlayPauseCommand() { return toggle_; }
    RemoteCommand& nextTrackCommand() { return next_; }
    RemoteCommand& previousTrackCommand() { return previous_; }
    // The command of a subtype; null for an unknown one.
    RemoteCommand* commandForSubtype(int subtype);

    // The application's switch (UIApplication's begin/end receiving
    // remote-control events).
    void beginReceivingRemoteControlEvents() { receiving_ = true; }
    void endReceivingRemoteControlEvents() { receiving_ = false; }
    bool isReceivingRemoteControlEvents() const { return receiving_; }

    // Where events go (the application delegate's remoteControlReceivedWithEvent).
    using EventReceiver = std::function<void(const RemoteControlEvent&)>;
    void setEventReceiver(EventReceiver receiver) { receiver_ = std::move(receiver); }

    // Driver: a press of the button of the subtype. Fires its command, then
    // hands a remote-control event to the receiver while the application
    // receives events. True when the event reached the receiver.
    bool sendEvent(int subtype);

    // Commands without targets, not receiving, no receiver (tests).
    static void resetForTesting();

private:
    RemoteCommand play_, pause_, stop_, toggle_, next_, previous_;
    bool receiving_ = false;
    EventReceiver receiver_;
};

}  // namespace media
