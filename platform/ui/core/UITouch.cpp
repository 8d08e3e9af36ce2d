/*
 * Keeps one touch's location in window space together with the location before its last moveTo,
 * and converts to a view's space only on request. The view, window and recognizers are held
 * weakly, so a touch never keeps them alive. Expired recognizer entries are skipped when read and
 * purged on removal. UIEvent's two filters scan all of its touches, one by hit view and one by
 * membership in each touch's recognizer list.
 */
#include "ui/core/UITouch.h"

#include <algorithm>

#include "ui/core/UIEvent.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIView.h"

namespace ui {

UITouch::UITouch(std::uint64_t identifier, CGPoint windowLocation, double timestamp)
    : identifier_(identifier), location_(windowLocation), previous_(windowLocation), timestamp_(timestamp) {}

UIView* UITouch::view() const { return view_.lock().get(); }
UIView* UITouch::windowView() const { return window_.lock().get(); }

CGPoint UITouch::locationInView(const UIView* view) const {
    if (!view) return location_;
    // A null source view makes location_ a point in the root's bounds space, mapped down through
    // this view's transform chain.
    return view->convertPointFromView(location_, nullptr);
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
    if (!view) return previous_;
    return view->convertPointFromView(previous_, nullptr);
}

std::vector<UIGestureRecognizer*> UITouch::gestureRecognizers() const {
    std::vector<UIGestureRecognizer*> out;
    for (const auto& w : recognizers_)
        if (auto gr = w.lock()) out.push_back(gr.get());
    return out;
}

void UITouch::moveTo(CGPoint windowLocation, double timestamp) {
    // previous_ starts equal to location_ at construction, and each move shifts it one step, so
    // previousLocationInView gives the last step.
    previous_ = location_;
    location_ = windowLocation;
    timestamp_ = timestamp;
}

void UITouch::setView(const std::shared_ptr<UIView>& view) { view_ = view; }
void UITouch::setWindowView(const std::shared_ptr<UIView>& window) { window_ = window; }

void UITouch::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& gr) {
    // Duplicates are found by comparing locked pointers, so an expired entry never matches and
    // stays until removeGestureRecognizer purges it.
    for (const auto& w : recognizers_)
        if (w.lock() == gr) return;
    recognizers_.push_back(gr);
}

void UITouch::removeGestureRecognizer(const UIGestureRecognizer* gr) {
    std::erase_if(recognizers_, [&](const auto& w) {
        auto p = w.lock();
        // Expired entries are dropped too, even when gr matches nothing.
        return !p || p.get() == gr;
    });
}

UITouchSet UIEvent::touchesForView(const UIView* view) const {
    UITouchSet out;
    for (const auto& t : all_)
        if (t->view() == view) out.push_back(t);
    return out;
}

UITouchSet UIEvent::touchesForGestureRecognizer(const UIGestureRecognizer* gr) const {
    UITouchSet out;
    for (const auto& t : all_) {
        auto grs = t->gestureRecognizers();
        if (std::find(grs.begin(), grs.end(), gr) != grs.end()) out.push_back(t);
    }
    return out;
}

}  // namespace ui
