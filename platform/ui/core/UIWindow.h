#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/core/UIEvent.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIView.h"

namespace ui {

// A view other than a scroll view that the wheel moves (a picker's
// columns). `point` is in the view's bounds space; false when it did not
// move, so the wheel goes on to the views around it.
class UIWheelResponder {
public:
    virtual ~UIWheelResponder() = default;
    virtual bool scrollByWheel(CGPoint point, CGPoint delta) = 0;
};

// The root of a view tree on screen: hosts feed it touches, keys and the
// wheel; it routes touches through the gesture recognizers to the views and
// keys to the first responder. One window is the key window.
class UIWindow : public UIView {
public:
    UIWindow();
    explicit UIWindow(const CGRect& frame);
    ~UIWindow() override;
    std::string className() const override { return "UIWindow"; }
    UIWindow* asWindow() override { return this; }

    // The root view controller, held opaquely until view controllers exist;
    // the hook (installed by the controllers' library) puts its view in.
    const std::shared_ptr<UIResponder>& rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<UIResponder> controller);
    using RootViewControllerHook =
        std::function<void(UIWindow& window, const std::shared_ptr<UIResponder>& old, const std::shared_ptr<UIResponder>& now)>;
    static void setRootViewControllerHook(RootViewControllerHook hook);

    void makeKeyWindow();
    void makeKeyAndVisible();
    bool isKeyWindow() const { return keyWindow() == this; }
    static UIWindow* keyWindow();

    // The screen edges the system keeps (status bar): become the window's
    // safe-area insets.
    void setScreenSafeAreaInsets(const UIEdgeInsets& insets) { setRootSafeAreaInsets(insets); }

    // Touch input in the window's space. Each touch is identified by the
    // caller (a mouse button, a test finger); timestamps come from the clock.
    void touchDown(std::uint64_t id, CGPoint point);
    void touchMove(std::uint64_t id, CGPoint point);
    void touchUp(std::uint64_t id, CGPoint point);
    void touchCancel(std::uint64_t id);
    // Several touches changing at once (a two-finger tap).
    struct TouchChange {
        std::uint64_t id;
        CGPoint point;
    };
    void touchesDown(const std::vector<TouchChange>& changes);
    void touchesUp(const std::vector<TouchChange>& changes);
    bool isTouchActive(std::uint64_t id) const;
    UITouchRouter& touchRouter() { return router_; }

    // Keyboard: text and keys go to the first responder when it takes text
    // and nothing covers it: while a keyboard cover (a presented screen, an
    // alert) stands in the window, only a responder inside the top-most one
    // gets them, and keys it does not use go to the cover. False when
    // nothing took them.
    bool sendText(const std::string& utf8);
    bool sendKey(UIKey key);
    // The top-most keyboard cover among the window's subviews, or null.
    UIView* keyboardCover() const;
    // Where typed text goes now: the first responder when it takes text, is
    // in this window and is not covered, else null.
    UIKeyInput* keyInput() const;

    // The wheel: scrolls the nearest scroll view (or wheel responder) under
    // the point that can move that way. `delta` in points (positive y scrolls the content up,
    // i.e. shows what is below). False when nothing scrolled.
    bool sendScroll(CGPoint point, CGPoint delta);

private:
    UITouchPtr findTouch(std::uint64_t id) const;
    double now() const;

    std::shared_ptr<UIResponder> rootViewController_;
    UITouchRouter router_;
    std::vector<UITouchPtr> touches_;
};

using UIWindowPtr = std::shared_ptr<UIWindow>;

}  // namespace ui
