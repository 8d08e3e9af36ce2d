#pragma once

#include <cstdint>

#include <functional>
#include <string>
#include <vector>

#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UILayoutGuide.h"
#include "ui/core/UIView.h"
#include "ui/layout/Solver.h"

// Auto Layout over the view tree. One solver serves every tree on the main
// thread; each view that takes part gets four variables (left, top, width,
// height) in the coordinates of its tree's root, so a subview's frame is the
// difference of the two solutions. A view takes part once a constraint,
// guide or fitting request names it, and its superviews with it.
//
// The passes run from UIView::layoutIfNeeded (once per frame from the
// host): first the update-constraints pass over the subtree (updateConstraints
// on every view that asked for it, subviews before their superview), then
// the engine brings its inputs up to date (frames of views that keep them,
// intrinsic sizes with hugging and compression resistance, safe-area and
// margin insets, baselines), and each view's subviews get their frames from
// the solution, rounded to the screen's pixel grid, before its
// layoutSubviews runs.
namespace ui {

inline constexpr CGSize UILayoutFittingCompressedSize{0, 0};
inline constexpr CGSize UILayoutFittingExpandedSize{1.0e5, 1.0e5};
inline constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50;
inline constexpr UILayoutPriority UILayoutPriorityDefaultMedium = 500;

// The variables of a view or a guide.
struct AutoLayoutNode {
    layout::Variable left, top, width, height;
    // The active constraints that name this node.
    std::vector<NSLayoutConstraint*> involving;
    virtual ~AutoLayoutNode();
};

namespace AutoLayout {

// The solver behind every view tree (main thread only).
layout::Solver& solver();

// updateConstraints on every view of the subtree that asked for it
// (setNeedsUpdateConstraints), subviews first.
void updateConstraintsPass(UIView& root);

// Called for each view in the update-constraints pass before its own
// updateConstraints; the view-controller layer installs it to run
// updateViewConstraints for a controller's root view.
using ViewConstraintsHook = std::function<void(UIView&)>;
void setViewConstraintsHook(ViewConstraintsHook hook);

// Brings the layout up to date for a view without waiting for the frame:
// the update pass, then the solve, then the frames of the subtree.
void layoutSubtree(UIView& view);

// How many times a pass applied the solution's frames to a tree so far
// (tests: a pass of a tree nothing of which changed applies nothing).
std::uint64_t treesApplied();

// The constraints the constraint builder installed on a view (for remake
// and update).
std::vector<NSLayoutConstraintPtr>& builderConstraints(UIView& view);

// The view's constraints, one per line: those it holds, then the others
// that name it, each with its identifier.
std::string describeConstraints(UIView& view);

// Installs the engine's hooks into UIView (done by every entry point; safe
// to call again).
void install();

}  // namespace AutoLayout

}  // namespace ui
