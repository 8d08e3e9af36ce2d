#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/core/Geometry.h"
#include "ui/core/NSLayoutAnchor.h"

// The chainable constraint builder screens are written with:
//
//   ui::makeConstraints(*logo, [&](ui::ConstraintMaker& make) {
//       make.width().height().equalTo(size);
//       make.leading().equalTo(banner);
//       make.centerY().equalTo(banner).offset(-0.5);
//       make.top().greaterThanOrEqualTo(title->bottomAnchor()).offset(3).priorityLow();
//   });
//
// Each chain names one or more attributes of the view (edges, size and
// center name several), a relation to a target (a view: the same attribute
// of it; an anchor; or a number: a size, or an offset from the superview's
// same attribute) and then offset, insets, multipliedBy and a priority
// (high 750, medium 500, low 250, or a number). makeConstraints installs
// them (the view stops translating its autoresizing mask);
// remakeConstraints first removes what the builder installed on the view
// before; updateConstraints changes the constant of an installed constraint
// with the same items, attributes, relation, multiplier and priority, and
// installs the others.
namespace ui {

class UIView;
class UILayoutGuide;

// What a chain relates to.
struct ConstraintTarget {
    enum class Kind { Item, Anchor, Value, Size, Point } kind = Kind::Value;
    NSLayoutItem item;
    NSLayoutAttribute attribute = NSLayoutAttribute::NotAnAttribute;
    double value = 0;
    CGSize size;
    CGPoint point;

    ConstraintTarget(double v) : kind(Kind::Value), value(v) {}  // NOLINT: implicit on purpose
    ConstraintTarget(int v) : kind(Kind::Value), value(v) {}     // NOLINT
    ConstraintTarget(CGSize s) : kind(Kind::Size), size(s) {}    // NOLINT
    ConstraintTarget(CGPoint p) : kind(Kind::Point), point(p) {} // NOLINT
    ConstraintTarget(UIView& v) : kind(Kind::Item), item(&v) {}  // NOLINT
    ConstraintTarget(UIView* v) : kind(Kind::Item), item(v) {}   // NOLINT
    ConstraintTarget(UILayoutGuide& g) : kind(Kind::Item), item(&g) {}  // NOLINT
    ConstraintTarget(const NSLayoutAnchor& a)  // NOLINT
        : kind(Kind::Anchor), item(a.item()), attribute(a.attribute()) {}
    template <class T, class = std::enable_if_t<std::is_convertible_v<T*, UIView*> ||
                                                std::is_convertible_v<T*, UILayoutGuide*>>>
    ConstraintTarget(const std::shared_ptr<T>& p) : kind(Kind::Item), item(p.get()) {}  // NOLINT
};

// One chain. Kept by the maker; after installing it knows its constraints,
// so a caller may hold it (handle()) and move it later with setOffset or
// take it out with uninstall.
class MakerConstraint : public std::enable_shared_from_this<MakerConstraint> {
public:
    explicit MakerConstraint(UIView& view) : view_(&view) {}

    MakerConstraint& left() { return add(NSLayoutAttribute::Left); }
    MakerConstraint& right() { return add(NSLayoutAttribute::Right); }
    MakerConstraint& top() { return add(NSLayoutAttribute::Top); }
    MakerConstraint& bottom() { return add(NSLayoutAttribute::Bottom); }
    MakerConstraint& leading() { return add(NSLayoutAttribute::Leading); }
    MakerConstraint& trailing() { return add(NSLayoutAttribute::Trailing); }
    MakerConstraint& width() { return add(NSLayoutAttribute::Width); }
    MakerConstraint& height() { return add(NSLayoutAttribute::Height); }
    MakerConstraint& centerX() { return add(NSLayoutAttribute::CenterX); }
    MakerConstraint& centerY() { return add(NSLayoutAttribute::CenterY); }
    MakerConstraint& baseline() { return add(NSLayoutAttribute::LastBaseline); }
    MakerConstraint& firstBaseline() { return add(NSLayoutAttribute::FirstBaseline); }
    MakerConstraint& lastBaseline() { return add(NSLayoutAttribute::LastBaseline); }
    MakerConstraint& edges();
    MakerConstraint& size();
    MakerConstraint& center();

    MakerConstraint& equalTo(const ConstraintTarget& target) { return relate(NSLayoutRelation::Equal, target); }
    MakerConstraint& greaterThanOrEqualTo(const ConstraintTarget& target) {
        return relate(NSLayoutRelation::GreaterThanOrEqual, target);
    }
    MakerConstraint& lessThanOrEqualTo(const ConstraintTarget& target) {
        return relate(NSLayoutRelation::LessThanOrEqual, target);
    }

    // Added to every attribute's constant.
    MakerConstraint& offset(double d);
    // Edges move inwards: top and left (leading) by +, bottom and right
    // (trailing) by −.
    MakerConstraint& insets(const UIEdgeInsets& insets);
    MakerConstraint& inset(double d) { return insets({d, d, d, d}); }
    MakerConstraint& sizeOffset(CGSize s);
    MakerConstraint& centerOffset(CGPoint p);
    MakerConstraint& multipliedBy(double m);
    MakerConstraint& dividedBy(double d) { return multipliedBy(d != 0 ? 1.0 / d : 1.0); }
    MakerConstraint& priority(float p);
    MakerConstraint& priorityHigh() { return priority(750); }
    MakerConstraint& priorityMedium() { return priority(500); }
    MakerConstraint& priorityLow() { return priority(250); }
    MakerConstraint& priorityRequired() { return priority(1000); }
    MakerConstraint& identifier(std::string id);

    std::shared_ptr<MakerConstraint> handle() { return shared_from_this(); }
    // After installing: the constraints this chain made, one per attribute.
    const std::vector<NSLayoutConstraintPtr>& layoutConstraints() const { return installed_; }
    // Moves the installed constraints to a new offset (as offset() before).
    void setOffset(double d);
    void uninstall();

    // Builds the constraints (inactive); used by the maker.
    std::vector<NSLayoutConstraintPtr> build() const;
    void setInstalled(std::vector<NSLayoutConstraintPtr> cs) { installed_ = std::move(cs); }

private:
    MakerConstraint& add(NSLayoutAttribute a);
    MakerConstraint& relate(NSLayoutRelation relation, const ConstraintTarget& target);
    double baseConstant(NSLayoutAttribute a) const;

    UIView* view_;
    std::vector<NSLayoutAttribute> attributes_;
    NSLayoutRelation relation_ = NSLayoutRelation::Equal;
    std::unique_ptr<ConstraintTarget> target_;
    double offset_ = 0;
    UIEdgeInsets insets_;
    CGSize sizeOffset_;
    CGPoint centerOffset_;
    double multiplier_ = 1;
    float priority_ = 1000;
    std::string identifier_;
    std::vector<NSLayoutConstraintPtr> installed_;
};

class ConstraintMaker {
public:
    explicit ConstraintMaker(UIView& view) : view_(view) {}

    MakerConstraint& left() { return chain().left(); }
    MakerConstraint& right() { return chain().right(); }
    MakerConstraint& top() { return chain().top(); }
    MakerConstraint& bottom() { return chain().bottom(); }
    MakerConstraint& leading() { return chain().leading(); }
    MakerConstraint& trailing() { return chain().trailing(); }
    MakerConstraint& width() { return chain().width(); }
    MakerConstraint& height() { return chain().height(); }
    MakerConstraint& centerX() { return chain().centerX(); }
    MakerConstraint& centerY() { return chain().centerY(); }
    MakerConstraint& baseline() { return chain().baseline(); }
    MakerConstraint& firstBaseline() { return chain().firstBaseline(); }
    MakerConstraint& lastBaseline() { return chain().lastBaseline(); }
    MakerConstraint& edges() { return chain().edges(); }
    MakerConstraint& size() { return chain().size(); }
    MakerConstraint& center() { return chain().center(); }

    const std::vector<std::shared_ptr<MakerConstraint>>& chains() const { return chains_; }

private:
    MakerConstraint& chain();
    UIView& view_;
    std::vector<std::shared_ptr<MakerConstraint>> chains_;
};

using ConstraintMakerBlock = std::function<void(ConstraintMaker&)>;

std::vector<NSLayoutConstraintPtr> makeConstraints(UIView& view, const ConstraintMakerBlock& block);
std::vector<NSLayoutConstraintPtr> remakeConstraints(UIView& view, const ConstraintMakerBlock& block);
std::vector<NSLayoutConstraintPtr> updateConstraints(UIView& view, const ConstraintMakerBlock& block);

}  // namespace ui
