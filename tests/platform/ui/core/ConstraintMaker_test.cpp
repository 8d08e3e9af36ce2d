/*
 * Tests the constraint-maker chains against laid-out frames. Each test builds views under a window
 * and parent, turns chains into constraints with makeConstraints, updateConstraints or
 * remakeConstraints, then lays out and compares frames with framesEqual. fresh() rebuilds the
 * window, parent and child, so a loop that calls it must re-read any pointer into the old tree.
 * Messages the maker logs for chains it cannot install collect in logged, which most cases expect
 * to stay empty.
 */
#include "LayoutTestSupport.h"
#include "ui/core/ConstraintMaker.h"

namespace layouttest {
namespace {

class MakerTest : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        fresh();
    }
    void fresh() {
        // The parent is 200x100 at the origin, and every expected child frame below is in the
        // parent's coordinates.
        window = UIView::make<UIWindow>(CGRect{0, 0, 320, 480});
        parent = UIView::make<UIView>(CGRect{0, 0, 200, 100});
        window->addSubview(parent);
        child = UIView::make<SizedView>();
        parent->addSubview(child);
    }
    std::shared_ptr<UIView> parent;
    std::shared_ptr<SizedView> child;
};

TEST_F(MakerTest, ChainsPlaceAViewInItsSuperview) {
    struct Case {
        const char* name;
        ConstraintMakerBlock block;
        CGRect frame;
    };
    // This is captured by reference and is still nullptr while the table is built; each lambda
    // reads it only when it runs, after the loop has set it to the current parent.
    UIView* p = nullptr;
    // Insets read top, left, bottom, right, so {1,2,3,4} gives x 2, y 1, width 200-2-4=194 and
    // height 100-1-3=96.
    const Case cases[] = {
        {"edges with insets", [&](ConstraintMaker& m) { m.edges().equalTo(p).insets({1, 2, 3, 4}); }, {2, 1, 194, 96}},
        {"edges with one inset", [&](ConstraintMaker& m) { m.edges().equalTo(p).inset(5); }, {5, 5, 190, 90}},
        {"size and centre with offsets",
         [&](ConstraintMaker& m) {
             m.size().equalTo(CGSize{40, 20});
             // The parent centre (100,50) shifted by (10,-5) is (110,45); taking back half of
             // 40x20 gives the origin (90,35).
             m.center().equalTo(p).centerOffset({10, -5});
         },
         {90, 35, 40, 20}},
        {"multiplier and numbers from the superview",
         [&](ConstraintMaker& m) {
             // Half of the parent's 200 width is 100, and bare numbers for top and left are
             // distances within the superview.
             m.width().equalTo(p).multipliedBy(0.5);
             m.height().equalTo(30);
             m.top().equalTo(7);
             m.left().equalTo(3);
         },
         {3, 7, 100, 30}},
        {"an anchor and dividedBy",
         [&](ConstraintMaker& m) {
             // Width and height both take the parent's height of 100 divided by 4, which is 25.
             m.width().height().equalTo(p->heightAnchor()).dividedBy(4);
             m.leading().top().equalTo(0);
         },
         {0, 0, 25, 25}},
        {"inequalities beat weaker wishes",
         [&](ConstraintMaker& m) {
             // The required cap of 50 overrides the low-priority wish of 120, and the required
             // floor of 60 overrides the priority-100 wish of 10.
             m.width().lessThanOrEqualTo(50);
             m.width().equalTo(120).priorityLow();
             m.height().greaterThanOrEqualTo(60);
             m.height().equalTo(10).priority(100);
             m.left().top().equalTo(p);
         },
         {0, 0, 50, 60}},
        {"offset from a neighbour's edge",
         [&](ConstraintMaker& m) {
             // A trailing edge at 200-10=190 with width 10 puts x at 180; the bottom cap of
             // 100-4=96 stops the medium wish of 1000, so y is 96-10=86.
             m.trailing().equalTo(p->trailingAnchor()).offset(-10);
             m.bottom().lessThanOrEqualTo(p->bottomAnchor()).offset(-4);
             m.bottom().equalTo(1000).priorityMedium();
             m.size().equalTo(10);
         },
         {180, 86, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fresh() replaces parent, so p is assigned only after it.
        fresh();
        p = parent.get();
        makeConstraints(*child, c.block);
        EXPECT_FALSE(child->translatesAutoresizingMaskIntoConstraints());
        layout();
        EXPECT_TRUE(framesEqual(child->frame(), c.frame));
        // gtest streams the message only when the check fails, so front() is read only when logged
        // holds entries.
        EXPECT_TRUE(logged.empty()) << logged.front();
    }
}

// The banner row of a station list: logo, label and play button.
TEST_F(MakerTest, PrioritiesHighMediumLowArrangeABanner) {
    parent->setFrame({0, 0, 320, 60});
    auto logo = UIView::make<SizedView>();
    auto play = UIView::make<SizedView>();
    auto label = child;
    label->setSize({100, 20});
    parent->addSubview(logo);
    parent->addSubview(play);
    makeConstraints(*logo, [&](ConstraintMaker& make) {
        make.width().height().equalTo(50);
        make.leading().equalTo(parent);
        // A centerY of 30-0.5=29.5 with height 50 puts the logo's top at 4.5.
        make.centerY().equalTo(parent).offset(-0.5);
    });
    makeConstraints(*play, [&](ConstraintMaker& make) {
        make.width().equalTo(60);
        make.height().equalTo(parent);
        // A trailing edge at 320 with width 60 gives x 260.
        make.trailing().equalTo(parent);
        make.centerY().equalTo(parent);
    });
    makeConstraints(*label, [&](ConstraintMaker& make) {
        make.top().greaterThanOrEqualTo(logo->topAnchor()).priorityHigh();
        make.centerY().equalTo(parent).offset(-12).priorityMedium();
        make.top().equalTo(0).priorityLow();
        // Leading 50+8=58 and trailing at the play button's 260 give width 202; the height of 20
        // comes from the size set on the label above.
        make.leading().equalTo(logo->trailingAnchor()).offset(8);
        make.trailing().equalTo(play->leadingAnchor());
    });
    layout();
    EXPECT_TRUE(framesEqual(logo->frame(), {0, 4.5, 50, 50}));
    EXPECT_TRUE(framesEqual(play->frame(), {260, 0, 60, 60}));
    // centerY 18 (medium) would put the top at 8 ≥ 4.5 (high); low loses.
    EXPECT_TRUE(framesEqual(label->frame(), {58, 8, 202, 20}));
    // Lift the medium wish above the logo: high wins over it.
    updateConstraints(*label, [&](ConstraintMaker& make) {
        // A centerY of 30-24=6 would put the top at -4, under the high-priority floor of 4.5.
        make.centerY().equalTo(parent).offset(-24).priorityMedium();
    });
    window->layoutIfNeeded();
    EXPECT_TRUE(framesEqual(label->frame(), {58, 4.5, 202, 20}));
}

TEST_F(MakerTest, UpdateChangesConstantsInPlaceAndRemakeStartsOver) {
    makeConstraints(*child, [&](ConstraintMaker& make) {
        make.left().equalTo(parent).offset(10);
        make.top().equalTo(parent);
        make.size().equalTo(CGSize{20, 20});
    });
    layout();
    EXPECT_DOUBLE_EQ(child->frame().minX(), 10);
    // There are four constraints: left, top, and width and height from size; before[0] is the left
    // one.
    const auto before = AutoLayout::builderConstraints(*child);
    ASSERT_EQ(before.size(), 4u);

    // The left chain is named again with a new offset, so its existing constraint comes back with
    // a changed constant and none is added.
    auto updated = updateConstraints(*child, [&](ConstraintMaker& make) { make.left().equalTo(parent).offset(30); });
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0], before[0]);  // the same constraint, moved
    EXPECT_EQ(AutoLayout::builderConstraints(*child).size(), 4u);
    window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(child->frame().minX(), 30);

    std::shared_ptr<MakerConstraint> right;
    // Remake deactivates the earlier builder constraints and installs the new chains; handle()
    // keeps the right constraint for later changes.
    remakeConstraints(*child, [&](ConstraintMaker& make) {
        right = make.right().equalTo(parent).offset(-5).handle();
        make.top().equalTo(parent);
        make.size().equalTo(CGSize{20, 20});
    });
    EXPECT_FALSE(before[0]->isActive());
    EXPECT_EQ(AutoLayout::builderConstraints(*child).size(), 4u);
    EXPECT_EQ(parent->constraints().size(), 2u);  // right and top; sizes sit on the child
    window->layoutIfNeeded();
    // A right edge at 200-5=195 with width 20 gives minX 175; the offset of -50 below gives
    // 150-20=130.
    EXPECT_DOUBLE_EQ(child->frame().minX(), 175);
    right->setOffset(-50);
    window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(child->frame().minX(), 130);
    // Removing the only horizontal position leaves three constraints and x undetermined.
    right->uninstall();
    EXPECT_EQ(AutoLayout::builderConstraints(*child).size(), 3u);
    EXPECT_TRUE(child->hasAmbiguousLayout());
}

// A sibling named by an earlier chain while it still kept its frame is
// placed by its own chains afterwards, whatever the order they are made in
// (its old frame once stood against them and they were left out).
TEST_F(MakerTest, ASiblingNamedBeforeItsOwnChainsFollowsThem) {
    struct Case {
        const char* name;
        bool viaAnchors;  // flag turned off after the constraints were made
    };
    for (const Case& c : {Case{"builder", false}, Case{"anchors, flag afterwards", true}}) {
        SCOPED_TRACE(c.name);
        fresh();
        auto marker = UIView::make<UIView>(CGRect{0, 0, 10, 10});
        auto date = UIView::make<UIView>(CGRect{0, 0, 30, 12});
        parent->addSubview(marker);
        parent->addSubview(date);
        makeConstraints(*child, [&](ConstraintMaker& make) {
            make.size().equalTo(CGSize{40, 14});
            // A right edge at 195 and a bottom at 95 with size 40x14 give the origin (155,81).
            make.right().bottom().equalTo(parent).offset(-5);
        });
        makeConstraints(*marker, [&](ConstraintMaker& make) {
            make.size().equalTo(CGSize{10, 6});
            make.leading().equalTo(parent).offset(10);
            // The marker's centre follows the date's centre at 89, so with height 6 its y is 86.
            make.centerY().equalTo(date->centerYAnchor());
        });
        if (c.viaAnchors) {
            NSLayoutConstraint::activateConstraints(
                {date->bottomAnchor().constraintEqualToAnchor(child->bottomAnchor()),
                 date->leadingAnchor().constraintEqualToAnchor(marker->trailingAnchor(), 5),
                 date->widthAnchor().constraintEqualToConstant(30), date->heightAnchor().constraintEqualToConstant(12)});
            date->setTranslatesAutoresizingMaskIntoConstraints(false);
        } else {
            makeConstraints(*date, [&](ConstraintMaker& make) {
                // The bottom at the child's 95 with height 12 gives y 83, and the leading edge at
                // the marker's 20+5 gives x 25.
                make.bottom().equalTo(child->bottomAnchor());
                make.leading().equalTo(marker->trailingAnchor()).offset(5);
                make.size().equalTo(CGSize{30, 12});
            });
        }
        layout();
        EXPECT_TRUE(framesEqual(child->frame(), {155, 81, 40, 14}));
        EXPECT_TRUE(framesEqual(date->frame(), {25, 83, 30, 12})) << date->frame().minY();
        EXPECT_TRUE(framesEqual(marker->frame(), {10, 86, 10, 6})) << marker->frame().minY();
        // Only the builder path must log nothing; fresh() leaves logged as it is, so it is cleared
        // for the next case.
        if (!c.viaAnchors) EXPECT_TRUE(logged.empty()) << logged.front();
        logged.clear();
    }
}

TEST_F(MakerTest, IncompleteChainsAreReportedNotInstalled) {
    auto detached = UIView::make<SizedView>();
    // Of the three chains only two come back, the first of them inactive, and each of the two
    // faulty chains is logged once.
    const auto made = makeConstraints(*child, [&](ConstraintMaker& make) {
        make.width();                      // no relation
        make.top().equalTo(detached);      // no common ancestor
        make.height().equalTo(12);
    });
    EXPECT_EQ(logged.size(), 2u);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_FALSE(made[0]->isActive());
    EXPECT_TRUE(made[1]->isActive());
    // The detached view has no superview for a bare number to refer to, so one more message is
    // logged.
    makeConstraints(*detached, [&](ConstraintMaker& make) { make.top().equalTo(5); });  // no superview
    EXPECT_EQ(logged.size(), 3u);
}

}  // namespace
}  // namespace layouttest
