/*
 * Builds layout constraints and the text that names them. The constructor marks a constraint
 * invalid when its attributes cannot be related: the first attribute must lie on an axis, a lone
 * constant may only set a width or height, two attributes must share an axis, and the multiplier
 * and constant must be finite. constraintWithItem logs an invalid constraint but still returns it.
 * Anchors build their constraints through constraintWithItem. description() serves both that log
 * line and setIdentifier, which renames the solver's copy of an installed constraint.
 */
#include "ui/core/NSLayoutConstraint.h"

#include <cmath>
#include <sstream>

#include "foundation/Log.h"
#include "ui/core/AutoLayout.h"
#include "ui/core/NSLayoutAnchor.h"
#include "ui/core/UILayoutGuide.h"
#include "ui/core/UIView.h"

namespace ui {

namespace {

using Axis = NSLayoutAttributeKind;

}  // namespace

// Margin and within-margins variants fall on the same axis as their plain forms, and both
// baselines count as y, so FirstBaseline can be related to Top.
NSLayoutAttributeKind layoutAttributeKind(NSLayoutAttribute a) {
    switch (a) {
        case NSLayoutAttribute::Left:
        case NSLayoutAttribute::Right:
        case NSLayoutAttribute::Leading:
        case NSLayoutAttribute::Trailing:
        case NSLayoutAttribute::CenterX:
        case NSLayoutAttribute::LeftMargin:
        case NSLayoutAttribute::RightMargin:
        case NSLayoutAttribute::LeadingMargin:
        case NSLayoutAttribute::TrailingMargin:
        case NSLayoutAttribute::CenterXWithinMargins: return Axis::X;
        case NSLayoutAttribute::Top:
        case NSLayoutAttribute::Bottom:
        case NSLayoutAttribute::CenterY:
        case NSLayoutAttribute::FirstBaseline:
        case NSLayoutAttribute::LastBaseline:
        case NSLayoutAttribute::TopMargin:
        case NSLayoutAttribute::BottomMargin:
        case NSLayoutAttribute::CenterYWithinMargins: return Axis::Y;
        case NSLayoutAttribute::Width:
        case NSLayoutAttribute::Height: return Axis::Size;
        case NSLayoutAttribute::NotAnAttribute: return Axis::None;
    }
    // Reached only for a value outside the enumerators, such as an integer cast to the enum.
    return Axis::None;
}

namespace {

// Uses default stream formatting, so 0.5 prints as "0.5" and 10 as "10", with no trailing zeros.
std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

}  // namespace

const char* toString(NSLayoutAttribute a) {
    switch (a) {
        case NSLayoutAttribute::NotAnAttribute: return "notAnAttribute";
        case NSLayoutAttribute::Left: return "left";
        case NSLayoutAttribute::Right: return "right";
        case NSLayoutAttribute::Top: return "top";
        case NSLayoutAttribute::Bottom: return "bottom";
        case NSLayoutAttribute::Leading: return "leading";
        case NSLayoutAttribute::Trailing: return "trailing";
        case NSLayoutAttribute::Width: return "width";
        case NSLayoutAttribute::Height: return "height";
        case NSLayoutAttribute::CenterX: return "centerX";
        case NSLayoutAttribute::CenterY: return "centerY";
        case NSLayoutAttribute::LastBaseline: return "lastBaseline";
        case NSLayoutAttribute::FirstBaseline: return "firstBaseline";
        case NSLayoutAttribute::LeftMargin: return "leftMargin";
        case NSLayoutAttribute::RightMargin: return "rightMargin";
        case NSLayoutAttribute::TopMargin: return "topMargin";
        case NSLayoutAttribute::BottomMargin: return "bottomMargin";
        case NSLayoutAttribute::LeadingMargin: return "leadingMargin";
        case NSLayoutAttribute::TrailingMargin: return "trailingMargin";
        case NSLayoutAttribute::CenterXWithinMargins: return "centerXWithinMargins";
        case NSLayoutAttribute::CenterYWithinMargins: return "centerYWithinMargins";
    }
    // Like the return above, reached only for a value with no enumerator.
    return "?";
}

// The view wins when both are set; an empty item gives nullptr.
UIView* NSLayoutItem::owningView() const {
    if (view) return view;
    return guide ? guide->owningView() : nullptr;
}

// Prefers the view's accessibility identifier; otherwise it prints the class name and address. A
// guide without an identifier prints "UILayoutGuide", and an empty item prints "nil".
std::string NSLayoutItem::description() const {
    if (view) {
        if (!view->accessibilityIdentifier().empty()) return view->accessibilityIdentifier();
        std::ostringstream out;
        out << view->className() << ":" << static_cast<const void*>(view);
        return out.str();
    }
    if (guide) return guide->identifier().empty() ? std::string("UILayoutGuide") : guide->identifier();
    return "nil";
}

NSLayoutConstraint::NSLayoutConstraint(NSLayoutItem item1, NSLayoutAttribute attribute1, NSLayoutRelation relation,
                                       NSLayoutItem item2, NSLayoutAttribute attribute2, double multiplier,
                                       double constant)
    : first_(item1),
      firstAttribute_(attribute1),
      relation_(relation),
      second_(item2),
      secondAttribute_(attribute2),
      multiplier_(multiplier),
      constant_(constant) {
    // Example: Leading against CenterX is valid because both are X. Top against Width is invalid
    // (Y against Size). Width against no item is valid, but Left against no item is not.
    const Axis a1 = layoutAttributeKind(attribute1), a2 = layoutAttributeKind(attribute2);
    if (!item1 || a1 == Axis::None)
        valid_ = false;
    else if (!item2 || a2 == Axis::None)
        // Only a size can be a plain constant.
        valid_ = a1 == Axis::Size && (!item2 || a2 == Axis::None);
    else
        valid_ = a1 == a2;
    // A NaN or infinite multiplier or constant makes any combination invalid.
    if (!std::isfinite(multiplier) || !std::isfinite(constant)) valid_ = false;
    // Without a second item, description() prints only the constant, whatever attribute was
    // passed.
    if (!item2) secondAttribute_ = NSLayoutAttribute::NotAnAttribute;
}

NSLayoutConstraintPtr NSLayoutConstraint::constraintWithItem(NSLayoutItem item1, NSLayoutAttribute attribute1,
                                                             NSLayoutRelation relation, NSLayoutItem item2,
                                                             NSLayoutAttribute attribute2, double multiplier,
                                                             double constant) {
    auto c = std::make_shared<NSLayoutConstraint>(item1, attribute1, relation, item2, attribute2, multiplier, constant);
    // The invalid constraint is still returned, so callers get a non-null pointer and must check
    // isValid() themselves.
    if (!c->isValid())
        ns::Log::error("layout", "Invalid constraint " + c->description() + ": " + toString(attribute1) +
                                     " cannot be related to " + (item2 ? toString(attribute2) : "a constant") + ".");
    return c;
}

// Null entries are skipped, and the rest are set active in vector order.
void NSLayoutConstraint::activateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(true);
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(false);
}

void NSLayoutConstraint::setIdentifier(std::string identifier) {
    identifier_ = std::move(identifier);
    // The solver's text is updated only while a solver constraint exists; an inactive constraint
    // picks up the identifier from description() later.
    if (engine_.solverConstraint) engine_.solverConstraint.setDescription(description());
}

// Example: an identifier "w" with label.width == 0.5 * superview.width + 10 at priority 750 gives
// "<'w' label.width == 0.5 * superview.width + 10 @750>".
std::string NSLayoutConstraint::description() const {
    std::string out = "<";
    if (!identifier_.empty()) out += "'" + identifier_ + "' ";
    out += first_.description() + "." + toString(firstAttribute_);
    // Any relation other than Equal or LessThanOrEqual prints as ">=".
    out += relation_ == NSLayoutRelation::Equal ? " == " : relation_ == NSLayoutRelation::LessThanOrEqual ? " <= " : " >= ";
    const bool hasSecond = second_ && secondAttribute_ != NSLayoutAttribute::NotAnAttribute;
    if (hasSecond) {
        // A multiplier of 1 and a constant of 0 are left out, and a constant of -5 prints as " -
        // 5".
        if (multiplier_ != 1) out += number(multiplier_) + " * ";
        out += second_.description() + "." + toString(secondAttribute_);
        if (constant_ > 0) out += " + " + number(constant_);
        if (constant_ < 0) out += " - " + number(-constant_);
    } else {
        out += number(constant_);
    }
    // Required priority (1000 or more) is left unprinted.
    if (priority_ < 1000) out += " @" + number(priority_);
    return out + ">";
}

NSLayoutConstraintPtr NSLayoutAnchor::make(NSLayoutRelation relation, const NSLayoutAnchor* other, double multiplier,
                                           double constant) const {
    // With no other anchor, the constraint compares against the constant alone, and the caller's
    // multiplier is dropped in favour of 0.
    if (!other)
        return NSLayoutConstraint::constraintWithItem(item_, attribute_, relation, nullptr,
                                                      NSLayoutAttribute::NotAnAttribute, 0, constant);
    return NSLayoutConstraint::constraintWithItem(item_, attribute_, relation, other->item_, other->attribute_,
                                                  multiplier, constant);
}

}  // namespace ui
