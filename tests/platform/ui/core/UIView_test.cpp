/*
 * Tests plain view behaviour: hit testing, coordinate conversion through scrolled and scaled
 * parents, subview ordering and move notifications, tint inheritance, autoresizing, layout passes,
 * safe area insets and tag search. Tree builds a fresh three-level hierarchy for each case, so
 * changes made by one case do not carry into the next. Recorder logs which overridable hooks the
 * view machinery calls, in order. FakeWindow returns itself from asWindow, so views under it
 * report it as their window without a real window object. Each test sets up its own views and
 * checks results through public accessors only.
 */
#include "ui/core/UIView.h"

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

namespace {

using namespace ui;

// A parent at (10,20) 200x200 with a child at (50,50) 100x100.
struct Tree {
    // Root fills the 320x480 screen; the child's origin lands at root (10 + 50, 20 + 50) = (60,
    // 70).
    UIViewPtr root = UIView::make(CGRect{0, 0, 320, 480});
    UIViewPtr parent = UIView::make(CGRect{10, 20, 200, 200});
    UIViewPtr child = UIView::make(CGRect{50, 50, 100, 100});
    Tree() {
        root->addSubview(parent);
        parent->addSubview(child);
    }
};

// Each case builds its own Tree, applies one change, and names the view hit at a point given in
// root space.
TEST(UIViewHitTest, FindsTheTopmostViewThatTakesThePoint) {
    struct Case {
        const char* name;
        std::function<void(Tree&)> change;
        CGPoint point;  // in root space
        const char* expected;  // "root", "parent", "child", "sibling", "none"
    };
    const std::vector<Case> cases = {
        {"plain child", [](Tree&) {}, {70, 80}, "child"},
        {"parent outside child", [](Tree&) {}, {15, 25}, "parent"},
        {"hidden child", [](Tree& t) { t.child->setHidden(true); }, {70, 80}, "parent"},
        {"alpha 0 child", [](Tree& t) { t.child->setAlpha(0); }, {70, 80}, "parent"},
        {"alpha just visible", [](Tree& t) { t.child->setAlpha(0.02); }, {70, 80}, "child"},
        {"interaction off child", [](Tree& t) { t.child->setUserInteractionEnabled(false); }, {70, 80}, "parent"},
        {"interaction off parent hides child too",
         [](Tree& t) { t.parent->setUserInteractionEnabled(false); }, {70, 80}, "root"},
        // A child sticking out of its parent is not hit outside the parent,
        // clipped or not (as the platform does).
        {"child outside parent", [](Tree& t) { t.child->setFrame({150, 150, 100, 100}); }, {215, 215}, "root"},
        {"clipped parent", [](Tree& t) {
             // Child moved to 150..250 in the parent. Root (165, 175) is parent (155, 155), which
             // lies inside both the 0..200 parent and the child.
             t.child->setFrame({150, 150, 100, 100});
             t.parent->setClipsToBounds(true);
         }, {165, 175}, "child"},
        // Scaled 2x about its centre (100,100 in parent): covers 0..200.
        {"scaled child", [](Tree& t) { t.child->setTransform(CGAffineTransform::makeScale(2, 2)); }, {15, 25}, "child"},
        {"translated child", [](Tree& t) { t.child->setTransform(CGAffineTransform::makeTranslation(100, 0)); },
         {70, 80}, "parent"},
        {"overlapping sibling above wins",
         [](Tree& t) {
             auto sibling = UIView::make(CGRect{40, 40, 100, 100});
             // Tag 7 is how the result mapping recognises the sibling. Added last, it sits above
             // the child.
             sibling->setTag(7);
             t.parent->addSubview(sibling);
         },
         {70, 80}, "sibling"},
        {"sibling sent back loses",
         [](Tree& t) {
             auto sibling = UIView::make(CGRect{40, 40, 100, 100});
             sibling->setTag(7);
             // Placed below the child, so the child wins where they overlap.
             t.parent->insertSubviewBelow(sibling, t.child.get());
         },
         {70, 80}, "child"},
        {"outside everything", [](Tree&) {}, {400, 400}, "none"},
    };
    for (const auto& c : cases) {
        Tree t;
        c.change(t);
        UIView* hit = t.root->hitTest(c.point, nullptr);
        // Turns the hit pointer into a name by identity, and into "sibling" by tag, so failures
        // print readably.
        std::string got = !hit ? "none"
                          : hit == t.root.get() ? "root"
                          : hit == t.parent.get() ? "parent"
                          : hit == t.child.get() ? "child"
                          : hit->tag() == 7 ? "sibling" : "other";
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(UIViewCoordinates, ConvertThroughScaledAndScrolledParents) {
    Tree t;
    // Without changes: child (0,0) is at root (60,70).
    EXPECT_EQ(t.child->convertPointToView({0, 0}, t.root.get()), (CGPoint{60, 70}));
    EXPECT_EQ(t.child->convertPointToView({0, 0}, nullptr), (CGPoint{60, 70}));
    // Scrolling the parent moves its content up.
    t.parent->setBounds({0, 30, 200, 200});
    EXPECT_EQ(t.child->convertPointToView({0, 0}, t.root.get()), (CGPoint{60, 40}));
    EXPECT_EQ(t.child->convertPointFromView({60, 40}, t.root.get()), (CGPoint{0, 0}));
    // Scaling the parent 2x about its centre (110,120 in root).
    t.parent->setTransform(CGAffineTransform::makeScale(2, 2));
    const CGPoint p = t.child->convertPointToView({10, 10}, t.root.get());
    // child (10,10) = parent (60,30) -> offset from parent centre (-40,-70) -> x2 -> root (30,-20).
    EXPECT_DOUBLE_EQ(p.x, 30);
    EXPECT_DOUBLE_EQ(p.y, -20);
    // Converting back from root undoes the scale and scroll exactly.
    EXPECT_EQ(t.child->convertPointFromView(p, t.root.get()), (CGPoint{10, 10}));
    const CGRect r = t.child->convertRectToView({0, 0, 10, 10}, t.root.get());
    // A 10-wide rect under a 2x scale comes out 20 wide.
    EXPECT_DOUBLE_EQ(r.size.width, 20);
    // Between siblings' subtrees, both ways agree.
    auto other = UIView::make(CGRect{5, 5, 10, 10});
    t.root->addSubview(other);
    const CGPoint q = t.child->convertPointToView({3, 4}, other.get());
    // A point sent from child to an unrelated subtree and back returns to (3, 4).
    EXPECT_EQ(other->convertPointToView(q, t.child.get()), (CGPoint{3, 4}));
}

// Appends one string per hook call, so tests can check both which hooks fire and how often.
class Recorder : public UIView {
public:
    std::vector<std::string> events;
    void didMoveToSuperview() override { events.push_back(superview() ? "superview" : "no superview"); }
    void didMoveToWindow() override { events.push_back("window"); }
    void layoutSubviews() override { events.push_back("layout"); }
    void tintColorDidChange() override { events.push_back("tint"); }
};

class FakeWindow : public UIView {
public:
    using UIView::UIView;
    UIWindow* asWindow() override { return reinterpret_cast<UIWindow*>(this); }
};

TEST(UIViewHierarchy, OrdersSubviewsAndReportsMoves) {
    auto root = UIView::make();
    auto a = UIView::make(), b = UIView::make(), c = UIView::make();
    root->addSubview(a);
    root->addSubview(b);
    // Index 0 puts c in front of the list, which is the bottom of the drawing order.
    root->insertSubviewAtIndex(c, 0);
    EXPECT_EQ(root->subviews(), (std::vector<UIViewPtr>{c, a, b}));
    root->bringSubviewToFront(c.get());
    EXPECT_EQ(root->subviews(), (std::vector<UIViewPtr>{a, b, c}));
    // Moving a, already a subview, above b reorders [a, b, c] into [b, a, c].
    root->insertSubviewAbove(a, b.get());
    EXPECT_EQ(root->subviews(), (std::vector<UIViewPtr>{b, a, c}));
    root->addSubview(root);  // a view cannot hold itself
    a->addSubview(root);     // nor an ancestor
    // Both refused adds leave root without a superview.
    EXPECT_EQ(root->superview(), nullptr);

    // The superview held the only reference: removal keeps the view alive
    // through the call.
    std::weak_ptr<UIView> weakA = a;
    a.reset();
    // After reset the list is [b, a, c], so index 1 is a; the superview held its last owner.
    root->subviews()[1]->removeFromSuperview();
    EXPECT_TRUE(weakA.expired());

    auto window = UIView::make<FakeWindow>();
    auto rec = UIView::make<Recorder>();
    auto holder = UIView::make();
    holder->addSubview(rec);
    EXPECT_EQ(rec->window(), nullptr);
    window->addSubview(holder);
    // rec gains a window when its ancestor holder is added, though rec's own superview did not
    // change.
    EXPECT_EQ(rec->window(), window->asWindow());
    // Reordering among siblings is no move.
    auto sibling = UIView::make();
    holder->addSubview(sibling);
    holder->insertSubviewAbove(rec, sibling.get());
    holder->insertSubviewBelow(rec, sibling.get());
    // sibling appended gives [rec, sibling]; above gives [sibling, rec]; below restores [rec,
    // sibling].
    EXPECT_EQ(holder->subviews(), (std::vector<UIViewPtr>{rec, sibling}));
    holder->removeFromSuperview();
    EXPECT_EQ(rec->window(), nullptr);
    // One superview report from joining holder, then a window report for gaining the window and
    // one for losing it; the reorders add nothing.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"superview", "window", "window"}));
}

TEST(UIViewLooks, TintIsInheritedUntilSet) {
    auto parent = UIView::make();
    auto child = UIView::make<Recorder>();
    parent->addSubview(child);
    // Clears the hooks fired by joining the parent, so only the tint changes below are counted.
    child->events.clear();
    EXPECT_TRUE(sameColor(child->tintColor(), UIColor::systemTintColor()));
    parent->setTintColor(UIColor::redColor());
    EXPECT_TRUE(sameColor(child->tintColor(), UIColor::redColor()));
    child->setTintColor(UIColor::greenColor());
    parent->setTintColor(UIColor::blueColor());
    EXPECT_TRUE(sameColor(child->tintColor(), UIColor::greenColor()));
    // Told once for the parent's change, once for its own; not for the
    // parent's second change, which it does not see.
    EXPECT_EQ(std::count(child->events.begin(), child->events.end(), "tint"), 2);
}

TEST(UIViewLayout, AutoresizingFollowsTheSuperview) {
    auto parent = UIView::make(CGRect{0, 0, 100, 100});
    auto fill = UIView::make(CGRect{10, 10, 80, 80});
    // The parent grows by 100 in width and 50 in height; flexible width and height absorb all of
    // it, so 80 + 100 = 180 and 80 + 50 = 130.
    fill->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto pinnedRight = UIView::make(CGRect{80, 0, 20, 20});
    // A flexible left margin absorbs the width growth: x 80 + 100 = 180, size unchanged.
    pinnedRight->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    auto fixed = UIView::make(CGRect{0, 0, 20, 20});
    parent->addSubview(fill);
    parent->addSubview(pinnedRight);
    parent->addSubview(fixed);
    parent->setFrame({0, 0, 200, 150});
    EXPECT_EQ(fill->frame(), (CGRect{10, 10, 180, 130}));
    EXPECT_EQ(pinnedRight->frame(), (CGRect{180, 0, 20, 20}));
    EXPECT_EQ(fixed->frame(), (CGRect{0, 0, 20, 20}));
}

TEST(UIViewLayout, LayoutRunsOncePerRequestFromTheTop) {
    auto parent = UIView::make<Recorder>();
    auto child = UIView::make<Recorder>();
    parent->addSubview(child);
    parent->layoutIfNeeded();
    parent->events.clear();
    child->events.clear();
    // Nothing was marked since the previous pass, so this call lays out nothing.
    parent->layoutIfNeeded();
    EXPECT_TRUE(parent->events.empty());
    child->setNeedsLayout();
    // Asked from the parent, the pass reaches the marked child without laying out the parent.
    parent->layoutIfNeeded();
    EXPECT_TRUE(parent->events.empty());
    EXPECT_EQ(child->events, (std::vector<std::string>{"layout"}));
    // A size change lays out again; a move does not.
    child->events.clear();
    child->setCenter({40, 40});
    child->layoutIfNeeded();
    EXPECT_TRUE(child->events.empty());
    // Changing the size, not only the position, marks the child for layout again.
    child->setFrame({0, 0, 30, 30});
    child->layoutIfNeeded();
    EXPECT_EQ(child->events, (std::vector<std::string>{"layout"}));
}

TEST(UIViewLayout, SafeAreaIsTheWindowsInsetsThatOverlapTheView) {
    class Window : public FakeWindow {
    public:
        using FakeWindow::FakeWindow;
        // Exposes the protected setter for the window's own insets.
        void setInsets(UIEdgeInsets i) { setRootSafeAreaInsets(i); }
    };
    auto window = UIView::make<Window>(CGRect{0, 0, 375, 667});
    auto top = UIView::make(CGRect{0, 0, 375, 100});
    auto middle = UIView::make(CGRect{0, 200, 375, 100});
    window->addSubview(top);
    window->addSubview(middle);
    // Insets are top 20, left 0, bottom 34, right 0. In a 667-high window the bands are y 0..20
    // and 633..667.
    window->setInsets({20, 0, 34, 0});
    // The top view (y 0..100) overlaps only the top band, so it gets top 20 only; the middle view
    // (200..300) overlaps neither band.
    EXPECT_EQ(top->safeAreaInsets(), (UIEdgeInsets{20, 0, 0, 0}));
    EXPECT_EQ(middle->safeAreaInsets(), UIEdgeInsetsZero);
}

TEST(UIViewTags, ViewWithTagSearchesDepthFirst) {
    Tree t;
    t.child->setTag(42);
    // The search from the root reaches the grandchild; an absent tag gives null.
    EXPECT_EQ(t.root->viewWithTag(42), t.child.get());
    EXPECT_EQ(t.root->viewWithTag(43), nullptr);
}

}  // namespace
