/*
 * Checks the constraint layout engine with the LayoutTest fixture. Each test builds views in a
 * window, activates constraints, runs a layout pass and compares the resulting frames with
 * rectangles worked out by hand. Two local helpers, pin and fixed, build single constraints for
 * the tests that do not use anchors. Many tests change one input between passes, such as a
 * priority, a constant, the window size, a frame or the text, and then check that only what
 * depends on it moves. Several tests also read the log the fixture collects, to check how many
 * messages were written and which constraints they name.
 */
#include <random>

#include "LayoutTestSupport.h"
#include "ui/core/Render.h"
#include "ui/core/UILabel.h"

namespace layouttest {
namespace {

using A = NSLayoutAttribute;
using Rel = NSLayoutRelation;

// Builds attrA of a = attrB of b + constant, with multiplier 1 and the relation given (Equal by
// default). For example, pin(v, Left, window, Left, 5) puts v's left edge 5 points right of the
// window's.
NSLayoutConstraintPtr pin(NSLayoutItem a, A attrA, NSLayoutItem b, A attrB, double constant = 0,
                          Rel rel = Rel::Equal) {
    // The constraint is only built, not activated; callers activate it, usually in a batch with
    // activateConstraints.
    return NSLayoutConstraint::constraintWithItem(a, attrA, rel, b, attrB, 1, constant);
}

// Ties one attribute of a to a plain number, with no second item. The default priority of 1000
// makes it required, and callers lower it to build optional wishes.
NSLayoutConstraintPtr fixed(NSLayoutItem a, A attr, double constant, float priority = 1000) {
    // The second item is nullptr with NotAnAttribute, which marks the constant as the whole
    // right-hand side.
    auto c = NSLayoutConstraint::constraintWithItem(a, attr, Rel::Equal, nullptr, A::NotAnAttribute, 1, constant);
    c->setPriority(priority);
    return c;
}

// Two views in a row: the first at the leading edge, the second 8 points
// after it and at most 10 points before the trailing edge.
TEST_F(LayoutTest, AGrowingViewPushesItsSiblingUntilCompressionResistanceDecides) {
    // Each case gives the first view's intrinsic width, both compression resistances, and the
    // frames expected for both views.
    struct Case {
        double firstWidth;
        float firstResistance, secondResistance;
        CGRect first, second;
    };
    // The window is 320 wide, so the second view must end by 310. In case 3, 10 + 250 + 8 = 268
    // leaves 42 for the second view, which has the lower resistance (740). In case 4 the second
    // view keeps 100 and ends at 310, so it starts at 210 and the first view shrinks to 210 − 8 −
    // 10 = 192.
    const Case cases[] = {
        {50, 750, 740, {10, 20, 50, 20}, {68, 20, 100, 20}},
        {150, 750, 740, {10, 20, 150, 20}, {168, 20, 100, 20}},
        // 250 + 8 + 100 does not fit in 300: the weaker resistance gives way.
        {250, 750, 740, {10, 20, 250, 20}, {268, 20, 42, 20}},
        {250, 740, 750, {10, 20, 192, 20}, {210, 20, 100, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstWidth);
        // A fresh window per case keeps one case's constraints from reaching the next.
        window = UIView::make<UIWindow>(CGRect{0, 0, 320, 480});
        auto first = addSized({c.firstWidth, 20});
        auto second = addSized({100, 20});
        first->setContentCompressionResistancePriority(c.firstResistance, UILayoutConstraintAxis::Horizontal);
        second->setContentCompressionResistancePriority(c.secondResistance, UILayoutConstraintAxis::Horizontal);
        // The trailing edge is less-than-or-equal, so in the first two cases nothing stretches and
        // both views keep their intrinsic widths.
        NSLayoutConstraint::activateConstraints({
            first->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor(), 10),
            second->leadingAnchor().constraintEqualToAnchor(first->trailingAnchor(), 8),
            second->trailingAnchor().constraintLessThanOrEqualToAnchor(window->trailingAnchor(), -10),
            first->topAnchor().constraintEqualToAnchor(window->topAnchor(), 20),
            second->topAnchor().constraintEqualToAnchor(first->topAnchor()),
        });
        layout();
        EXPECT_TRUE(framesEqual(first->frame(), c.first));
        EXPECT_TRUE(framesEqual(second->frame(), c.second));
    }
}

TEST_F(LayoutTest, LabelTextChangeResizesAndPushesSibling) {
    // Turning off translatesAutoresizingMask means the label is placed by the constraints alone,
    // and its width comes from its text since no constraint sets one.
    auto label = UIView::make<UILabel>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText("Hi");
    window->addSubview(label);
    auto badge = addSized({30, 30});
    NSLayoutConstraint::activateConstraints({
        label->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor(), 10),
        label->topAnchor().constraintEqualToAnchor(window->topAnchor(), 10),
        badge->leadingAnchor().constraintEqualToAnchor(label->trailingAnchor(), 5),
        badge->centerYAnchor().constraintEqualToAnchor(label->centerYAnchor()),
    });
    layout();
    // The short frame is kept to compare against after the text changes.
    const CGRect shortFrame = label->frame();
    EXPECT_GT(shortFrame.width(), 0);
    // The badge sits 5 points after the label's trailing edge, which shows that the label's
    // measured width fed into the sibling's position.
    EXPECT_DOUBLE_EQ(badge->frame().minX(), shortFrame.maxX() + 5);

    label->setText("A much longer station name");
    window->layoutIfNeeded();  // the text change asked for layout itself
    // Growing the text from 2 to 26 characters must widen the label well past three times its old
    // width, even allowing for proportional glyphs.
    EXPECT_GT(label->frame().width(), shortFrame.width() * 3);
    EXPECT_DOUBLE_EQ(badge->frame().minX(), label->frame().maxX() + 5);
    // The vertical centres are compared within half a point, not exactly.
    EXPECT_NEAR(badge->frame().midY(), label->frame().midY(), 0.5);
}

// Each attribute against the window's, on a view of 40 × 20 in a window of
// 320 × 480 with margins {top 10, left 20, bottom 30, right 40}.
TEST_F(LayoutTest, AttributesAndMarginsPlaceTheRightEdge) {
    // Each case names an attribute pair, a factory for the constraint under test, whether it acts
    // on x or y, and the origin expected on that axis.
    struct Case {
        const char* name;
        std::function<NSLayoutConstraintPtr(UIView& v, UIView& w)> make;
        bool horizontal;
        double origin;
    };
    // rel captures the two attributes and the constant and returns a factory, so each case can
    // build its constraint against the fresh window of its own iteration.
    auto rel = [](A a, A b, double c) {
        return [=](UIView& v, UIView& w) { return pin(&v, a, &w, b, c); };
    };
    // Worked origins for a 40 × 20 view: right is 320 − 5 − 40 = 275; trailing margin is 320 − 40
    // − 40 = 240; centre is 160 − 20 = 140; the margin centre is (20 + 280) / 2 − 20 = 130; bottom
    // margin is 480 − 30 − 20 = 430; the vertical margin centre is (10 + 450) / 2 − 10 = 220.
    const Case cases[] = {
        {"left", rel(A::Left, A::Left, 5), true, 5},
        {"right", rel(A::Right, A::Right, -5), true, 275},
        {"leading margin", rel(A::Leading, A::LeadingMargin, 0), true, 20},
        {"trailing margin", rel(A::Trailing, A::TrailingMargin, 0), true, 240},
        {"centre", rel(A::CenterX, A::CenterX, 0), true, 140},
        {"centre within margins", rel(A::CenterX, A::CenterXWithinMargins, 0), true, 130},
        {"own left margin", rel(A::LeftMargin, A::Left, 30), true, 22},
        {"system spacing after",
         [](UIView& v, UIView& w) {
             return v.leadingAnchor().constraintEqualToSystemSpacingAfterAnchor(w.leadingAnchor());
         },
         true, 8},
        {"top margin", rel(A::Top, A::TopMargin, 0), false, 10},
        {"bottom margin", rel(A::Bottom, A::BottomMargin, 0), false, 430},
        {"centre within vertical margins", rel(A::CenterY, A::CenterYWithinMargins, 0), false, 220},
        {"system spacing below",
         [](UIView& v, UIView& w) { return v.topAnchor().constraintEqualToSystemSpacingBelowAnchor(w.topAnchor(), 2); },
         false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window = UIView::make<UIWindow>(CGRect{0, 0, 320, 480});
        window->setLayoutMargins({10, 20, 30, 40});
        auto v = addSized({40, 20});
        auto placed = c.make(*v, *window);
        // The view's other axis is pinned too, so the view is fully placed and the ambiguity check
        // below can pass.
        auto other = c.horizontal ? v->topAnchor().constraintEqualToAnchor(window->topAnchor())
                                  : v->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor());
        NSLayoutConstraint::activateConstraints({placed, other});
        layout();
        EXPECT_DOUBLE_EQ(c.horizontal ? v->frame().minX() : v->frame().minY(), c.origin);
        EXPECT_FALSE(v->hasAmbiguousLayout());
    }
    // Attributes of different axes cannot be related: refused, logged.
    auto v = addSized({40, 20});
    // Left is horizontal and Top is vertical, so relating them yields a constraint that reports
    // itself invalid.
    auto wrong = pin(v, A::Left, window, A::Top);
    EXPECT_FALSE(wrong->isValid());
    wrong->setActive(true);
    EXPECT_FALSE(wrong->isActive());
    // Two messages are expected by the time activation has been refused.
    EXPECT_EQ(logged.size(), 2u);
}

TEST_F(LayoutTest, HuggingDecidesWhichViewStretches) {
    struct Case {
        float firstHugging, secondHugging;
        double firstWidth, secondWidth;
    };
    // The window is 300 wide and the intrinsic widths add up to 110, so one view must take the
    // other 190. The lower hugging priority stretches: in case 1 the first view becomes 50 + 190 =
    // 240, in case 2 the second becomes 60 + 190 = 250, and in case 3 the second (249) yields even
    // against a required 1000.
    const Case cases[] = {{250, 251, 240, 60}, {251, 250, 50, 250}, {1000, 249, 50, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstHugging);
        window = UIView::make<UIWindow>(CGRect{0, 0, 300, 480});
        auto first = addSized({50, 20});
        auto second = addSized({60, 20});
        first->setContentHuggingPriority(c.firstHugging, UILayoutConstraintAxis::Horizontal);
        second->setContentHuggingPriority(c.secondHugging, UILayoutConstraintAxis::Horizontal);
        // Both outer edges are equal, so the pair must exactly fill the window width.
        NSLayoutConstraint::activateConstraints({
            first->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor()),
            second->leadingAnchor().constraintEqualToAnchor(first->trailingAnchor()),
            second->trailingAnchor().constraintEqualToAnchor(window->trailingAnchor()),
        });
        layout();
        EXPECT_DOUBLE_EQ(first->frame().width(), c.firstWidth);
        EXPECT_DOUBLE_EQ(second->frame().width(), c.secondWidth);
    }
}

TEST_F(LayoutTest, PrioritiesDecideBetweenConflictingWishesAndFollowChanges) {
    // Three optional width wishes conflict; the active one with the highest priority decides the
    // width. Height and position are required so that only width is in question.
    auto v = addSized();
    auto low = fixed(v, A::Width, 100, 250);
    auto medium = fixed(v, A::Width, 200, 500);
    auto high = fixed(v, A::Width, 300, 750);
    NSLayoutConstraint::activateConstraints({low, medium, high, fixed(v, A::Height, 10),
                                             pin(v, A::Left, window, A::Left), pin(v, A::Top, window, A::Top)});
    struct Step {
        std::function<void()> change;
        double width;
    };
    // Trace of the steps: 300 (750 wins), 200 (high off), 100 (medium off), 200 (medium back), 100
    // (low raised to 900 beats 500), 120 (its constant changes), 120 (high's 750 still loses to
    // 900), 300 (low dropped to 1).
    const Step steps[] = {
        {[] {}, 300},
        {[&] { high->setActive(false); }, 200},
        {[&] { medium->setActive(false); }, 100},
        {[&] { medium->setActive(true); }, 200},
        {[&] { low->setPriority(900); }, 100},
        {[&] { low->setConstant(120); }, 120},
        {[&] { high->setActive(true); }, 120},
        {[&] { low->setPriority(1); }, 300},
    };
    // The step index labels failures, since the steps have no names.
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        s.change();
        // Only layoutIfNeeded runs here, so each change of priority, constant or active state must
        // itself mark the layout as needed.
        window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(v->frame().width(), s.width);
    }
}

// Three slots are chained edge to edge from the window's leading edge to its trailing edge, and
// slots 1 and 2 are held equal in width to slot 0.
TEST_F(LayoutTest, EqualWidthSlotsStayEqualAtAnyWidth) {
    std::vector<std::shared_ptr<SizedView>> slots;
    for (int i = 0; i < 3; ++i) slots.push_back(addSized());
    std::vector<NSLayoutConstraintPtr> cs;
    for (int i = 0; i < 3; ++i) {
        cs.push_back(slots[i]->topAnchor().constraintEqualToAnchor(window->topAnchor()));
        cs.push_back(slots[i]->heightAnchor().constraintEqualToConstant(40));
        cs.push_back(i == 0 ? slots[i]->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor())
                            : slots[i]->leadingAnchor().constraintEqualToAnchor(slots[i - 1]->trailingAnchor()));
        if (i > 0) cs.push_back(slots[i]->widthAnchor().constraintEqualToAnchor(slots[0]->widthAnchor()));
    }
    cs.push_back(slots[2]->trailingAnchor().constraintEqualToAnchor(window->trailingAnchor()));
    NSLayoutConstraint::activateConstraints(cs);
    // One device pixel, in points. Widths that do not divide evenly are snapped to the pixel grid,
    // so the slots may differ by up to a pixel, plus 1e-9 for floating-point error.
    const double pixel = 1 / screenScale();
    // 301 and 100.5 are included because they do not split into three equal whole-point widths.
    for (double width : {300.0, 301.0, 320.0, 375.0, 568.0, 1024.0, 100.5}) {
        SCOPED_TRACE(width);
        resizeWindow(width, 480);
        window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(slots[0]->frame().minX(), 0);
        // The last slot must still reach exactly the window width after snapping, so rounding
        // leftovers are absorbed inside the row.
        EXPECT_DOUBLE_EQ(slots[2]->frame().maxX(), width);
        for (int i = 1; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(slots[i]->frame().minX(), slots[i - 1]->frame().maxX());
            EXPECT_NEAR(slots[i]->frame().width(), slots[0]->frame().width(), pixel + 1e-9);
        }
        // On the pixel grid.
        for (auto& s : slots) {
            // Each slot's left edge, scaled to pixels, must be a whole number.
            const double px = s->frame().minX() * screenScale();
            EXPECT_DOUBLE_EQ(px, std::round(px));
        }
    }
}

TEST_F(LayoutTest, RequiredConflictIsLoggedOnceWithBothConstraintsAndTheRestLaysOut) {
    auto a = addSized();
    auto b = addSized({40, 40});
    // Both wide and narrow are required widths of a, so they cannot both hold. The identifiers
    // make the log message traceable to them.
    auto wide = fixed(a, A::Width, 100);
    wide->setIdentifier("wide");
    auto narrow = fixed(a, A::Width, 50);
    narrow->setIdentifier("narrow");
    // narrow comes last in the batch, and it is the one left out: the frame expected below uses
    // wide's 100.
    NSLayoutConstraint::activateConstraints({wide, fixed(a, A::Height, 10), pin(a, A::Left, window, A::Left, 5),
                                             pin(a, A::Top, window, A::Top, 5), pin(b, A::Left, a, A::Right, 10),
                                             pin(b, A::Top, a, A::Bottom, 10), narrow});
    layout();
    // A second pass must not log the same conflict again.
    layout();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("'narrow'"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("'wide'"), std::string::npos) << logged[0];
    // The left-out constraint stays active; it is only not applied.
    EXPECT_TRUE(narrow->isActive());
    EXPECT_TRUE(framesEqual(a->frame(), {5, 5, 100, 10}));
    // b's frame follows from a: x = 5 + 100 + 10 = 115 and y = 5 + 10 + 10 = 25.
    EXPECT_TRUE(framesEqual(b->frame(), {115, 25, 40, 40}));
    EXPECT_NE(AutoLayout::describeConstraints(*a).find("'narrow'"), std::string::npos);
    // Once the other one goes, the left-out constraint takes effect.
    wide->setActive(false);
    // The new constant of 60 makes the width check tell the revived constraint apart from its old
    // value of 50.
    narrow->setConstant(60);
    window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(a->frame().width(), 60);
}

// A scene of four views with a pool of constraints; random sequences of
// deactivations, reactivations and constant changes must end in the frames
// a fresh tree with the final set gets.
TEST_F(LayoutTest, RemovingAndReaddingConstraintsMatchesAFreshSolve) {
    // One entry of the constraint pool: item index a, its attribute, the second item b, its
    // attribute, the constant, the priority and the relation.
    struct Spec {
        int a;
        A attrA;
        int b;  // -1: the window, -2: a constant
        A attrB;
        double constant;
        float priority;
        Rel rel;
    };
    // Seventeen constraints over four views mix required, optional and inequality relations, so
    // toggling one can leave views under-constrained, in conflict, or decided by priority.
    const std::vector<Spec> pool = {
        {0, A::Leading, -1, A::Leading, 10, 1000, Rel::Equal},
        {0, A::Top, -1, A::Top, 20, 1000, Rel::Equal},
        {0, A::Width, -2, A::NotAnAttribute, 80, 1000, Rel::Equal},
        {0, A::Height, -2, A::NotAnAttribute, 30, 1000, Rel::Equal},
        {1, A::Leading, 0, A::Trailing, 8, 1000, Rel::Equal},
        {1, A::CenterY, 0, A::CenterY, 0, 1000, Rel::Equal},
        {1, A::Trailing, -1, A::Trailing, -10, 1000, Rel::Equal},
        {1, A::Height, 0, A::Height, 0, 500, Rel::Equal},
        {2, A::Top, 0, A::Bottom, 12, 1000, Rel::Equal},
        {2, A::Leading, 0, A::Leading, 0, 1000, Rel::Equal},
        {2, A::Trailing, 1, A::Trailing, 0, 750, Rel::Equal},
        {2, A::Width, -2, A::NotAnAttribute, 90, 250, Rel::GreaterThanOrEqual},
        {3, A::Top, 2, A::Bottom, 4, 1000, Rel::GreaterThanOrEqual},
        {3, A::Top, -1, A::Top, 0, 300, Rel::Equal},
        {3, A::CenterX, -1, A::CenterX, 0, 1000, Rel::Equal},
        {3, A::Width, 2, A::Width, 0, 600, Rel::Equal},
        {3, A::Bottom, -1, A::Bottom, -30, 1000, Rel::LessThanOrEqual},
    };
    // Builds a 320 × 480 window with four views of intrinsic width 40, 50, 60 and 70, plus every
    // pool constraint with the constants given, all inactive. The random run and the fresh
    // comparison share this builder.
    auto build = [&](std::vector<std::shared_ptr<SizedView>>& views, std::shared_ptr<UIWindow>& root,
                     const std::vector<double>& constants) {
        root = UIView::make<UIWindow>(CGRect{0, 0, 320, 480});
        views.clear();
        for (int i = 0; i < 4; ++i) {
            views.push_back(UIView::make<SizedView>(CGSize{40.0 + i * 10, 20}));
            root->addSubview(views.back());
        }
        std::vector<NSLayoutConstraintPtr> made;
        for (size_t i = 0; i < pool.size(); ++i) {
            const Spec& s = pool[i];
            // b picks the window (−1), one of the views (≥ 0), or an empty item when the constant
            // alone is the right-hand side (−2).
            NSLayoutItem other = s.b == -1 ? NSLayoutItem(root) : s.b >= 0 ? NSLayoutItem(views[s.b]) : NSLayoutItem();
            auto c = NSLayoutConstraint::constraintWithItem(views[s.a], s.attrA, s.rel, other, s.attrB, 1, constants[i]);
            c->setPriority(s.priority);
            made.push_back(c);
        }
        return made;
    };
    // A fixed seed makes every run replay the same sequence of changes.
    std::mt19937 rng(7);
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        // Constants restart from the pool's values each round, and each change is recorded here so
        // the fresh build can use the same numbers.
        std::vector<double> constants;
        for (const Spec& s : pool) constants.push_back(s.constant);
        std::vector<std::shared_ptr<SizedView>> views;
        std::shared_ptr<UIWindow> root;
        auto made = build(views, root, constants);
        std::vector<bool> active(pool.size(), true);
        NSLayoutConstraint::activateConstraints(made);
        root->layoutIfNeeded();
        for (int step = 0; step < 30; ++step) {
            // About one step in three moves a constant by −5 to +5 around its pool value; the
            // other steps toggle whether the constraint is active.
            size_t i = std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng);
            if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
                constants[i] = pool[i].constant + std::uniform_int_distribution<int>(-5, 5)(rng);
                made[i]->setConstant(constants[i]);
            } else {
                active[i] = !active[i];
                made[i]->setActive(active[i]);
            }
            // A pass only on steps 0, 7, 14, 21 and 28 lets several changes pile up between
            // passes, so the engine must handle batches as well as single edits.
            if (step % 7 == 0) root->layoutIfNeeded();
        }
        root->layoutIfNeeded();
        std::vector<std::shared_ptr<SizedView>> freshViews;
        std::shared_ptr<UIWindow> freshRoot;
        auto fresh = build(freshViews, freshRoot, constants);
        // Only the constraints still active at the end are switched on in the fresh tree, which
        // gives the result a single solve of the final set produces.
        for (size_t i = 0; i < pool.size(); ++i)
            if (active[i]) fresh[i]->setActive(true);
        freshRoot->layoutIfNeeded();
        for (int v = 0; v < 4; ++v) {
            // A view the final set leaves ambiguous may land anywhere, so it is skipped rather
            // than compared.
            if (views[v]->hasAmbiguousLayout()) continue;  // no single answer to compare
            // On a mismatch, the message lists the active constraints' descriptions to make the
            // case reproducible.
            EXPECT_TRUE(framesEqual(views[v]->frame(), freshViews[v]->frame())) << "view " << v << [&] {
                std::string out;
                for (size_t i = 0; i < pool.size(); ++i)
                    if (active[i]) out += "\n" + made[i]->description();
                return out;
            }();
        }
    }
}

TEST_F(LayoutTest, SafeAreaAndMarginGuidesFollowARotation) {
    auto content = addSized();
    auto inner = addSized();
    // The window's margins (8 top and bottom, 16 left and right) sit inside the safe area: inner's
    // expected origins are the safe insets plus these margins.
    window->setLayoutMargins({8, 16, 8, 16});
    NSLayoutConstraint::activateConstraints({
        content->leadingAnchor().constraintEqualToAnchor(window->safeAreaLayoutGuide().leadingAnchor()),
        content->trailingAnchor().constraintEqualToAnchor(window->safeAreaLayoutGuide().trailingAnchor()),
        content->topAnchor().constraintEqualToAnchor(window->safeAreaLayoutGuide().topAnchor()),
        content->bottomAnchor().constraintEqualToAnchor(window->safeAreaLayoutGuide().bottomAnchor()),
        inner->leadingAnchor().constraintEqualToAnchor(window->layoutMarginsGuide().leadingAnchor()),
        inner->trailingAnchor().constraintEqualToAnchor(window->layoutMarginsGuide().trailingAnchor()),
        inner->topAnchor().constraintEqualToAnchor(window->layoutMarginsGuide().topAnchor()),
        inner->heightAnchor().constraintEqualToConstant(10),
    });
    struct Orientation {
        CGSize size;
        UIEdgeInsets safe;
        CGRect content, inner;
    };
    // Landscape worked through: content is 812 − 44 − 44 = 724 wide and 375 − 21 = 354 tall; inner
    // starts at 44 + 16 = 60 with width 724 − 32 = 692, and top 0 + 8 = 8. The third row goes back
    // to portrait, to check nothing from landscape is kept.
    const Orientation orientations[] = {
        {{375, 812}, {44, 0, 34, 0}, {0, 44, 375, 734}, {16, 52, 343, 10}},
        {{812, 375}, {0, 44, 21, 44}, {44, 0, 724, 354}, {60, 8, 692, 10}},
        {{375, 812}, {44, 0, 34, 0}, {0, 44, 375, 734}, {16, 52, 343, 10}},
    };
    for (const Orientation& o : orientations) {
        SCOPED_TRACE(o.size.width);
        // The window size and the screen insets change together before the pass, as they do in a
        // rotation.
        resizeWindow(o.size.width, o.size.height);
        window->setScreenSafeAreaInsets(o.safe);
        window->layoutIfNeeded();
        EXPECT_TRUE(framesEqual(content->frame(), o.content));
        EXPECT_TRUE(framesEqual(inner->frame(), o.inner));
        // The safe-area guide's own frame must match the view pinned to all four of its edges.
        EXPECT_TRUE(framesEqual(window->safeAreaLayoutGuide().layoutFrame(), o.content));
    }
}

// A container that keeps its frame and resizes by its autoresizing mask; its
// constraint-placed child follows each new frame.
TEST_F(LayoutTest, ConstraintsFollowFramesThatAutoresizingMasksChange) {
    // Created with a frame and never given translatesAutoresizingMask = false, so the container
    // keeps its frame and moves only by its autoresizing mask.
    auto container = UIView::make<UIView>(CGRect{10, 20, 300, 100});
    container->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    window->addSubview(container);
    // The child has no intrinsic width, so its width comes only from its leading and trailing
    // insets inside the container.
    auto child = addSized({UIViewNoIntrinsicMetric, 30}, container.get());
    NSLayoutConstraint::activateConstraints({
        child->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor(), 5),
        child->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor(), -5),
        child->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor()),
    });
    layout();
    // The child's bottom meets the container's: y = 100 − 30 = 70, and width = 300 − 10 = 290.
    EXPECT_TRUE(framesEqual(child->frame(), {5, 70, 290, 30}));
    resizeWindow(420, 600);
    window->layoutIfNeeded();
    // The growth of 100 in width and 120 in y matches a window going from 320 × 480 to 420 × 600:
    // the flexible width takes the first and the flexible top margin takes the second.
    EXPECT_TRUE(framesEqual(container->frame(), {10, 140, 400, 100}));
    EXPECT_TRUE(framesEqual(child->frame(), {5, 70, 390, 30}));
    // A frame set by hand is followed as well.
    container->setFrame({0, 0, 200, 50});
    window->layoutIfNeeded();
    // For the new 200 × 50 frame: width 200 − 10 = 190 and y 50 − 30 = 20.
    EXPECT_TRUE(framesEqual(child->frame(), {5, 20, 190, 30}));
}

TEST_F(LayoutTest, FittingSizeOfACellWithAWrappingLabelAtAFixedWidth) {
    auto cell = UIView::make<UIView>(CGRect{0, 0, 320, 44});
    auto label = UIView::make<UILabel>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Zero lines lets the label wrap, so its height depends on the width it is given.
    label->setNumberOfLines(0);
    label->setText("one two three four five six seven eight nine ten eleven twelve thirteen fourteen");
    cell->addSubview(label);
    NSLayoutConstraint::activateConstraints({
        label->leadingAnchor().constraintEqualToAnchor(cell->leadingAnchor(), 10),
        label->trailingAnchor().constraintEqualToAnchor(cell->trailingAnchor(), -10),
        label->topAnchor().constraintEqualToAnchor(cell->topAnchor(), 6),
        label->bottomAnchor().constraintEqualToAnchor(cell->bottomAnchor(), -6),
    });
    const CGSize oneLine = label->sizeThatFits({0, 0});
    // A horizontal priority of 1000 holds the width at the target, and a vertical priority of 50
    // lets the height follow the content.
    const CGSize wide = cell->systemLayoutSizeFittingSize({1000, 0}, 1000, 50);
    const CGSize narrow = cell->systemLayoutSizeFittingSize({200, 0}, 1000, 50);
    EXPECT_DOUBLE_EQ(wide.width, 1000);
    // The label is inset 6 points above and 6 below, so the cell is the text height plus 12.
    EXPECT_DOUBLE_EQ(wide.height, oneLine.height + 12);
    EXPECT_DOUBLE_EQ(narrow.width, 200);
    // At a cell width of 200 the label gets 200 − 20 = 180, and the cell height is the wrapped
    // text measured at that width plus 12.
    EXPECT_DOUBLE_EQ(narrow.height, label->sizeThatFits({180, 0}).height + 12);
    EXPECT_GT(narrow.height, wide.height * 2);
    // Compressed: the text on one line plus the insets.
    const CGSize compressed = cell->systemLayoutSizeFittingSize(UILayoutFittingCompressedSize);
    // With nothing forcing a width, the label keeps its one-line width, and the cell adds the
    // 10-point insets on both sides.
    EXPECT_DOUBLE_EQ(compressed.width, oneLine.width + 20);
    // Measuring left the cell's own frame alone.
    EXPECT_TRUE(framesEqual(cell->frame(), {0, 0, 320, 44}));
}

// Counts how often the engine measures it.
class CountingLabel : public UILabel {
public:
    // mutable because sizeThatFits is const; the count is reset and read by the test.
    mutable int measured = 0;
    CGSize sizeThatFits(CGSize size) const override {
        ++measured;
        return UILabel::sizeThatFits(size);
    }
};

class CountingView : public SizedView {
public:
    using SizedView::SizedView;
    // Counts calls to intrinsicContentSize, which is const, so the counter is mutable.
    mutable int asked = 0;
    CGSize intrinsicContentSize() const override {
        ++asked;
        return SizedView::intrinsicContentSize();
    }
};

// A pass reads again only what changed: the views that depend on a changed
// one move, and a subtree nothing touched is not measured again.
TEST_F(LayoutTest, APassLaysOutWhatChangedAndLeavesTheRestAlone) {
    // Both columns are given frames, so each keeps its own box, and a change inside one column has
    // no constraint linking it to the other.
    auto left = UIView::make<UIView>(CGRect{0, 0, 160, 200});
    auto right = UIView::make<UIView>(CGRect{160, 0, 160, 200});
    window->addSubview(left);
    window->addSubview(right);
    auto grow = addSized({40, 20}, left.get());
    auto after = addSized({30, 20}, left.get());
    auto label = UIView::make<CountingLabel>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setNumberOfLines(0);
    label->setText("a paragraph that wraps onto a few lines in a column this narrow");
    right->addSubview(label);
    auto still = UIView::make<CountingView>(CGSize{20, 20});
    right->addSubview(still);
    NSLayoutConstraint::activateConstraints({
        grow->leadingAnchor().constraintEqualToAnchor(left->leadingAnchor(), 4),
        grow->topAnchor().constraintEqualToAnchor(left->topAnchor(), 4),
        after->leadingAnchor().constraintEqualToAnchor(grow->trailingAnchor(), 8),
        after->centerYAnchor().constraintEqualToAnchor(grow->centerYAnchor()),
        label->leadingAnchor().constraintEqualToAnchor(right->leadingAnchor(), 10),
        label->trailingAnchor().constraintEqualToAnchor(right->trailingAnchor(), -10),
        label->topAnchor().constraintEqualToAnchor(right->topAnchor(), 10),
        still->topAnchor().constraintEqualToAnchor(label->bottomAnchor(), 4),
        still->leadingAnchor().constraintEqualToAnchor(label->leadingAnchor()),
    });
    layout();
    const CGRect labelFrame = label->frame(), stillFrame = still->frame();
    // Guards the later checks: the label must already wrap to more than one line, or a change of
    // width could not change its height.
    ASSERT_GT(labelFrame.height(), label->sizeThatFits({0, 0}).height * 1.5);

    // A changed intrinsic size: its sibling follows, the other column is
    // neither measured nor moved.
    label->measured = 0;
    still->asked = 0;
    grow->setSize({70, 30});
    window->layoutIfNeeded();
    // After grow's new size of 70 × 30: x = 4 + 70 + 8 = 82, and the shared centre y is 4 + 15 =
    // 19, so the 20-tall view's y is 9.
    EXPECT_TRUE(framesEqual(after->frame(), {82, 9, 30, 20}));
    EXPECT_EQ(label->measured, 0);
    EXPECT_EQ(still->asked, 0);
    EXPECT_TRUE(framesEqual(label->frame(), labelFrame));
    EXPECT_TRUE(framesEqual(still->frame(), stillFrame));

    // A kept frame that changes: the label is measured at its new width and
    // what hangs below it follows.
    right->setFrame({160, 0, 100, 200});
    window->layoutIfNeeded();
    EXPECT_GT(label->measured, 0);
    EXPECT_DOUBLE_EQ(label->frame().width(), 80);
    EXPECT_GT(label->frame().height(), labelFrame.height());
    // still hangs 4 points below the label, so the taller label pushes it down.
    EXPECT_DOUBLE_EQ(still->frame().minY(), label->frame().maxY() + 4);

    // A constraint-placed view moved by hand goes back where its constraints
    // say at the next pass.
    after->setFrame({0, 150, 10, 10});
    layout();
    EXPECT_TRUE(framesEqual(after->frame(), {82, 9, 30, 20}));

    // A view that stops keeping its frame lets go of it: the width its
    // constraint asks for, which the frame contradicted, now holds.
    auto box = UIView::make<UIView>(CGRect{0, 100, 50, 50});
    left->addSubview(box);
    NSLayoutConstraint::activateConstraints({
        box->widthAnchor().constraintEqualToConstant(90),
        box->leadingAnchor().constraintEqualToAnchor(left->leadingAnchor()),
        box->topAnchor().constraintEqualToAnchor(left->topAnchor(), 100),
        box->heightAnchor().constraintEqualToConstant(50),
    });
    layout();
    EXPECT_DOUBLE_EQ(box->frame().width(), 50);
    // Once box no longer keeps its frame, the 90-point constraint holds and the frame becomes 90
    // wide.
    box->setTranslatesAutoresizingMaskIntoConstraints(false);
    layout();
    EXPECT_TRUE(framesEqual(box->frame(), {0, 100, 90, 50}));
}

// Two trees (two windows, or two hosts of a test) share the solver: a
// change in one costs the other nothing, and each still follows its own.
TEST_F(LayoutTest, AChangeInOneTreeLeavesAnotherTreesFramesAlone) {
    // A second window forms a tree of its own, with no constraints shared with the fixture's
    // window.
    auto other = UIView::make<UIWindow>(CGRect{0, 0, 200, 100});
    auto mine = addSized({40, 20});
    auto theirs = addSized({30, 20}, other.get());
    auto width = theirs->widthAnchor().constraintEqualToConstant(30);
    NSLayoutConstraint::activateConstraints({
        mine->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor(), 10),
        mine->topAnchor().constraintEqualToAnchor(window->topAnchor(), 10),
        theirs->leadingAnchor().constraintEqualToAnchor(other->leadingAnchor(), 5),
        theirs->topAnchor().constraintEqualToAnchor(other->topAnchor(), 5),
        width,
    });
    layout();
    // A full pass on the other tree first means the counter below starts with both trees settled.
    other->setNeedsLayout();
    other->layoutIfNeeded();

    // treesApplied counts how often a tree's frames are applied, so the checks below can see which
    // tree a pass touched.
    const std::uint64_t before = AutoLayout::treesApplied();
    width->setConstant(60);
    // A pass on the fixture's window must not apply frames for the other tree's change.
    layout();
    EXPECT_EQ(AutoLayout::treesApplied(), before) << "the window's frames were applied again for the other tree's change";
    other->layoutIfNeeded();
    // Only the other tree's own pass applies its change, once.
    EXPECT_EQ(AutoLayout::treesApplied(), before + 1);
    EXPECT_TRUE(framesEqual(theirs->frame(), {5, 5, 60, 20}));

    // A view of the other tree moved by hand goes back; the window stays.
    theirs->setFrame({0, 50, 10, 10});
    // Moving a view of the other tree by hand must not make the window apply its frames again.
    layout();
    EXPECT_EQ(AutoLayout::treesApplied(), before + 1);
    other->setNeedsLayout();
    other->layoutIfNeeded();
    EXPECT_TRUE(framesEqual(theirs->frame(), {5, 5, 60, 20}));
    EXPECT_TRUE(framesEqual(mine->frame(), {10, 10, 40, 20}));
}

// Installs its child's constraints on the first updateConstraints call and, on every later call,
// refreshes only the width constant from wantedWidth. updates counts the calls.
class InstallingView : public UIView {
public:
    int updates = 0;
    std::shared_ptr<SizedView> child = UIView::make<SizedView>(CGSize{10, 10});
    NSLayoutConstraintPtr width;
    double wantedWidth = 50;
    InstallingView() { addSubview(child); }
    void updateConstraints() override {
        ++updates;
        // The first call creates and activates the constraints; later calls reuse the same width
        // constraint instead of adding duplicates.
        if (!width) {
            width = child->widthAnchor().constraintEqualToConstant(wantedWidth);
            NSLayoutConstraint::activateConstraints(
                {width, child->leadingAnchor().constraintEqualToAnchor(leadingAnchor()),
                 child->topAnchor().constraintEqualToAnchor(topAnchor())});
        }
        width->setConstant(wantedWidth);
        // The base implementation is called last, after this view's constraints are up to date.
        UIView::updateConstraints();
    }
};

TEST_F(LayoutTest, UpdateConstraintsRunsBeforeLayoutOnlyWhenAskedFor) {
    auto view = UIView::make<InstallingView>();
    view->setFrame({0, 0, 200, 100});
    window->addSubview(view);
    window->layoutIfNeeded();
    // The first pass runs updateConstraints once, since a new view needs its constraints.
    EXPECT_EQ(view->updates, 1);
    EXPECT_DOUBLE_EQ(view->child->frame().width(), 50);
    window->layoutIfNeeded();
    // A second pass with nothing marked must not call it again.
    EXPECT_EQ(view->updates, 1);
    view->wantedWidth = 70;
    // Changing wantedWidth alone does nothing; setNeedsUpdateConstraints is what gets the next
    // pass to call updateConstraints.
    view->setNeedsUpdateConstraints();
    window->layoutIfNeeded();
    EXPECT_EQ(view->updates, 2);
    EXPECT_DOUBLE_EQ(view->child->frame().width(), 70);
}

TEST_F(LayoutTest, RemovingAViewDropsTheConstraintsThatLeaveItsTree) {
    auto box = addSized();
    auto inner = addSized({20, 20}, box.get());
    auto outer = addSized({30, 30});
    auto insideBox = inner->leadingAnchor().constraintEqualToAnchor(box->leadingAnchor(), 4);
    auto crossing = outer->leadingAnchor().constraintEqualToAnchor(inner->trailingAnchor());
    NSLayoutConstraint::activateConstraints({insideBox, crossing});
    // crossing ties outer to inner, whose nearest common ancestor is the window, so it is held
    // there. insideBox ties inner to its parent box and is held on box.
    EXPECT_EQ(window->constraints().size(), 1u);
    EXPECT_EQ(box->constraints().size(), 1u);
    box->removeFromSuperview();
    // Removing box breaks crossing's path to outer, so crossing is switched off, while insideBox
    // moves with box's subtree and stays active.
    EXPECT_FALSE(crossing->isActive());
    EXPECT_TRUE(insideBox->isActive());
    EXPECT_TRUE(window->constraints().empty());
    // Items without a common ancestor cannot be related.
    EXPECT_FALSE((crossing->setActive(true), crossing->isActive()));
    EXPECT_FALSE(logged.empty());
}

TEST_F(LayoutTest, AmbiguityAndBaselines) {
    auto floating = addSized({50, 20});
    floating->topAnchor().constraintEqualToAnchor(window->topAnchor())->setActive(true);
    // Only the top is pinned, so x is free and the layout is ambiguous.
    EXPECT_TRUE(floating->hasAmbiguousLayout());
    floating->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor())->setActive(true);
    // With the leading edge pinned too, position comes from the constraints and size from the
    // intrinsic 50 × 20.
    EXPECT_FALSE(floating->hasAmbiguousLayout());

    auto label = UIView::make<UILabel>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText("Baseline");
    window->addSubview(label);
    auto mark = addSized({10, 2});
    NSLayoutConstraint::activateConstraints({
        label->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor()),
        label->topAnchor().constraintEqualToAnchor(window->topAnchor(), 100),
        mark->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor()),
        mark->bottomAnchor().constraintEqualToAnchor(label->firstBaselineAnchor()),
    });
    layout();
    // The label's top is at 100, so the baseline is at 100 plus the offset from the top; half a
    // point is allowed for snapping.
    EXPECT_NEAR(mark->frame().maxY(), 100 + label->firstBaselineOffsetFromTop(), 0.5);
    EXPECT_GT(label->firstBaselineOffsetFromTop(), 0);
    EXPECT_LT(label->firstBaselineOffsetFromTop(), label->frame().height());
}

}  // namespace
}  // namespace layouttest
