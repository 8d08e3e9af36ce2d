#pragma once

#include <memory>
#include <string>

#include "ui/core/Geometry.h"
#include "ui/core/NSLayoutAnchor.h"

namespace ui {

struct AutoLayoutNode;

// A rectangle that takes part in Auto Layout without being a view: spacers,
// and the safe-area and layout-margins guides every view offers. Added to
// one view (its owning view) with UIView::addLayoutGuide.
class UILayoutGuide : public std::enable_shared_from_this<UILayoutGuide> {
public:
    UILayoutGuide();
    ~UILayoutGuide();
    UILayoutGuide(const UILayoutGuide&) = delete;
    UILayoutGuide& operator=(const UILayoutGuide&) = delete;

    UIView* owningView() const { return owningView_; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    // Where the last layout put the guide, in its owning view's coordinates.
    CGRect layoutFrame() const;

    NSLayoutXAxisAnchor leftAnchor() { return {this, NSLayoutAttribute::Left}; }
    NSLayoutXAxisAnchor rightAnchor() { return {this, NSLayoutAttribute::Right}; }
    NSLayoutXAxisAnchor leadingAnchor() { return {this, NSLayoutAttribute::Leading}; }
    NSLayoutXAxisAnchor trailingAnchor() { return {this, NSLayoutAttribute::Trailing}; }
    NSLayoutXAxisAnchor centerXAnchor() { return {this, NSLayoutAttribute::CenterX}; }
    NSLayoutYAxisAnchor topAnchor() { return {this, NSLayoutAttribute::Top}; }
    NSLayoutYAxisAnchor bottomAnchor() { return {this, NSLayoutAttribute::Bottom}; }
    NSLayoutYAxisAnchor centerYAnchor() { return {this, NSLayoutAttribute::CenterY}; }
    NSLayoutDimension widthAnchor() { return {this, NSLayoutAttribute::Width}; }
    NSLayoutDimension heightAnchor() { return {this, NSLayoutAttribute::Height}; }

    // The engine's record; not for other callers.
    AutoLayoutNode& node() { return *node_; }
    void setOwningView(UIView* view) { owningView_ = view; }

private:
    UIView* owningView_ = nullptr;
    std::string identifier_;
    std::unique_ptr<AutoLayoutNode> node_;
};

using UILayoutGuidePtr = std::shared_ptr<UILayoutGuide>;

}  // namespace ui
