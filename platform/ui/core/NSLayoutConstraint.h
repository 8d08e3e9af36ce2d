#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/layout/Solver.h"

namespace ui {

class UIView;
class UILayoutGuide;
class NSLayoutConstraint;
using NSLayoutConstraintPtr = std::shared_ptr<NSLayoutConstraint>;

enum class NSLayoutAttribute {
    NotAnAttribute = 0,
    Left = 1,
    Right,
    Top,
    Bottom,
    Leading,
    Trailing,
    Width,
    Height,
    CenterX,
    CenterY,
    LastBaseline,
    FirstBaseline,
    LeftMargin,
    RightMargin,
    TopMargin,
    BottomMargin,
    LeadingMargin,
    TrailingMargin,
    CenterXWithinMargins,
    CenterYWithinMargins,
};

enum class NSLayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

// What a constraint relates: a view or a layout guide. Items are not owned;
// a view or guide that goes away takes its constraints with it.
struct NSLayoutItem {
    UIView* view = nullptr;
    UILayoutGuide* guide = nullptr;

    NSLayoutItem() = default;
    NSLayoutItem(std::nullptr_t) {}
    NSLayoutItem(UIView* v) : view(v) {}
    NSLayoutItem(UIView& v) : view(&v) {}
    NSLayoutItem(UILayoutGuide* g) : guide(g) {}
    NSLayoutItem(UILayoutGuide& g) : guide(&g) {}
    template <class T, class = std::enable_if_t<std::is_convertible_v<T*, UIView*> || std::is_convertible_v<T*, UILayoutGuide*>>>
    NSLayoutItem(const std::shared_ptr<T>& p) : NSLayoutItem(p.get()) {}

    explicit operator bool() const { return view || guide; }
    bool operator==(const NSLayoutItem& o) const { return view == o.view && guide == o.guide; }
    bool operator!=(const NSLayoutItem& o) const { return !(*this == o); }
    // The view itself, or the view that owns the guide.
    UIView* owningView() const;
    std::string description() const;
};

using NSLayoutFormatOptions = unsigned;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllLeft = 1u << 1;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllRight = 1u << 2;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllTop = 1u << 3;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllBottom = 1u << 4;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllLeading = 1u << 5;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllTrailing = 1u << 6;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllCenterX = 1u << 9;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllCenterY = 1u << 10;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllLastBaseline = 1u << 11;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllFirstBaseline = 1u << 12;

// item1.attribute1 relation multiplier × item2.attribute2 + constant, at a
// priority (1…1000, 1000 required). Made inactive; `setActive(true)` (or
// activateConstraints) puts it into the layout, held by the items' nearest
// common ancestor. Constant and priority of an active constraint change in
// place in the solver.
class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    // A combination the layout cannot mean (an x attribute against a y one,
    // a position against a constant) is logged and gives a constraint that
    // refuses to activate.
    static NSLayoutConstraintPtr constraintWithItem(NSLayoutItem item1, NSLayoutAttribute attribute1,
                                                    NSLayoutRelation relation, NSLayoutItem item2,
                                                    NSLayoutAttribute attribute2, double multiplier = 1,
                                                    double constant = 0);
    static void activateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints);
    static void deactivateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints);
    // The visual format language (see VisualFormat.h). A malformed format
    // is logged with the position of the fault and gives no constraints.
    static std::vector<NSLayoutConstraintPtr> constraintsWithVisualFormat(
        const std::string& format, NSLayoutFormatOptions options, const std::map<std::string, double>& metrics,
        const std::map<std::string, NSLayoutItem>& views);

    NSLayoutConstraint(NSLayoutItem item1, NSLayoutAttribute attribute1, NSLayoutRelation relation,
                       NSLayoutItem item2, NSLayoutAttribute attribute2, double multiplier, double constant);
    ~NSLayoutConstraint();
    NSLayoutConstraint(const NSLayoutConstraint&) = delete;
    NSLayoutConstraint& operator=(const NSLayoutConstraint&) = delete;

    const NSLayoutItem& firstItem() const { return first_; }
    NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
    NSLayoutRelation relation() const { return relation_; }
    const NSLayoutItem& secondItem() const { return second_; }
    NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    void setConstant(double constant);
    float priority() const { return priority_; }
    void setPriority(float priority);
    bool isActive() const { return active_; }
    void setActive(bool active);
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier);
    // False for a combination of attributes the layout cannot mean.
    bool isValid() const { return valid_; }
    // "<label.width == 0.5 × superview.width + 10 @750 'id'>".
    std::string description() const;

    // The engine's record; not for other callers.
    struct EngineState {
        layout::Constraint solverConstraint;
        bool inSolver = false;
        UIView* holder = nullptr;  // the view it is installed on
    };
    EngineState& engineState() { return engine_; }
    const EngineState& engineState() const { return engine_; }

private:
    friend class AutoLayoutEngine;
    NSLayoutItem first_;
    NSLayoutAttribute firstAttribute_;
    NSLayoutRelation relation_;
    NSLayoutItem second_;
    NSLayoutAttribute secondAttribute_;
    double multiplier_;
    double constant_;
    float priority_ = 1000;
    bool active_ = false;
    bool valid_ = true;
    std::string identifier_;
    EngineState engine_;
};

const char* toString(NSLayoutAttribute attribute);

// Which axis an attribute lies on: x positions, y positions (baselines
// included), sizes, or none.
enum class NSLayoutAttributeKind { X, Y, Size, None };
NSLayoutAttributeKind layoutAttributeKind(NSLayoutAttribute attribute);

}  // namespace ui
