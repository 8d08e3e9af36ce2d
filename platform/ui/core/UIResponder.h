#pragma once

#include <memory>
#include <vector>

namespace ui {

class UITouch;  // defined with the gesture recognizers
class UIEvent;

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

// Receives touches and, when first responder, keys. The window hands
// touches to the hit view; the defaults pass them up the responder chain.
class UIResponder {
public:
    virtual ~UIResponder();

    virtual UIResponder* nextResponder() const { return nullptr; }

    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);

    // Remote-control events (media keys) reach the first responder; the
    // default passes them up the chain.
    virtual void remoteControlReceivedWithEvent(UIEvent& event) {
        if (UIResponder* next = nextResponder()) next->remoteControlReceivedWithEvent(event);
    }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // True when this responder is (now) the first responder.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const { return current() == this; }
    // The one first responder of the process (one window), or null.
    static UIResponder* current();

private:
    static UIResponder*& slot();
};

}  // namespace ui
