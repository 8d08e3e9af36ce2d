/*
 * Keeps the process's single first responder in a function-local static slot, and passes unhandled
 * touch phases up the responder chain. Taking first responder status asks the current holder to
 * resign first. The destructor clears the slot so it never points at a destroyed responder.
 */
#include "ui/core/UIResponder.h"

namespace ui {

UIResponder*& UIResponder::slot() {
    static UIResponder* current = nullptr;
    return current;
}

UIResponder* UIResponder::current() { return slot(); }

UIResponder::~UIResponder() {
    if (slot() == this) slot() = nullptr;
}

void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesBegan(touches, event);
}
void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesMoved(touches, event);
}
void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesEnded(touches, event);
}
void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesCancelled(touches, event);
}

bool UIResponder::becomeFirstResponder() {
    if (slot() == this) return true;
    if (!canBecomeFirstResponder()) return false;
    // If the current holder refuses to resign, it keeps the slot, and this call fails with nothing
    // changed.
    if (slot() && !slot()->resignFirstResponder()) return false;
    slot() = this;
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (slot() != this) return true;
    if (!canResignFirstResponder()) return false;
    slot() = nullptr;
    return true;
}

}  // namespace ui
