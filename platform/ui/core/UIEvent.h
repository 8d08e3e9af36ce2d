#pragma once

#include <string>
#include <vector>

#include "ui/core/UIResponder.h"
#include "ui/core/UITouch.h"

namespace ui {

enum class UIEventType { Touches, Motion, RemoteControl, Presses };
enum class UIEventSubtype {
    None = 0,
    RemoteControlPlay = 100,
    RemoteControlPause = 101,
    RemoteControlStop = 102,
    RemoteControlTogglePlayPause = 103,
    RemoteControlNextTrack = 104,
    RemoteControlPreviousTrack = 105,
};

// One moment of input: for touches, every touch on the screen now (with the
// phase each is in) and the ones that changed.
class UIEvent {
public:
    explicit UIEvent(UIEventType type = UIEventType::Touches, UIEventSubtype subtype = UIEventSubtype::None,
                     double timestamp = 0)
        : type_(type), subtype_(subtype), timestamp_(timestamp) {}

    UIEventType type() const { return type_; }
    UIEventSubtype subtype() const { return subtype_; }
    double timestamp() const { return timestamp_; }
    const UITouchSet& allTouches() const { return all_; }
    // The touches that belong to `view` (hit there at touch-down).
    UITouchSet touchesForView(const UIView* view) const;
    UITouchSet touchesForGestureRecognizer(const UIGestureRecognizer* gr) const;

    void setAllTouches(UITouchSet touches) { all_ = std::move(touches); }
    void setTimestamp(double t) { timestamp_ = t; }

private:
    UIEventType type_;
    UIEventSubtype subtype_;
    double timestamp_;
    UITouchSet all_;
};

}  // namespace ui

namespace ui {

// Keys that are not text. Space arrives as text too; as a key it is for
// what takes no text (an alert, the player's play/pause).
enum class UIKey { Backspace, Delete, Return, Tab, Escape, Left, Right, Up, Down, Home, End, Space };

// A responder that takes typed text (text fields and editable views); the
// window hands the keyboard to the first responder through it.
class UIKeyInput {
public:
    virtual ~UIKeyInput() = default;
    virtual bool hasText() const = 0;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // Other keys; false when the responder does not use the key.
    virtual bool handleKey(UIKey) { return false; }
};

// A view that stands over the window's other views and takes the keyboard
// from them while it is there (a presented screen, an alert): a first
// responder outside it, in what it covers, gets no text and no key, so a
// field under an alert cannot take what was typed for somewhere else.
class UIKeyboardCover {
public:
    virtual ~UIKeyboardCover() = default;
    // A key that no responder inside the cover used; true when the cover
    // used it (an alert holds every key).
    virtual bool handleKeyOnTop(UIKey key) = 0;
};

}  // namespace ui
