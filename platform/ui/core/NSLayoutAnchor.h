/*
 * Anchors are small handles pairing an item with an attribute, and every factory forwards to make
 * with a relation, the other anchor or null, a multiplier and a constant. The template parameter
 * ties the comparison methods to one concrete subclass, so an x anchor pairs only with an x
 * anchor, a y anchor with a y anchor and a dimension with a dimension, checked at compile time.
 * The system-spacing forms fold multiplier × kLayoutSystemSpacing into the constant and keep a
 * multiplier of 1.
 */
#pragma once

#include "ui/core/NSLayoutConstraint.h"

namespace ui {

// The spacing the system puts between neighbouring views.
inline constexpr double kLayoutSystemSpacing = 8;

// One attribute of a view or guide, as a factory for constraints against
// another anchor of the same kind. The constraints come back inactive.
class NSLayoutAnchor {
public:
    // Both the item and the attribute are stored by value in the anchor.
    NSLayoutAnchor(NSLayoutItem item, NSLayoutAttribute attribute) : item_(item), attribute_(attribute) {}
    const NSLayoutItem& item() const { return item_; }
    NSLayoutAttribute attribute() const { return attribute_; }

protected:
    // The single path every factory below takes: `other` is null only for constant-only
    // constraints, and the multiplier applies to `other`.
    NSLayoutConstraintPtr make(NSLayoutRelation relation, const NSLayoutAnchor* other, double multiplier,
                               double constant) const;

    NSLayoutItem item_;
    NSLayoutAttribute attribute_;
};

// Self is the concrete anchor class, so `const Self&` rejects an anchor of another kind.
template <class Self>
class NSLayoutTypedAnchor : public NSLayoutAnchor {
public:
    using NSLayoutAnchor::NSLayoutAnchor;
    // The multiplier is fixed at 1: this relates to other + constant.
    NSLayoutConstraintPtr constraintEqualToAnchor(const Self& other, double constant = 0) const {
        return make(NSLayoutRelation::Equal, &other, 1, constant);
    }
    NSLayoutConstraintPtr constraintGreaterThanOrEqualToAnchor(const Self& other, double constant = 0) const {
        return make(NSLayoutRelation::GreaterThanOrEqual, &other, 1, constant);
    }
    NSLayoutConstraintPtr constraintLessThanOrEqualToAnchor(const Self& other, double constant = 0) const {
        return make(NSLayoutRelation::LessThanOrEqual, &other, 1, constant);
    }
};

class NSLayoutXAxisAnchor : public NSLayoutTypedAnchor<NSLayoutXAxisAnchor> {
public:
    using NSLayoutTypedAnchor::NSLayoutTypedAnchor;
    // this == other + multiplier × system spacing.
    NSLayoutConstraintPtr constraintEqualToSystemSpacingAfterAnchor(const NSLayoutXAxisAnchor& other,
                                                                    double multiplier = 1) const {
        // A multiplier of 2 gives a constant of 16, so this == other + 16.
        return make(NSLayoutRelation::Equal, &other, 1, multiplier * kLayoutSystemSpacing);
    }
    // The inequality forms bake in the spacing the same way; only the relation changes.
    NSLayoutConstraintPtr constraintGreaterThanOrEqualToSystemSpacingAfterAnchor(const NSLayoutXAxisAnchor& other,
                                                                                 double multiplier = 1) const {
        return make(NSLayoutRelation::GreaterThanOrEqual, &other, 1, multiplier * kLayoutSystemSpacing);
    }
    NSLayoutConstraintPtr constraintLessThanOrEqualToSystemSpacingAfterAnchor(const NSLayoutXAxisAnchor& other,
                                                                              double multiplier = 1) const {
        return make(NSLayoutRelation::LessThanOrEqual, &other, 1, multiplier * kLayoutSystemSpacing);
    }
};

class NSLayoutYAxisAnchor : public NSLayoutTypedAnchor<NSLayoutYAxisAnchor> {
public:
    using NSLayoutTypedAnchor::NSLayoutTypedAnchor;
    // this == other + multiplier × system spacing (below it).
    NSLayoutConstraintPtr constraintEqualToSystemSpacingBelowAnchor(const NSLayoutYAxisAnchor& other,
                                                                    double multiplier = 1) const {
        // Same arithmetic as the x-axis forms: multiplier 1 puts this 8 points past other.
        return make(NSLayoutRelation::Equal, &other, 1, multiplier * kLayoutSystemSpacing);
    }
    NSLayoutConstraintPtr constraintGreaterThanOrEqualToSystemSpacingBelowAnchor(const NSLayoutYAxisAnchor& other,
                                                                                 double multiplier = 1) const {
        return make(NSLayoutRelation::GreaterThanOrEqual, &other, 1, multiplier * kLayoutSystemSpacing);
    }
    NSLayoutConstraintPtr constraintLessThanOrEqualToSystemSpacingBelowAnchor(const NSLayoutYAxisAnchor& other,
                                                                              double multiplier = 1) const {
        return make(NSLayoutRelation::LessThanOrEqual, &other, 1, multiplier * kLayoutSystemSpacing);
    }
};

// Declaring overloads named constraintEqualToAnchor and so on hides the base versions; these
// using-declarations bring them back so the one- and two-argument calls still compile.
class NSLayoutDimension : public NSLayoutTypedAnchor<NSLayoutDimension> {
public:
    using NSLayoutTypedAnchor::NSLayoutTypedAnchor;
    using NSLayoutTypedAnchor::constraintEqualToAnchor;
    using NSLayoutTypedAnchor::constraintGreaterThanOrEqualToAnchor;
    using NSLayoutTypedAnchor::constraintLessThanOrEqualToAnchor;
    // A null anchor and a multiplier of 0 tie the dimension to c alone;
    // constraintEqualToConstant(44) makes (Equal, null, 0, 44).
    NSLayoutConstraintPtr constraintEqualToConstant(double c) const {
        return make(NSLayoutRelation::Equal, nullptr, 0, c);
    }
    NSLayoutConstraintPtr constraintGreaterThanOrEqualToConstant(double c) const {
        return make(NSLayoutRelation::GreaterThanOrEqual, nullptr, 0, c);
    }
    NSLayoutConstraintPtr constraintLessThanOrEqualToConstant(double c) const {
        return make(NSLayoutRelation::LessThanOrEqual, nullptr, 0, c);
    }
    // The general form: constraintEqualToAnchor(w, 0.5, 10) asks for this == w × 0.5 + 10.
    NSLayoutConstraintPtr constraintEqualToAnchor(const NSLayoutDimension& other, double multiplier,
                                                  double constant) const {
        return make(NSLayoutRelation::Equal, &other, multiplier, constant);
    }
    // Same as above with ≥; the inequality forms differ only in relation.
    NSLayoutConstraintPtr constraintGreaterThanOrEqualToAnchor(const NSLayoutDimension& other, double multiplier,
                                                               double constant) const {
        return make(NSLayoutRelation::GreaterThanOrEqual, &other, multiplier, constant);
    }
    NSLayoutConstraintPtr constraintLessThanOrEqualToAnchor(const NSLayoutDimension& other, double multiplier,
                                                            double constant) const {
        return make(NSLayoutRelation::LessThanOrEqual, &other, multiplier, constant);
    }
};

}  // namespace ui
