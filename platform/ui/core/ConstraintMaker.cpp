/*
 * Turns chains recorded by ConstraintMaker into NSLayoutConstraints and installs them. Attribute
 * calls append to a chain, relate stores the relation and a copy of the target, and the modifiers
 * set values that build() folds into one inactive constraint per attribute. install() runs the
 * block, builds each chain, and either activates the result and records it in
 * AutoLayout::builderConstraints for the view or, in update mode, reuses a matching active one.
 * Each chain keeps its installed list, so setOffset and uninstall can act on it later.
 */
#include "ui/core/ConstraintMaker.h"
#include <algorithm>

#include "foundation/Log.h"
#include "ui/core/AutoLayout.h"
#include "ui/core/UIView.h"

namespace ui {

// Attributes are not deduplicated; naming one twice builds two constraints.
MakerConstraint& MakerConstraint::add(NSLayoutAttribute a) {
    attributes_.push_back(a);
    return *this;
}

MakerConstraint& MakerConstraint::edges() {
    for (auto a : {NSLayoutAttribute::Top, NSLayoutAttribute::Left, NSLayoutAttribute::Bottom, NSLayoutAttribute::Right})
        add(a);
    return *this;
}

MakerConstraint& MakerConstraint::size() {
    add(NSLayoutAttribute::Width);
    return add(NSLayoutAttribute::Height);
}

MakerConstraint& MakerConstraint::center() {
    add(NSLayoutAttribute::CenterX);
    return add(NSLayoutAttribute::CenterY);
}

// A later relation call replaces the earlier one; the target is copied, so temporaries can be
// passed.
MakerConstraint& MakerConstraint::relate(NSLayoutRelation relation, const ConstraintTarget& target) {
    relation_ = relation;
    target_ = std::make_unique<ConstraintTarget>(target);
    return *this;
}

// Replaces the offset rather than adding to it.
MakerConstraint& MakerConstraint::offset(double d) {
    offset_ = d;
    return *this;
}

MakerConstraint& MakerConstraint::insets(const UIEdgeInsets& insets) {
    insets_ = insets;
    return *this;
}

MakerConstraint& MakerConstraint::sizeOffset(CGSize s) {
    sizeOffset_ = s;
    return *this;
}

MakerConstraint& MakerConstraint::centerOffset(CGPoint p) {
    centerOffset_ = p;
    return *this;
}

MakerConstraint& MakerConstraint::multipliedBy(double m) {
    multiplier_ = m;
    return *this;
}

MakerConstraint& MakerConstraint::priority(float p) {
    priority_ = p;
    return *this;
}

MakerConstraint& MakerConstraint::identifier(std::string id) {
    identifier_ = std::move(id);
    return *this;
}

// Insets move edges inwards: inset 8 against a superview gives top = super.top + 8 and bottom =
// super.bottom − 8. Baselines get only the offset.
double MakerConstraint::baseConstant(NSLayoutAttribute a) const {
    double c = offset_;
    switch (a) {
        case NSLayoutAttribute::Top: c += insets_.top; break;
        case NSLayoutAttribute::Left:
        case NSLayoutAttribute::Leading: c += insets_.left; break;
        case NSLayoutAttribute::Bottom: c -= insets_.bottom; break;
        case NSLayoutAttribute::Right:
        case NSLayoutAttribute::Trailing: c -= insets_.right; break;
        case NSLayoutAttribute::Width: c += sizeOffset_.width; break;
        case NSLayoutAttribute::Height: c += sizeOffset_.height; break;
        case NSLayoutAttribute::CenterX: c += centerOffset_.x; break;
        case NSLayoutAttribute::CenterY: c += centerOffset_.y; break;
        default: break;
    }
    return c;
}

std::vector<NSLayoutConstraintPtr> MakerConstraint::build() const {
    std::vector<NSLayoutConstraintPtr> out;
    // No attributes builds nothing; attributes with no relation are logged and build nothing.
    if (attributes_.empty()) return out;
    if (!target_) {
        ns::Log::error("layout", "A constraint builder chain on " + NSLayoutItem(view_).description() +
                                     " names attributes but no equalTo, greaterThanOrEqualTo or lessThanOrEqualTo.");
        return out;
    }
    const ConstraintTarget& t = *target_;
    for (NSLayoutAttribute a : attributes_) {
        const bool isSize = a == NSLayoutAttribute::Width || a == NSLayoutAttribute::Height;
        NSLayoutItem second;
        NSLayoutAttribute secondAttribute = a;
        double constant = baseConstant(a);
        switch (t.kind) {
            case ConstraintTarget::Kind::Item: second = t.item; break;
            case ConstraintTarget::Kind::Anchor:
                second = t.item;
                secondAttribute = t.attribute;
                break;
            // For Size, Height takes the height and every other attribute the width. For Point,
            // CenterY takes y and everything else x.
            case ConstraintTarget::Kind::Value:
            case ConstraintTarget::Kind::Size:
            case ConstraintTarget::Kind::Point: {
                double v = t.value;
                if (t.kind == ConstraintTarget::Kind::Size) v = a == NSLayoutAttribute::Height ? t.size.height : t.size.width;
                if (t.kind == ConstraintTarget::Kind::Point) v = a == NSLayoutAttribute::CenterY ? t.point.y : t.point.x;
                constant += v;
                // Width equalTo(40) becomes width == 40 with no second item. Left equalTo(20)
                // becomes left == superview.left + 20. With no superview that attribute is logged
                // and skipped, and the chain's other attributes are still built.
                if (!isSize) {
                    // A number for a position is an offset from the superview.
                    second = view_->superview();
                    if (!second) {
                        ns::Log::error("layout", "A constraint builder chain sets " + std::string(toString(a)) + " of " +
                                                     NSLayoutItem(view_).description() +
                                                     " to a number, but the view has no superview.");
                        continue;
                    }
                }
                break;
            }
        }
        // With no second item the attribute is NotAnAttribute and the multiplier is forced to 1.
        auto c = NSLayoutConstraint::constraintWithItem(view_, a, relation_, second,
                                                        second ? secondAttribute : NSLayoutAttribute::NotAnAttribute,
                                                        second ? multiplier_ : 1, constant);
        c->setPriority(priority_);
        if (!identifier_.empty()) c->setIdentifier(identifier_);
        out.push_back(c);
    }
    return out;
}

void MakerConstraint::setOffset(double d) {
    // Only the difference is applied, so insets and size offsets stay: offset 3 then setOffset(5)
    // adds 2 to each installed constant.
    const double delta = d - offset_;
    offset_ = d;
    for (const auto& c : installed_) c->setConstant(c->constant() + delta);
}

void MakerConstraint::uninstall() {
    // Also removing them from the builder list keeps remake and update from finding them again.
    NSLayoutConstraint::deactivateConstraints(installed_);
    auto& list = AutoLayout::builderConstraints(*view_);
    for (const auto& c : installed_) list.erase(std::remove(list.begin(), list.end(), c), list.end());
    installed_.clear();
}

MakerConstraint& ConstraintMaker::chain() {
    // Each top-level maker call starts a new chain. Chains are held by shared pointers, which
    // handle()'s shared_from_this requires.
    chains_.push_back(std::make_shared<MakerConstraint>(view_));
    return *chains_.back();
}

namespace {

// Every field but the constant must match for update to reuse a constraint.
bool sameSlot(const NSLayoutConstraint& a, const NSLayoutConstraint& b) {
    return a.firstItem() == b.firstItem() && a.firstAttribute() == b.firstAttribute() &&
           a.relation() == b.relation() && a.secondItem() == b.secondItem() &&
           a.secondAttribute() == b.secondAttribute() && a.multiplier() == b.multiplier() &&
           a.priority() == b.priority();
}

std::vector<NSLayoutConstraintPtr> install(UIView& view, const ConstraintMakerBlock& block, bool update) {
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    ConstraintMaker maker(view);
    if (block) block(maker);
    auto& installed = AutoLayout::builderConstraints(view);
    std::vector<NSLayoutConstraintPtr> all;
    for (const auto& chain : maker.chains()) {
        std::vector<NSLayoutConstraintPtr> made;
        for (auto& c : chain->build()) {
            NSLayoutConstraintPtr existing;
            // Only active constraints are candidates, including ones installed earlier in this
            // same call; the first match gets the new constant.
            if (update)
                for (const auto& e : installed)
                    if (e->isActive() && sameSlot(*e, *c)) {
                        existing = e;
                        break;
                    }
            if (existing) {
                existing->setConstant(c->constant());
                made.push_back(existing);
            } else {
                c->setActive(true);
                installed.push_back(c);
                made.push_back(c);
            }
        }
        chain->setInstalled(made);
        all.insert(all.end(), made.begin(), made.end());
    }
    return all;
}

}  // namespace

std::vector<NSLayoutConstraintPtr> makeConstraints(UIView& view, const ConstraintMakerBlock& block) {
    return install(view, block, false);
}

std::vector<NSLayoutConstraintPtr> remakeConstraints(UIView& view, const ConstraintMakerBlock& block) {
    auto& installed = AutoLayout::builderConstraints(view);
    // The list is copied and cleared before deactivating, so the new block starts from an empty
    // builder list.
    const auto old = installed;
    installed.clear();
    NSLayoutConstraint::deactivateConstraints(old);
    return install(view, block, false);
}

// Old builder constraints that match nothing in the block stay active.
std::vector<NSLayoutConstraintPtr> updateConstraints(UIView& view, const ConstraintMakerBlock& block) {
    return install(view, block, true);
}

}  // namespace ui
