/*
 * Connects view trees to one process-wide constraint solver. Each view's AutoLayoutViewState holds
 * left, top, width and height variables, plus engine-owned rules for kept frames, intrinsic sizes,
 * inset guides and baselines. Each active NSLayoutConstraint becomes a solver constraint, recorded
 * on the nodes it names and held by its items' nearest common ancestor. Hooks on UIView only mark
 * views dirty or their root changed. A later pass from any view climbs to the root, runs
 * updateConstraints bottom-up, syncs the marked and follower views, and writes back pixel-rounded
 * frames. Moving or destroying a view re-homes or deactivates its constraints.
 */
#include "ui/core/AutoLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "foundation/Log.h"
#include "ui/core/Render.h"
#include "ui/core/UILabel.h"

namespace ui {

using layout::Constraint;
using layout::Expression;
using layout::Relation;
using layout::Variable;

AutoLayoutNode::~AutoLayoutNode() = default;

// The engine's record of one view.
struct AutoLayoutViewState : AutoLayoutNode {
    // Set once by ensure; the engine reaches the view only through states it still lists.
    UIView* view = nullptr;
    // False until ensure first registers the view. stateOf treats an unregistered state as absent,
    // and only registered states are forgotten on destruction.
    bool registered = false;
    // The accessibility identifier, or the class name plus a running number; it prefixes every
    // variable and rule description of this view.
    std::string name;

    // A view that keeps its frame (translatesAutoresizingMaskIntoConstraints)
    // is pinned to it; a root is pinned at the origin.
    bool pinned = false;
    // True when width and height are pinned as well (frame kept); a root that keeps no frame has
    // only its position pinned.
    bool pinnedSize = false;
    UIView* pinnedTo = nullptr;  // compared only, never followed
    // Required (priority 1000) rules tying the position, and for a kept frame also the size, to
    // the current frame; each is a null Constraint when absent.
    Constraint pinLeft, pinTop, pinWidth, pinHeight;

    // Intrinsic size per axis: size <= n at the hugging priority, size >= n
    // at the compression-resistance priority.
    struct Axis {
        // axes[0] is horizontal and axes[1] vertical; both rules stay null until the view reports
        // a non-negative intrinsic size on that axis.
        Constraint hug, resist;
    } axes[2];
    // Set when the view's intrinsic size is invalidated; syncIntrinsic then measures again instead
    // of only comparing priorities.
    bool intrinsicDirty = true;
    // The width a wrapping label's height was last measured at.
    double wrappedAt = -1;

    // Created by baseline() the first time a constraint names a baseline of this view.
    Variable firstBaseline, lastBaseline;
    Constraint firstBaselineRule, lastBaselineRule;

    // Inset guides made on first use; each has four required rules, in the order left, top, width,
    // height.
    UILayoutGuidePtr safeArea, margins;
    Constraint safeRules[4], marginRules[4];
    // Guides added through addLayoutGuide; only user constraints place them.
    std::vector<UILayoutGuidePtr> guides;

    // Strong references to the active constraints this view holds as their items' common ancestor;
    // UIView::constraints() returns this list.
    std::vector<NSLayoutConstraintPtr> installed;
    // Storage handed out by AutoLayout::builderConstraints; the engine does not read it.
    std::vector<NSLayoutConstraintPtr> builderConstraints;

    // For a root: whether the solution may have moved its views since its
    // frames were last applied (a constraint of its tree changed, a view of
    // it was measured or moved by hand), and the pixel scale they were
    // rounded to. Each tree keeps its own: a change in another window, or
    // in another host of a test, costs this one nothing.
    bool changedSinceApplied = true;
    // 0 means the frames were never applied; a change of screen scale makes the next pass round
    // and apply them again.
    double appliedScale = 0;

    ~AutoLayoutViewState() override;
};

namespace {

// Returns the nearest ancestor of a (a included) that is b or contains b. One null argument yields
// the other, and views in separate trees yield null.
UIView* commonAncestor(UIView* a, UIView* b) {
    if (!a) return b;
    if (!b) return a;
    for (UIView* x = a; x; x = x->superview())
        if (b == x || b->isDescendantOfView(x)) return x;
    return nullptr;
}

// Visits in pre-order over a copy of each subview list, so f may add or remove subviews during the
// walk.
template <class F>
void forSubtree(UIView& view, F&& f) {
    f(view);
    const auto subviews = view.subviews();
    for (const auto& s : subviews) forSubtree(*s, f);
}

// At scale 2, 10.3 becomes round(20.6) / 2 = 10.5; a non-positive scale falls back to whole
// points.
double roundToPixels(double v) {
    const double scale = screenScale() > 0 ? screenScale() : 1;
    return std::round(v * scale) / scale;
}

}  // namespace

class AutoLayoutEngine {
public:
    static AutoLayoutEngine& shared() {
        // Never destroyed: views held by other statics may outlive it.
        static AutoLayoutEngine* engine = new AutoLayoutEngine();
        return *engine;
    }

    // A single solver serves every tree; trees stay apart because activate refuses constraints
    // whose items share no ancestor.
    layout::Solver solver;
    // All registered states. layoutPass returns early when it is empty, and syncTree skips states
    // forgotten after they were queued.
    std::unordered_set<AutoLayoutViewState*> views;
    // A pass syncs only these, of its own tree: the views whose inputs may
    // have changed since (registered, moved, a new frame or intrinsic size,
    // constraints updated), and those whose inputs follow the solution or
    // their ancestors' geometry (inset guides, baselines, wrapping labels),
    // which are read again each round but change the solver only when their
    // values did.
    std::unordered_set<AutoLayoutViewState*> dirty;
    std::unordered_set<AutoLayoutViewState*> followers;
    // Trees whose frames were applied (tests: a pass of one tree that
    // applies nothing does not count).
    uint64_t treesApplied = 0;
    // Called by updatePass for each view that needs a constraint update, before the view's own
    // updateConstraints.
    AutoLayout::ViewConstraintsHook viewConstraintsHook;
    // Feeds default names only; never reused.
    int nextId = 1;

    // Creates the state on first need and registers it once. Registration names the variables,
    // seeds width and height from the current frame, and queues the state dirty. It then registers
    // the superview, and so every ancestor up to the root, and pins the view if it keeps its frame
    // or is a root.
    AutoLayoutViewState& ensure(UIView& view) {
        auto& slot = view.autoLayoutState();
        if (!slot) {
            slot = std::make_shared<AutoLayoutViewState>();
            slot->view = &view;
        }
        AutoLayoutViewState& st = *slot;
        if (!st.registered) {
            st.registered = true;
            st.name = view.accessibilityIdentifier().empty() ? view.className() + ":" + std::to_string(nextId++)
                                                             : view.accessibilityIdentifier();
            st.left.setName(st.name + ".left");
            st.top.setName(st.name + ".top");
            st.width.setName(st.name + ".width");
            st.height.setName(st.name + ".height");
            // Where the view is now, until the constraints say otherwise.
            const CGRect f = frameOf(view);
            st.width.setValue(f.width());
            st.height.setValue(f.height());
            views.insert(&st);
            dirty.insert(&st);
            // The parent is registered first so that syncPins below can pin this view relative to
            // the parent's variables.
            if (UIView* parent = view.superview()) ensure(*parent);
            syncPins(st);
        }
        return st;
    }

    // A lookup that never registers; the const_cast only reaches the slot, which it leaves
    // unchanged.
    static AutoLayoutViewState* stateOf(const UIView& view) {
        auto& slot = const_cast<UIView&>(view).autoLayoutState();
        return slot && slot->registered ? slot.get() : nullptr;
    }

    // Registers the view item, or a guide's owning view; an item with neither yields null.
    AutoLayoutNode* nodeFor(const NSLayoutItem& item) {
        if (item.view) return &ensure(*item.view);
        if (item.guide) {
            if (UIView* owner = item.guide->owningView()) ensure(*owner);
            return &item.guide->node();
        }
        return nullptr;
    }

    // Built from center and bounds size, so a transformed view is measured by its untransformed
    // size.
    static CGRect frameOf(const UIView& view) {
        const CGSize size = view.bounds().size;
        const CGPoint c = view.center();
        return {c.x - size.width / 2, c.y - size.height / 2, size.width, size.height};
    }

    // --- inputs kept in step with the views ----------------------------------

    void removeRule(Constraint& c) {
        if (c) solver.removeConstraint(c);
        // Leaves the handle null, so callers' `if (c)` tests treat the rule as gone.
        c = Constraint();
    }

    Constraint addRule(const Expression& lhs, Relation rel, const Expression& rhs, double priority,
                       const std::string& description) {
        Constraint c(lhs, rel, rhs, priority, description);
        solver.addConstraint(c);
        return c;
    }

    // Makes the frame pins match the view. A view that keeps its frame is pinned in position
    // relative to its parent and in size; a root that keeps none is pinned only at the origin;
    // other views are unpinned. A new parent or a change in what is wanted rebuilds the pins;
    // otherwise only their constants follow the frame. Returns whether the solver changed.
    bool syncPins(AutoLayoutViewState& st) {
        UIView& view = *st.view;
        UIView* parent = view.superview();
        const bool keepsFrame = view.translatesAutoresizingMaskIntoConstraints();
        const bool wantPins = keepsFrame || !parent;
        const bool wantSize = keepsFrame;
        bool changed = false;
        if (st.pinned && (st.pinnedTo != parent || !wantPins || st.pinnedSize != wantSize)) {
            removeRule(st.pinLeft);
            removeRule(st.pinTop);
            removeRule(st.pinWidth);
            removeRule(st.pinHeight);
            st.pinned = false;
            changed = true;
            // Constraints that the old frame contradicted may fit now.
            if (!wantPins || !wantSize) retryLeftOut(st);
        }
        if (!wantPins) return changed;
        const CGRect f = frameOf(view);
        // Ensures the parent's left and top variables exist to pin against.
        AutoLayoutViewState* ps = parent ? &ensure(*parent) : nullptr;
        if (!st.pinned) {
            const std::string why = keepsFrame ? " (frame kept)" : " (root)";
            if (ps) {
                // Positions are relative to the parent's solved origin: a frame at x 20 gives left
                // == parent.left + 20.
                st.pinLeft = addRule(st.left, Relation::Equal, Expression(ps->left) + f.minX(), 1000,
                                     st.name + ".left == " + ps->name + ".left + x" + why);
                st.pinTop = addRule(st.top, Relation::Equal, Expression(ps->top) + f.minY(), 1000,
                                    st.name + ".top == " + ps->name + ".top + y" + why);
            } else {
                st.pinLeft = addRule(st.left, Relation::Equal, 0.0, 1000, st.name + ".left == 0" + why);
                st.pinTop = addRule(st.top, Relation::Equal, 0.0, 1000, st.name + ".top == 0" + why);
            }
            if (wantSize) {
                st.pinWidth = addRule(st.width, Relation::Equal, f.width(), 1000, st.name + ".width == frame" + why);
                st.pinHeight =
                    addRule(st.height, Relation::Equal, f.height(), 1000, st.name + ".height == frame" + why);
            }
            st.pinned = true;
            st.pinnedSize = wantSize;
            st.pinnedTo = parent;
            return true;
        }
        // A root's pins stay at 0; only a view with a parent follows its frame's position.
        if (ps) {
            // Constants are negated because each rule's expression holds lhs minus rhs: left −
            // parent.left − x carries −x.
            changed |= updateRule(st.pinLeft, -f.minX());
            changed |= updateRule(st.pinTop, -f.minY());
        }
        if (wantSize) {
            changed |= updateRule(st.pinWidth, -f.width());
            changed |= updateRule(st.pinHeight, -f.height());
        }
        return changed;
    }

    // Active constraints naming the view that the solver left out.
    void retryLeftOut(AutoLayoutNode& node) {
        const auto involving = node.involving;
        for (NSLayoutConstraint* c : involving) {
            auto& e = c->engine_;
            if (!c->active_ || e.inSolver || !e.solverConstraint) continue;
            e.inSolver = static_cast<bool>(solver.addConstraint(e.solverConstraint));
            if (e.inSolver) markLayout(e.holder);
        }
    }

    // Changes a constant only when it differs, so syncing the same values again leaves the solver
    // untouched and reports no change. A null rule also reports no change.
    bool updateRule(const Constraint& c, double constant) {
        if (!c || c.expression().constant == constant) return false;
        solver.setConstant(c, constant);
        return true;
    }

    // Applies to a wrapping label, one that shows more than one line or unlimited lines and has no
    // preferred maximum width. Its width is the one-line width, and its height is measured at the
    // solved width when that width is positive and narrower. A 300-point text given 120 points
    // reports width 300 and the height of the text wrapped at 120.
    CGSize intrinsicSizeOf(AutoLayoutViewState& st) {
        UIView& view = *st.view;
        if (auto* label = dynamic_cast<UILabel*>(&view);
            label && label->numberOfLines() != 1 && label->preferredMaxLayoutWidth() <= 0) {
            // A wrapping label is as wide as its text on one line, and as tall
            // as its text wrapped at the width the layout gives it.
            const CGSize full = label->sizeThatFits({0, 0});
            const double w = solver.valueOf(st.width);
            if (w > 0 && w < full.width) return {full.width, label->sizeThatFits({w, 0}).height};
            return full;
        }
        return view.intrinsicContentSize();
    }

    // The same test as in intrinsicSizeOf; such labels are followers because their height depends
    // on the solution.
    static bool wraps(const AutoLayoutViewState& st) {
        auto* label = dynamic_cast<UILabel*>(st.view);
        return label && label->numberOfLines() != 1 && label->preferredMaxLayoutWidth() <= 0;
    }

    // Keeps the hugging rule (size <= n) and the compression-resistance rule (size >= n) in line
    // with the view. Without a dirty size, or a new solved width for a wrapping label, it only
    // compares priorities. Otherwise it measures again: a view that keeps its frame counts as
    // having no intrinsic size, and a negative size removes that axis's rules.
    bool syncIntrinsic(AutoLayoutViewState& st) {
        UIView& view = *st.view;
        const bool active = !view.translatesAutoresizingMaskIntoConstraints();
        bool changed = false;
        // A wrapping label is measured again whenever its solved width differs from the width it
        // was measured at.
        const bool rewrap = wraps(st) && solver.valueOf(st.width) != st.wrappedAt;
        if (!st.intrinsicDirty && !rewrap) {
            // Priorities may still have changed.
            for (int axis = 0; axis < 2; ++axis) {
                auto& a = st.axes[axis];
                const auto ax = axis == 0 ? UILayoutConstraintAxis::Horizontal : UILayoutConstraintAxis::Vertical;
                if (a.hug && a.hug.priority() != view.contentHuggingPriority(ax)) {
                    solver.setPriority(a.hug, view.contentHuggingPriority(ax));
                    changed = true;
                }
                if (a.resist && a.resist.priority() != view.contentCompressionResistancePriority(ax)) {
                    solver.setPriority(a.resist, view.contentCompressionResistancePriority(ax));
                    changed = true;
                }
            }
            return changed;
        }
        st.intrinsicDirty = false;
        st.wrappedAt = solver.valueOf(st.width);
        // Views that keep their frame already have their size pinned, so their intrinsic rules are
        // dropped.
        const CGSize size = active ? intrinsicSizeOf(st) : CGSize{UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
        for (int axis = 0; axis < 2; ++axis) {
            auto& a = st.axes[axis];
            const double n = axis == 0 ? size.width : size.height;
            const auto ax = axis == 0 ? UILayoutConstraintAxis::Horizontal : UILayoutConstraintAxis::Vertical;
            const Variable& dim = axis == 0 ? st.width : st.height;
            if (n < 0) {
                if (a.hug || a.resist) changed = true;
                removeRule(a.hug);
                removeRule(a.resist);
                continue;
            }
            const float hugP = view.contentHuggingPriority(ax), resistP = view.contentCompressionResistancePriority(ax);
            const std::string dimName = st.name + (axis == 0 ? ".width" : ".height");
            // The first measurement creates both rules together, so hug and resist are always null
            // or set as a pair.
            if (!a.hug) {
                a.hug = addRule(dim, Relation::LessThanOrEqual, n, hugP, dimName + " <= intrinsic (hugging)");
                a.resist = addRule(dim, Relation::GreaterThanOrEqual, n, resistP,
                                   dimName + " >= intrinsic (compression resistance)");
                changed = true;
                continue;
            }
            changed |= updateRule(a.hug, -n);
            changed |= updateRule(a.resist, -n);
            if (a.hug.priority() != hugP) {
                solver.setPriority(a.hug, hugP);
                changed = true;
            }
            if (a.resist.priority() != resistP) {
                solver.setPriority(a.resist, resistP);
                changed = true;
            }
        }
        return changed;
    }

    // Insets add edge by edge: a left margin of 16 over a left safe inset of 44 gives 60.
    UIEdgeInsets marginInsets(UIView& view) {
        // Margins are measured from the safe area.
        const UIEdgeInsets m = view.layoutMargins(), s = view.safeAreaInsets();
        return {m.top + s.top, m.left + s.left, m.bottom + s.bottom, m.right + s.right};
    }

    // Names the guide's variables after the view and ties them to the view's variables with
    // required rules; syncGuideRules fills in the inset constants.
    void makeGuideRules(AutoLayoutViewState& st, UILayoutGuide& guide, Constraint* rules, const std::string& what) {
        AutoLayoutNode& g = guide.node();
        g.left.setName(st.name + "." + what + ".left");
        g.top.setName(st.name + "." + what + ".top");
        g.width.setName(st.name + "." + what + ".width");
        g.height.setName(st.name + "." + what + ".height");
        rules[0] = addRule(g.left, Relation::Equal, st.left, 1000, g.left.name() + " == " + st.name + ".left + inset");
        rules[1] = addRule(g.top, Relation::Equal, st.top, 1000, g.top.name() + " == " + st.name + ".top + inset");
        rules[2] = addRule(g.width, Relation::Equal, st.width, 1000,
                           g.width.name() + " == " + st.name + ".width - insets");
        rules[3] = addRule(g.height, Relation::Equal, st.height, 1000,
                           g.height.name() + " == " + st.name + ".height - insets");
    }

    // The safe-area or margins guide of a view, made on first use.
    UILayoutGuide& insetGuide(AutoLayoutViewState& st, UILayoutGuidePtr& guide, Constraint* rules,
                              const char* identifier, const std::string& what, const UIEdgeInsets& insets) {
        // On first use the guide is created and attached and gets its rules; the view becomes a
        // follower so later insets are re-read on each pass.
        if (!guide) {
            guide = std::make_shared<UILayoutGuide>();
            guide->setOwningView(st.view);
            guide->setIdentifier(identifier);
            makeGuideRules(st, *guide, rules, what);
            syncGuideRules(rules, insets);
            followers.insert(&st);
        }
        return *guide;
    }

    // Gives g.left = view.left + left inset, the same for top, g.width = view.width − (left +
    // right), and g.height likewise. Insets of 10 and 20 on a 300-wide view give a guide 270 wide
    // at x 10. Reports no change while the rules do not exist.
    bool syncGuideRules(Constraint* rules, const UIEdgeInsets& i) {
        if (!rules[0]) return false;
        bool changed = false;
        changed |= updateRule(rules[0], -i.left);
        changed |= updateRule(rules[1], -i.top);
        changed |= updateRule(rules[2], i.left + i.right);
        changed |= updateRule(rules[3], i.top + i.bottom);
        return changed;
    }

    // Creates, on first use, the variable for the first or last baseline, tied by a required rule
    // to top + offset or bottom − offset; syncBaselines applies later offset changes.
    Variable& baseline(AutoLayoutViewState& st, bool first) {
        Variable& v = first ? st.firstBaseline : st.lastBaseline;
        Constraint& rule = first ? st.firstBaselineRule : st.lastBaselineRule;
        if (!rule) {
            followers.insert(&st);
            v.setName(st.name + (first ? ".firstBaseline" : ".lastBaseline"));
            if (first)
                rule = addRule(v, Relation::Equal, Expression(st.top) + st.view->firstBaselineOffsetFromTop(), 1000,
                               v.name() + " == top + offset");
            else
                rule = addRule(v, Relation::Equal,
                               Expression(st.top) + st.height - st.view->lastBaselineOffsetFromBottom(), 1000,
                               v.name() + " == bottom - offset");
        }
        return v;
    }

    bool syncBaselines(AutoLayoutViewState& st) {
        bool changed = false;
        if (st.firstBaselineRule) changed |= updateRule(st.firstBaselineRule, -st.view->firstBaselineOffsetFromTop());
        // The last-baseline expression v − (top + height − offset) carries +offset, hence no
        // negation.
        if (st.lastBaselineRule) changed |= updateRule(st.lastBaselineRule, st.view->lastBaselineOffsetFromBottom());
        return changed;
    }

    // Syncs every engine-owned input of one view; returns whether the solver changed.
    bool sync(AutoLayoutViewState& st) {
        bool changed = syncPins(st);
        changed |= syncIntrinsic(st);
        if (st.safeArea) changed |= syncGuideRules(st.safeRules, st.view->safeAreaInsets());
        if (st.margins) changed |= syncGuideRules(st.marginRules, marginInsets(*st.view));
        changed |= syncBaselines(st);
        return changed;
    }

    // Views whose inputs depend on geometry or on the solution, not only on their own
    // invalidation.
    bool follows(const AutoLayoutViewState& st) const {
        return st.safeArea || st.margins || st.firstBaselineRule || st.lastBaselineRule || wraps(st);
    }

    static UIView* rootOf(UIView* view) {
        while (view->superview()) view = view->superview();
        return view;
    }

    // Syncs the views of the tree under `root` that may have changed (see
    // `dirty`): each once, and again only if it is marked again meanwhile.
    bool syncTree(UIView& root) {
        bool changed = false;
        std::vector<AutoLayoutViewState*> todo;
        // Followers of this tree are synced on every pass, but they change the solver only when
        // their values moved.
        for (AutoLayoutViewState* st : followers)
            if (rootOf(st->view) == &root) todo.push_back(st);
        // Syncing may register superviews, which then want a sync too.
        for (int guard = 0; guard < 8; ++guard) {
            // The first round has the followers already.
            for (AutoLayoutViewState* st : dirty)
                if ((guard > 0 || !followers.count(st)) && rootOf(st->view) == &root) todo.push_back(st);
            if (todo.empty()) break;
            // Views are unmarked before syncing, so one marked again during the round (for
            // instance a parent registered by ensure) comes back in the next round; at most 8
            // rounds run.
            for (AutoLayoutViewState* st : todo) dirty.erase(st);
            for (AutoLayoutViewState* st : todo) {
                // Skips a state forgotten (its view destroyed) since it was queued.
                if (!views.count(st)) continue;
                changed |= sync(*st);
                if (follows(*st))
                    followers.insert(st);
                else
                    followers.erase(st);
            }
            todo.clear();
        }
        return changed;
    }

    // --- constraints ---------------------------------------------------------

    Expression expressionFor(const NSLayoutItem& item, NSLayoutAttribute attribute) {
        AutoLayoutNode* node = nodeFor(item);
        if (!node) return 0.0;
        AutoLayoutViewState* st = item.view ? &ensure(*item.view) : nullptr;
        switch (attribute) {
            case NSLayoutAttribute::LeftMargin:
            case NSLayoutAttribute::RightMargin:
            case NSLayoutAttribute::TopMargin:
            case NSLayoutAttribute::BottomMargin:
            case NSLayoutAttribute::LeadingMargin:
            case NSLayoutAttribute::TrailingMargin:
            case NSLayoutAttribute::CenterXWithinMargins:
            case NSLayoutAttribute::CenterYWithinMargins:
                // A guide item keeps its own node for margin attributes.
                if (st) node = &st->view->layoutMarginsGuide().node();
                break;
            default: break;
        }
        switch (attribute) {
            case NSLayoutAttribute::Left:
            case NSLayoutAttribute::Leading:
            case NSLayoutAttribute::LeftMargin:
            case NSLayoutAttribute::LeadingMargin: return node->left;
            case NSLayoutAttribute::Right:
            case NSLayoutAttribute::Trailing:
            case NSLayoutAttribute::RightMargin:
            case NSLayoutAttribute::TrailingMargin: return Expression(node->left) + node->width;
            case NSLayoutAttribute::Top:
            case NSLayoutAttribute::TopMargin: return node->top;
            case NSLayoutAttribute::Bottom:
            case NSLayoutAttribute::BottomMargin: return Expression(node->top) + node->height;
            case NSLayoutAttribute::Width: return node->width;
            case NSLayoutAttribute::Height: return node->height;
            case NSLayoutAttribute::CenterX:
            case NSLayoutAttribute::CenterXWithinMargins: return Expression(node->left) + node->width * 0.5;
            case NSLayoutAttribute::CenterY:
            case NSLayoutAttribute::CenterYWithinMargins: return Expression(node->top) + node->height * 0.5;
            case NSLayoutAttribute::FirstBaseline:
                if (st) return baseline(*st, true);
                return node->top;
            case NSLayoutAttribute::LastBaseline:
                if (st) return baseline(*st, false);
                return Expression(node->top) + node->height;
            case NSLayoutAttribute::NotAnAttribute: return 0.0;
        }
        return 0.0;
    }

    // A change anywhere may move views anywhere in the tree: the next pass
    // starts from its root.
    // The tree of `view` may lay out otherwise now: its next pass applies
    // the solution's frames again.
    static UIView* markChanged(UIView* view) {
        // Only the root's state is flagged; a root that is not registered gets no flag.
        if (!view) return nullptr;
        while (view->superview()) view = view->superview();
        if (AutoLayoutViewState* rs = stateOf(*view)) rs->changedSinceApplied = true;
        return view;
    }

    static void markLayout(UIView* view) {
        // setNeedsLayout on the root makes the next layout pass start there.
        if (UIView* root = markChanged(view)) root->setNeedsLayout();
    }

    // Refuses invalid attribute pairs, items without views and items in separate trees; each
    // refusal logs why and leaves the constraint inactive. Otherwise it registers both items and
    // refreshes their pins. It then builds the solver constraint, records it on each node it names
    // and in the holder's installed list, and marks the tree.
    bool activate(NSLayoutConstraint& c) {
        if (!c.valid_) {
            ns::Log::error("layout", "Cannot activate " + c.description() + ": its attributes cannot be related.");
            return false;
        }
        UIView* a = c.first_.owningView();
        UIView* b = c.second_.owningView();
        // A second item that exists but has no owning view is refused; a constraint with no second
        // item passes.
        if (!a || (c.second_ && !b)) {
            ns::Log::error("layout", "Cannot activate " + c.description() + ": an item has no view.");
            return false;
        }
        // For a constraint with one item, the holder is that item's own view.
        UIView* holder = commonAncestor(a, b);
        if (!holder) {
            ns::Log::error("layout", "Cannot activate " + c.description() +
                                         ": its items have no common ancestor; add them to one view tree first.");
            return false;
        }
        AutoLayoutNode* n1 = nodeFor(c.first_);
        AutoLayoutNode* n2 = c.second_ ? nodeFor(c.second_) : nullptr;
        // A view named by an earlier constraint while it still kept its frame
        // may have stopped keeping it since: that frame must not stand
        // against this constraint.
        for (UIView* v : {a, b})
            if (AutoLayoutViewState* st = v ? stateOf(*v) : nullptr) syncPins(*st);
        // lhs is the first attribute; rhs is the second attribute × multiplier + constant, or just
        // the constant. a.width == b.width × 0.5 + 10 with b 200 wide solves a to 110.
        const Expression lhs = expressionFor(c.first_, c.firstAttribute_);
        Expression rhs = c.constant_;
        if (c.second_ && c.secondAttribute_ != NSLayoutAttribute::NotAnAttribute)
            rhs = expressionFor(c.second_, c.secondAttribute_) * c.multiplier_ + c.constant_;
        const Relation rel = c.relation_ == NSLayoutRelation::Equal             ? Relation::Equal
                             : c.relation_ == NSLayoutRelation::LessThanOrEqual ? Relation::LessThanOrEqual
                                                                                : Relation::GreaterThanOrEqual;
        auto& e = c.engine_;
        e.solverConstraint = Constraint(lhs, rel, rhs, c.priority_, c.description());
        // A constraint the solver refuses stays active but out of the solver. retryLeftOut and
        // constantChanged try it again, and describeConstraints marks it as left out.
        e.inSolver = static_cast<bool>(solver.addConstraint(e.solverConstraint));
        e.holder = holder;
        n1->involving.push_back(&c);
        // A constraint relating a node to itself is recorded only once.
        if (n2 && n2 != n1) n2->involving.push_back(&c);
        // The holder's list keeps a strong reference, so an active constraint stays alive even
        // when only the engine refers to it.
        ensure(*holder).installed.push_back(c.shared_from_this());
        c.active_ = true;
        markLayout(holder);
        return true;
    }

    static void erase(std::vector<NSLayoutConstraint*>& list, NSLayoutConstraint* c) {
        list.erase(std::remove(list.begin(), list.end(), c), list.end());
    }

    AutoLayoutNode* existingNode(const NSLayoutItem& item) {
        if (item.view) return stateOf(*item.view);
        if (item.guide) return &item.guide->node();
        return nullptr;
    }

    void deactivate(NSLayoutConstraint& c) {
        if (!c.active_) return;
        auto keep = c.shared_from_this();  // the holder's list may hold the last reference
        c.active_ = false;
        auto& e = c.engine_;
        if (e.inSolver) solver.removeConstraint(e.solverConstraint);
        e.inSolver = false;
        e.solverConstraint = Constraint();
        // existingNode registers nothing, so involvement is removed only from nodes that still
        // exist.
        if (AutoLayoutNode* n = existingNode(c.first_)) erase(n->involving, &c);
        if (AutoLayoutNode* n = existingNode(c.second_)) erase(n->involving, &c);
        if (e.holder) {
            if (AutoLayoutViewState* hs = stateOf(*e.holder)) {
                auto& list = hs->installed;
                list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; }),
                           list.end());
            }
            markLayout(e.holder);
        }
        e.holder = nullptr;
    }

    // On entry c.constant_ already holds the new value and old the previous one. A constraint
    // outside the solver is deactivated and activated again from scratch.
    void constantChanged(NSLayoutConstraint& c, double old) {
        if (!c.active_) return;
        auto& e = c.engine_;
        if (!e.inSolver) {
            // It did not fit before; perhaps it does now.
            deactivate(c);
            activate(c);
            return;
        }
        // The stored constant belongs to lhs − rhs, so it moves opposite to the change: raising
        // the constant from 10 to 15 moves it from −10 to −15. If the solver refuses, the
        // constraint's constant reverts.
        const double constant = e.solverConstraint.expression().constant - (c.constant_ - old);
        if (!solver.setConstant(e.solverConstraint, constant)) c.constant_ = old;
        markLayout(e.holder);
    }

    void priorityChanged(NSLayoutConstraint& c) {
        if (!c.active_) return;
        auto& e = c.engine_;
        if (e.inSolver)
            e.inSolver = static_cast<bool>(solver.setPriority(e.solverConstraint, c.priority_));
        markLayout(e.holder);
    }

    // --- the passes -----------------------------------------------------------

    void updatePass(UIView& view) {
        // Bottom-up: subviews update before their superview, walked over a copied list.
        const auto subviews = view.subviews();
        for (const auto& s : subviews) updatePass(*s);
        if (!view.needsUpdateConstraints()) return;
        view.clearNeedsUpdateConstraints();
        // Hugging and compression resistance come this way.
        if (AutoLayoutViewState* st = stateOf(view)) dirty.insert(st);
        if (viewConstraintsHook) viewConstraintsHook(view);
        view.updateConstraints();
    }

    // Frames of the subtree's constraint-placed views from the solution.
    void apply(UIView& root) {
        // For each registered view placed by constraints, rounds each edge to pixels and takes the
        // size as the difference, so adjacent views share edges. Frames are relative to the
        // parent's rounded origin. A view with an unregistered parent is left alone, and a root
        // keeps its own origin.
        forSubtree(root, [&](UIView& v) {
            AutoLayoutViewState* st = stateOf(v);
            if (!st || v.translatesAutoresizingMaskIntoConstraints()) return;
            const double x0 = roundToPixels(solver.valueOf(st->left)), y0 = roundToPixels(solver.valueOf(st->top));
            const double x1 = roundToPixels(solver.valueOf(st->left) + solver.valueOf(st->width));
            const double y1 = roundToPixels(solver.valueOf(st->top) + solver.valueOf(st->height));
            CGRect frame;
            if (UIView* parent = v.superview()) {
                AutoLayoutViewState* ps = stateOf(*parent);
                if (!ps) return;
                const double px = roundToPixels(solver.valueOf(ps->left)), py = roundToPixels(solver.valueOf(ps->top));
                // At scale 2, left 10.3 and width 20.4 give edges 10.5 and 30.5 (from 30.7), so
                // the width is 20.
                frame = {x0 - px, y0 - py, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
            } else {
                const CGRect f = frameOf(v);
                frame = {f.minX(), f.minY(), std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
            }
            const CGRect now = frameOf(v);
            // Frames that are unchanged are not set again.
            if (now == frame) return;
            // Under a transform, the size goes to bounds and the position to center.
            if (v.transform().isIdentity()) {
                v.setFrame(frame);
            } else {
                v.setBounds({v.bounds().origin, frame.size});
                v.setCenter({frame.midX(), frame.midY()});
            }
        });
    }

    // A layout of any view lays out that view's whole tree, starting from its root.
    void layoutPass(UIView& start) {
        if (views.empty()) return;
        UIView* root = &start;
        while (root->superview()) root = root->superview();
        UIView& view = *root;
        updatePass(view);
        if (!stateOf(view)) return;  // nothing in this tree takes part
        // Frames feed safe-area insets and wrapping labels feed heights, so a
        // few rounds may be needed before the solution stops moving.
        AutoLayoutViewState& rs = *stateOf(view);
        // Nothing that changed and no new solution: the frames stand.
        bool changed = syncTree(view);
        // Skips the pass when no input changed, nothing marked the root, and the frames were
        // applied at the current scale.
        if (!changed && !rs.changedSinceApplied && rs.appliedScale == screenScale()) return;
        // Up to 4 apply-and-sync rounds: new frames can change safe-area insets and wrapping
        // widths, which syncTree feeds back into the solver.
        for (int round = 0; round < 4 && (round == 0 || changed); ++round) {
            apply(view);
            ++treesApplied;
            rs.changedSinceApplied = false;
            rs.appliedScale = screenScale();
            changed = syncTree(view);
        }
        // Still moving after the last round: the next pass goes on.
        if (changed) rs.changedSinceApplied = true;
    }

    // Runs after a view changes superview. Across its subtree, constraints whose items no longer
    // share an ancestor are deactivated, and the rest move to their new common ancestor. The view
    // is then pinned against its new parent and queued dirty. An unregistered view is ignored.
    void viewMoved(UIView& view) {
        AutoLayoutViewState* st = stateOf(view);
        if (!st) return;
        std::vector<NSLayoutConstraint*> broken;
        forSubtree(view, [&](UIView& v) {
            auto collect = [&](AutoLayoutNode& n) {
                for (NSLayoutConstraint* c : n.involving) {
                    UIView* a = c->first_.owningView();
                    UIView* b = c->second_.owningView();
                    UIView* holder = commonAncestor(a, b);
                    if (!holder)
                        broken.push_back(c);
                    else if (holder != c->engine_.holder)
                        moveHolder(*c, holder);
                }
            };
            if (AutoLayoutViewState* s = stateOf(v)) {
                collect(*s);
                for (auto* g : {s->safeArea.get(), s->margins.get()})
                    if (g) collect(g->node());
                for (auto& g : s->guides) collect(g->node());
            }
        });
        // A constraint can be reached through both of its items; sort and unique make sure each
        // one is deactivated once.
        std::sort(broken.begin(), broken.end());
        broken.erase(std::unique(broken.begin(), broken.end()), broken.end());
        for (NSLayoutConstraint* c : broken) deactivate(*c);
        if (UIView* parent = view.superview()) ensure(*parent);
        syncPins(*st);
        dirty.insert(st);
    }

    void moveHolder(NSLayoutConstraint& c, UIView* holder) {
        // Held while the old holder's list, which may own the last reference, drops it.
        auto keep = c.shared_from_this();
        if (c.engine_.holder)
            if (AutoLayoutViewState* hs = stateOf(*c.engine_.holder)) {
                auto& list = hs->installed;
                list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; }),
                           list.end());
            }
        c.engine_.holder = holder;
        ensure(*holder).installed.push_back(keep);
    }

    // Runs from the state's destructor. It unregisters the state from every set and deactivates
    // every constraint naming the view or its guides, clearing the item pointers that named them.
    // It also deactivates the constraints the view held, removes every engine-owned rule and
    // detaches the guides.
    void forget(AutoLayoutViewState& st) {
        views.erase(&st);
        dirty.erase(&st);
        followers.erase(&st);
        auto dropAll = [&](AutoLayoutNode& n, UIView* view, UILayoutGuide* guide) {
            while (!n.involving.empty()) {
                NSLayoutConstraint* c = n.involving.back();
                auto keep = c->shared_from_this();  // its holder may drop the last reference
                deactivate(*c);
                erase(n.involving, c);
                // The item is going away: the constraint forgets it.
                if (view && c->first_.view == view) c->first_.view = nullptr;
                if (view && c->second_.view == view) c->second_.view = nullptr;
                if (guide && c->first_.guide == guide) c->first_.guide = nullptr;
                if (guide && c->second_.guide == guide) c->second_.guide = nullptr;
            }
        };
        dropAll(st, st.view, nullptr);
        for (auto* g : {st.safeArea.get(), st.margins.get()})
            if (g) dropAll(g->node(), nullptr, g);
        for (auto& g : st.guides) {
            dropAll(g->node(), nullptr, g.get());
            // Guides that outlive the view no longer point at it.
            g->setOwningView(nullptr);
        }
        // Copied because deactivate erases from installed during the loop.
        const auto installed = st.installed;
        for (const auto& c : installed) deactivate(*c);
        st.installed.clear();
        for (Constraint* c : {&st.pinLeft, &st.pinTop, &st.pinWidth, &st.pinHeight, &st.axes[0].hug,
                              &st.axes[0].resist, &st.axes[1].hug, &st.axes[1].resist, &st.firstBaselineRule,
                              &st.lastBaselineRule})
            removeRule(*c);
        for (int i = 0; i < 4; ++i) {
            removeRule(st.safeRules[i]);
            removeRule(st.marginRules[i]);
        }
        if (st.safeArea) st.safeArea->setOwningView(nullptr);
        if (st.margins) st.margins->setOwningView(nullptr);
    }

    // Measures by pulling the size toward target at the given priorities, capped at 1000, with the
    // frame's size pins lifted, then undoes all of it. A width at priority 1000 with height 0 at a
    // low priority gives that width and the height nearest 0 that the other constraints allow.
    CGSize fittingSize(UIView& view, CGSize target, float hp, float vp) {
        AutoLayoutViewState& st = ensure(view);
        updatePass(view);
        syncTree(*rootOf(&view));
        // The view's own frame does not count while it is measured.
        Constraint savedWidth = st.pinWidth, savedHeight = st.pinHeight;
        if (st.pinWidth) solver.removeConstraint(st.pinWidth);
        if (st.pinHeight) solver.removeConstraint(st.pinHeight);
        Constraint w = addRule(st.width, Relation::Equal, target.width, std::min(hp, 1000.0f), st.name + ".width == fitting");
        Constraint h = addRule(st.height, Relation::Equal, target.height, std::min(vp, 1000.0f),
                               st.name + ".height == fitting");
        // Wrapping labels need the widths this solution gives them.
        for (int round = 0; round < 3; ++round) {
            bool changed = false;
            forSubtree(view, [&](UIView& v) {
                if (AutoLayoutViewState* s = stateOf(v); s && wraps(*s)) {
                    s->intrinsicDirty = true;
                    changed |= syncIntrinsic(*s);
                }
            });
            if (!changed) break;
        }
        const CGSize result{solver.valueOf(st.width), solver.valueOf(st.height)};
        solver.removeConstraint(w);
        solver.removeConstraint(h);
        // The frame's size pins go back as they were.
        if (savedWidth) solver.addConstraint(savedWidth);
        if (savedHeight) solver.addConstraint(savedHeight);
        forSubtree(view, [&](UIView& v) {
            // Labels measured at the fitting widths are measured again at the next pass.
            if (AutoLayoutViewState* s = stateOf(v); s && wraps(*s)) s->intrinsicDirty = true;
        });
        // The solver went through other solutions meanwhile.
        markChanged(&view);
        return result;
    }

    // A view that keeps its frame and has a parent is fully pinned, so it is never ambiguous.
    // Otherwise the result is true if the solver reports any of the four variables as ambiguous.
    bool ambiguous(UIView& view) {
        AutoLayoutViewState& st = ensure(view);
        updatePass(view);
        syncTree(*rootOf(&view));
        if (view.translatesAutoresizingMaskIntoConstraints() && view.superview()) return false;
        for (const Variable* v : {&st.left, &st.top, &st.width, &st.height})
            if (solver.isAmbiguous(*v)) return true;
        return false;
    }
};

AutoLayoutViewState::~AutoLayoutViewState() {
    // Only registered states ever put anything into the solver.
    if (registered) AutoLayoutEngine::shared().forget(*this);
}

// --- the public face ----------------------------------------------------------

namespace AutoLayout {

layout::Solver& solver() {
    install();
    return AutoLayoutEngine::shared().solver;
}

void updateConstraintsPass(UIView& root) { AutoLayoutEngine::shared().updatePass(root); }

void setViewConstraintsHook(ViewConstraintsHook hook) { AutoLayoutEngine::shared().viewConstraintsHook = std::move(hook); }

std::uint64_t treesApplied() { return AutoLayoutEngine::shared().treesApplied; }

// Lays out now through the willLayoutSubviews hook that install sets.
void layoutSubtree(UIView& view) {
    install();
    view.setNeedsLayout();
    view.layoutIfNeeded();
}

std::vector<NSLayoutConstraintPtr>& builderConstraints(UIView& view) {
    install();
    return AutoLayoutEngine::shared().ensure(view).builderConstraints;
}

// Lists the constraints the view holds and those naming it, each once, and tags those the solver
// left out; an unregistered view gives an empty string.
std::string describeConstraints(UIView& view) {
    std::string out;
    std::vector<const NSLayoutConstraint*> seen;
    auto line = [&](const NSLayoutConstraint* c) {
        if (std::find(seen.begin(), seen.end(), c) != seen.end()) return;
        seen.push_back(c);
        out += c->description();
        if (!c->engineState().inSolver) out += " (not satisfied: left out)";
        out += "\n";
    };
    if (AutoLayoutViewState* st = AutoLayoutEngine::stateOf(view)) {
        for (const auto& c : st->installed) line(c.get());
        for (NSLayoutConstraint* c : st->involving) line(c);
    }
    return out;
}

// Installs the UIView hooks once per process; later calls return at once.
void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto& hooks = UIView::layoutHooks();
    hooks.willLayoutSubviews = [](UIView& v) { AutoLayoutEngine::shared().layoutPass(v); };
    // Invalidation makes the next pass measure the view again; unregistered views are ignored.
    hooks.intrinsicContentSizeInvalidated = [](UIView& v) {
        if (AutoLayoutViewState* st = AutoLayoutEngine::stateOf(v)) {
            st->intrinsicDirty = true;
            AutoLayoutEngine::shared().dirty.insert(st);
            AutoLayoutEngine::markLayout(&v);
        }
    };
    hooks.didMoveToSuperview = [](UIView& v) { AutoLayoutEngine::shared().viewMoved(v); };
    hooks.updateConstraintsIfNeeded = [](UIView& v) { AutoLayoutEngine::shared().updatePass(v); };
    hooks.geometryChanged = [](UIView& v) {
        // Only a frame the view keeps (or has just stopped keeping) is an
        // input; the others are the engine's own output.
        auto& engine = AutoLayoutEngine::shared();
        if (AutoLayoutViewState* st = AutoLayoutEngine::stateOf(v)) {
            if (st->pinned || v.translatesAutoresizingMaskIntoConstraints())
                engine.dirty.insert(st);
            else
                AutoLayoutEngine::markChanged(&v);  // the next pass puts it back
        }
    };
}

}  // namespace AutoLayout

// --- NSLayoutConstraint's engine-facing parts ---------------------------------

void NSLayoutConstraint::setActive(bool active) {
    AutoLayout::install();
    // Asking for the current state does nothing; a refused activation leaves active_ false.
    if (active == active_) return;
    if (active)
        AutoLayoutEngine::shared().activate(*this);
    else
        AutoLayoutEngine::shared().deactivate(*this);
}

void NSLayoutConstraint::setConstant(double constant) {
    // Constants that are unchanged or not finite are ignored.
    if (constant == constant_ || !std::isfinite(constant)) return;
    const double old = constant_;
    constant_ = constant;
    AutoLayoutEngine::shared().constantChanged(*this, old);
}

void NSLayoutConstraint::setPriority(float priority) {
    // Clamped to 1–1000: 0 becomes 1 and 2000 becomes 1000.
    priority = std::clamp(priority, 1.0f, 1000.0f);
    if (priority == priority_) return;
    priority_ = priority;
    AutoLayoutEngine::shared().priorityChanged(*this);
}

NSLayoutConstraint::~NSLayoutConstraint() = default;

// --- UIView's Auto Layout members -------------------------------------------

UILayoutGuide& UIView::safeAreaLayoutGuide() {
    AutoLayout::install();
    auto& engine = AutoLayoutEngine::shared();
    AutoLayoutViewState& st = engine.ensure(*this);
    // insetGuide reads the insets only when it creates the guide; later changes reach the guide
    // through sync on each pass.
    return engine.insetGuide(st, st.safeArea, st.safeRules, "UIViewSafeAreaLayoutGuide", "safeArea",
                             safeAreaInsets());
}

UILayoutGuide& UIView::layoutMarginsGuide() {
    AutoLayout::install();
    auto& engine = AutoLayoutEngine::shared();
    AutoLayoutViewState& st = engine.ensure(*this);
    return engine.insetGuide(st, st.margins, st.marginRules, "UIViewLayoutMarginsGuide", "margins",
                             engine.marginInsets(*this));
}

void UIView::addLayoutGuide(const std::shared_ptr<UILayoutGuide>& guide) {
    // Adding to the current owner does nothing; another owner loses the guide first, along with
    // the constraints on it.
    if (!guide || guide->owningView() == this) return;
    AutoLayout::install();
    if (UIView* old = guide->owningView()) old->removeLayoutGuide(guide.get());
    AutoLayoutViewState& st = AutoLayoutEngine::shared().ensure(*this);
    guide->setOwningView(this);
    st.guides.push_back(guide);
}

void UIView::removeLayoutGuide(const UILayoutGuide* guide) {
    AutoLayoutViewState* st = AutoLayoutEngine::stateOf(*this);
    if (!st || !guide) return;
    auto it = std::find_if(st->guides.begin(), st->guides.end(), [&](const auto& g) { return g.get() == guide; });
    if (it == st->guides.end()) return;
    UILayoutGuidePtr keep = *it;
    st->guides.erase(it);
    // deactivate removes each constraint from involving, so this loop ends once the guide is free
    // of constraints.
    auto& engine = AutoLayoutEngine::shared();
    while (!keep->node().involving.empty()) engine.deactivate(*keep->node().involving.back());
    keep->setOwningView(nullptr);
}

std::vector<std::shared_ptr<UILayoutGuide>> UIView::layoutGuides() const {
    AutoLayoutViewState* st = AutoLayoutEngine::stateOf(*this);
    return st ? st->guides : std::vector<std::shared_ptr<UILayoutGuide>>{};
}

std::vector<NSLayoutConstraintPtr> UIView::constraints() const {
    AutoLayoutViewState* st = AutoLayoutEngine::stateOf(*this);
    return st ? st->installed : std::vector<NSLayoutConstraintPtr>{};
}

void UIView::addConstraint(const NSLayoutConstraintPtr& c) {
    if (c) c->setActive(true);
}

void UIView::addConstraints(const std::vector<NSLayoutConstraintPtr>& cs) { NSLayoutConstraint::activateConstraints(cs); }

void UIView::removeConstraint(const NSLayoutConstraintPtr& c) {
    // Removes only a constraint this view holds; any other is left active.
    if (c && c->engineState().holder == this) c->setActive(false);
}

void UIView::removeConstraints(const std::vector<NSLayoutConstraintPtr>& cs) {
    for (const auto& c : cs) removeConstraint(c);
}

CGSize UIView::systemLayoutSizeFittingSize(CGSize target, float horizontalPriority, float verticalPriority) {
    AutoLayout::install();
    return AutoLayoutEngine::shared().fittingSize(*this, target, horizontalPriority, verticalPriority);
}

bool UIView::hasAmbiguousLayout() {
    AutoLayout::install();
    return AutoLayoutEngine::shared().ambiguous(*this);
}

std::vector<NSLayoutConstraintPtr> UIView::constraintsAffectingLayoutForAxis(UILayoutConstraintAxis axis) const {
    std::vector<NSLayoutConstraintPtr> out;
    AutoLayoutViewState* st = AutoLayoutEngine::stateOf(*this);
    if (!st) return out;
    for (NSLayoutConstraint* c : st->involving) {
        const NSLayoutAttribute a = c->firstAttribute();
        const NSLayoutAttributeKind kind = layoutAttributeKind(a);
        // Only the first attribute decides the axis: x-kind attributes and width count as
        // horizontal, everything else, baselines included, as vertical.
        const bool horizontal = kind == NSLayoutAttributeKind::X || a == NSLayoutAttribute::Width;
        if (horizontal == (axis == UILayoutConstraintAxis::Horizontal)) out.push_back(c->shared_from_this());
    }
    return out;
}

// --- UILayoutGuide ------------------------------------------------------------

UILayoutGuide::UILayoutGuide() : node_(std::make_unique<AutoLayoutNode>()) {}

// Deactivates every constraint still naming the guide, whether or not it has an owning view.
UILayoutGuide::~UILayoutGuide() {
    auto& engine = AutoLayoutEngine::shared();
    while (!node_->involving.empty()) {
        NSLayoutConstraint* c = node_->involving.back();
        engine.deactivate(*c);
        AutoLayoutEngine::erase(node_->involving, c);
    }
}

// Relative to the owning view's solved origin; with no owner, or an unregistered one, in the
// solver's own coordinates.
CGRect UILayoutGuide::layoutFrame() const {
    auto& solver = AutoLayoutEngine::shared().solver;
    double ox = 0, oy = 0;
    if (owningView_)
        if (AutoLayoutViewState* st = AutoLayoutEngine::stateOf(*owningView_)) {
            ox = solver.valueOf(st->left);
            oy = solver.valueOf(st->top);
        }
    return {solver.valueOf(node_->left) - ox, solver.valueOf(node_->top) - oy, solver.valueOf(node_->width),
            solver.valueOf(node_->height)};
}

}  // namespace ui
