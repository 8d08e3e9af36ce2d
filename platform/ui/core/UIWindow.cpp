/*
 * Feeds host input into the window. Touches are kept in touches_ under ids the caller picks,
 * stamped from the monotonic clock and handed to the touch router in batches. Typed text and keys
 * go to the first responder when it takes text and no keyboard cover hides it; keys it does not
 * use fall to the top cover. Wheel deltas climb from the hit view up through its superviews until
 * one scrolls. The key window and the root view controller hook are process-wide statics, and a
 * window clears the key slot when destroyed so the slot does not point at a freed window.
 */
#include "ui/core/UIWindow.h"

#include <algorithm>

#include "foundation/Clock.h"
#include "ui/core/UIScrollView.h"

namespace ui {

namespace {

// A function-local static shared by every window; it starts null until some window calls
// makeKeyWindow.
UIWindow*& keySlot() {
    static UIWindow* key = nullptr;
    return key;
}

// Empty until setRootViewControllerHook installs one; while empty, setRootViewController only
// stores the controller.
UIWindow::RootViewControllerHook& rootHook() {
    static UIWindow::RootViewControllerHook hook;
    return hook;
}

}  // namespace

UIWindow::UIWindow() : UIWindow(CGRectZero) {}

UIWindow::UIWindow(const CGRect& frame) : UIView(frame), router_(*this) {}

UIWindow::~UIWindow() {
    if (keySlot() == this) keySlot() = nullptr;
}

void UIWindow::setRootViewController(std::shared_ptr<UIResponder> controller) {
    // Setting the same controller again returns here, so the hook only hears of real changes.
    if (controller == rootViewController_) return;
    // The old controller is held in a local until the hook has seen both it and the new one.
    auto old = std::move(rootViewController_);
    rootViewController_ = std::move(controller);
    if (rootHook()) rootHook()(*this, old, rootViewController_);
}

void UIWindow::setRootViewControllerHook(RootViewControllerHook hook) { rootHook() = std::move(hook); }

void UIWindow::makeKeyWindow() { keySlot() = this; }

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

UIWindow* UIWindow::keyWindow() { return keySlot(); }

double UIWindow::now() const { return ns::Clock::current().monotonic(); }

UITouchPtr UIWindow::findTouch(std::uint64_t id) const {
    for (const auto& t : touches_)
        if (t->identifier() == id) return t;
    return nullptr;
}

bool UIWindow::isTouchActive(std::uint64_t id) const { return findTouch(id) != nullptr; }

// All touches of one call share the timestamp t and reach the router as one set, so a two-finger
// press arrives as a single event.
void UIWindow::touchesDown(const std::vector<TouchChange>& changes) {
    UITouchSet changed;
    const double t = now();
    for (const auto& c : changes) {
        // A second press of the same finger without a lift ends the first.
        if (findTouch(c.id)) touchCancel(c.id);
        auto touch = std::make_shared<UITouch>(c.id, c.point, t);
        touches_.push_back(touch);
        changed.push_back(touch);
    }
    router_.sendTouches(changed, t);
}

void UIWindow::touchesUp(const std::vector<TouchChange>& changes) {
    UITouchSet changed;
    const double t = now();
    for (const auto& c : changes) {
        auto touch = findTouch(c.id);
        if (!touch) continue;
        // The touch moves only when the lift point differs, so a lift in place reports no
        // movement; unknown ids are skipped, and each lifted touch leaves touches_ before the
        // router is told.
        if (!(touch->windowLocation() == c.point)) touch->moveTo(c.point, t);
        touch->setPhase(UITouchPhase::Ended);
        changed.push_back(touch);
        std::erase(touches_, touch);
    }
    router_.sendTouches(changed, t);
}

void UIWindow::touchDown(std::uint64_t id, CGPoint point) { touchesDown({{id, point}}); }

void UIWindow::touchMove(std::uint64_t id, CGPoint point) {
    auto touch = findTouch(id);
    // An unknown id, or a move to the same point, sends nothing.
    if (!touch || touch->windowLocation() == point) return;
    const double t = now();
    touch->moveTo(point, t);
    touch->setPhase(UITouchPhase::Moved);
    router_.sendTouches({touch}, t);
}

void UIWindow::touchUp(std::uint64_t id, CGPoint point) { touchesUp({{id, point}}); }

void UIWindow::touchCancel(std::uint64_t id) {
    auto touch = findTouch(id);
    if (!touch) return;
    // The touch is marked Cancelled and dropped from touches_ before the router sees it, so
    // isTouchActive is already false then.
    touch->setPhase(UITouchPhase::Cancelled);
    std::erase(touches_, touch);
    router_.sendTouches({touch}, now());
}

UIView* UIWindow::keyboardCover() const {
    const auto& views = subviews();
    // Walks the subviews from last to first, so the front-most visible cover wins; hidden covers
    // are ignored.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (!(*it)->isHidden() && dynamic_cast<UIKeyboardCover*>(it->get())) return it->get();
    return nullptr;
}

UIKeyInput* UIWindow::keyInput() const {
    UIResponder* first = UIResponder::current();
    auto* input = dynamic_cast<UIKeyInput*>(first);
    if (!input) return nullptr;
    const auto* view = dynamic_cast<const UIView*>(first);
    // A field no longer on screen (its screen went) takes nothing typed.
    if (view && !view->isDescendantOfView(this)) return nullptr;
    // Example: a field inside an alert that is the top cover gets input; a field behind that alert
    // gets null.
    const UIView* cover = keyboardCover();
    if (!cover) return input;
    return view && view->isDescendantOfView(cover) ? input : nullptr;
}

bool UIWindow::sendText(const std::string& utf8) {
    UIKeyInput* input = keyInput();
    // Empty text returns false even when a field would take it.
    if (!input || utf8.empty()) return false;
    input->insertText(utf8);
    return true;
}

bool UIWindow::sendKey(UIKey key) {
    // Order matters: the field's own handleKey first, then Backspace falls back to deleteBackward,
    // and only a key the field left unused reaches the cover.
    if (UIKeyInput* input = keyInput()) {
        if (input->handleKey(key)) return true;
        if (key == UIKey::Backspace) {
            input->deleteBackward();
            return true;
        }
    }
    auto* cover = dynamic_cast<UIKeyboardCover*>(keyboardCover());
    return cover && cover->handleKeyOnTop(key);
}

bool UIWindow::sendScroll(CGPoint point, CGPoint delta) {
    // The point is in window space; the walk goes from the hit view up, trying each view as a
    // scroll view and then as a wheel responder, which gets the point in its own bounds space.
    // Nothing hit gives false.
    UIView* v = hitTest(point, nullptr);
    for (; v; v = v->superview()) {
        if (auto* sv = dynamic_cast<UIScrollView*>(v); sv && sv->scrollByWheel(delta)) return true;
        if (auto* wr = dynamic_cast<UIWheelResponder*>(v); wr && wr->scrollByWheel(v->convertPointFromView(point, this), delta))
            return true;
    }
    return false;
}

}  // namespace ui
