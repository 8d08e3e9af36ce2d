/*
 * Checks parseVisualFormat in two ways. The first test builds two identical Scenes, constrains one
 * with the constraints parsed from format strings and the other with hand-written anchor
 * constraints that should mean the same, lays both out, and requires matching frames for the named
 * views. The second test feeds malformed formats and checks that each one yields no constraints,
 * an error naming the reason and the format, and the offset of the fault. It also checks that
 * constraintsWithVisualFormat returns nothing and writes one log line for a bad format.
 */
#include "LayoutTestSupport.h"
#include "ui/core/VisualFormat.h"

namespace layouttest {
namespace {

// The same scene twice: once placed by visual formats, once by the anchors
// they stand for; every view must end in the same frame.
struct Scene {
    std::shared_ptr<UIWindow> root = UIView::make<UIWindow>(CGRect{0, 0, 320, 480});
    // views is what the parser resolves names against; byName keeps the views themselves for
    // reading frames.
    std::map<std::string, NSLayoutItem> views;
    std::map<std::string, std::shared_ptr<UIView>> byName;
    std::shared_ptr<UILayoutGuide> guide = std::make_shared<UILayoutGuide>();

    Scene() {
        // A container holding "a", "b", "c"; "guide" is a guide of the root
        // 20 points high at its top, as a controller's top layout guide.
        auto container = UIView::make<SizedView>();
        root->addSubview(container);
        byName["container"] = container;
        views["container"] = container;
        for (const char* name : {"a", "b", "c"}) {
            // a, b and c are created with a 40x30 size; the container is created without one.
            auto v = UIView::make<SizedView>(CGSize{40, 30});
            container->addSubview(v);
            byName[name] = v;
            views[name] = v;
        }
        root->addLayoutGuide(guide);
        views["guide"] = guide;
        NSLayoutConstraint::activateConstraints({
            guide->topAnchor().constraintEqualToAnchor(root->topAnchor()),
            guide->heightAnchor().constraintEqualToConstant(20),
            guide->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
            guide->widthAnchor().constraintEqualToConstant(10),
        });
    }
    // at() throws for a name not in the scene, instead of inserting an empty entry.
    UIView& operator[](const std::string& name) { return *byName.at(name); }
    void layout() {
        // Marking the root first makes layoutIfNeeded run a full pass even when nothing else
        // marked it.
        root->setNeedsLayout();
        root->layoutIfNeeded();
    }
};

TEST_F(LayoutTest, VisualFormatsPlaceViewsAsTheirAnchorsDo) {
    struct Case {
        std::vector<std::string> formats;
        std::vector<const char*> placed;
        NSLayoutFormatOptions options;
        std::function<std::vector<NSLayoutConstraintPtr>(Scene&)> anchors;
    };
    // heightForInnerSticky gives the height in the second case, side gives the 18-point gaps, and
    // low gives the priority 250 in the third case.
    const std::map<std::string, double> metrics{{"heightForInnerSticky", 64}, {"side", 18}, {"low", 250}};
    const Case cases[] = {
        {{"H:|[container]|", "V:[guide]-11-[container]|", "H:[a]-18-|", "V:[guide]-11-[a]"},
         {"container", "a"},
         0,
         [](Scene& s) {
             auto& c = s["container"];
             auto& a = s["a"];
             return std::vector<NSLayoutConstraintPtr>{
                 c.leadingAnchor().constraintEqualToAnchor(s.root->leadingAnchor()),
                 s.root->trailingAnchor().constraintEqualToAnchor(c.trailingAnchor()),
                 c.topAnchor().constraintEqualToAnchor(s.guide->bottomAnchor(), 11),
                 s.root->bottomAnchor().constraintEqualToAnchor(c.bottomAnchor()),
                 c.trailingAnchor().constraintEqualToAnchor(a.trailingAnchor(), 18),
                 a.topAnchor().constraintEqualToAnchor(s.guide->bottomAnchor(), 11),
             };
         }},
        {{"V:|[a]", "V:[a][b]", "[a(==b)]", "V:[a(==heightForInnerSticky)]", "H:|[container]|", "V:|[container]|",
          "H:|[b]", "H:|[a]"},
         {"container", "a", "b"},
         0,
         [](Scene& s) {
             auto &a = s["a"], &b = s["b"], &c = s["container"];
             return std::vector<NSLayoutConstraintPtr>{
                 a.topAnchor().constraintEqualToAnchor(c.topAnchor()),
                 b.topAnchor().constraintEqualToAnchor(a.bottomAnchor()),
                 a.widthAnchor().constraintEqualToAnchor(b.widthAnchor()),
                 a.heightAnchor().constraintEqualToConstant(64),
                 c.leadingAnchor().constraintEqualToAnchor(s.root->leadingAnchor()),
                 s.root->trailingAnchor().constraintEqualToAnchor(c.trailingAnchor()),
                 c.topAnchor().constraintEqualToAnchor(s.root->topAnchor()),
                 s.root->bottomAnchor().constraintEqualToAnchor(c.bottomAnchor()),
                 b.leadingAnchor().constraintEqualToAnchor(c.leadingAnchor()),
                 a.leadingAnchor().constraintEqualToAnchor(c.leadingAnchor()),
             };
         }},
        {{"H:|-[a(>=50,==200@low)]-(>=side)-[b(==a)]-|", "V:|-(side)-[a]-[c]", "H:|[container]|",
          "V:|[container]|", "H:[c]-|"},
         {"container", "a", "b", "c"},
         NSLayoutFormatAlignAllTop,
         [](Scene& s) {
             // The anchors show what the format shorthand stands for: "-" next to "|" is 20, "-"
             // between views is 8, "(>=side)" is b leading >= a trailing + 18, and "@low" gives
             // the 200 width a priority of 250.
             auto &a = s["a"], &b = s["b"], &c = s["c"], &box = s["container"];
             auto wish = a.widthAnchor().constraintEqualToConstant(200);
             wish->setPriority(250);
             return std::vector<NSLayoutConstraintPtr>{
                 a.leadingAnchor().constraintEqualToAnchor(box.leadingAnchor(), 20),
                 a.widthAnchor().constraintGreaterThanOrEqualToConstant(50),
                 wish,
                 b.leadingAnchor().constraintGreaterThanOrEqualToAnchor(a.trailingAnchor(), 18),
                 b.widthAnchor().constraintEqualToAnchor(a.widthAnchor()),
                 box.trailingAnchor().constraintEqualToAnchor(b.trailingAnchor(), 20),
                 a.topAnchor().constraintEqualToAnchor(b.topAnchor()),
                 a.topAnchor().constraintEqualToAnchor(box.topAnchor(), 18),
                 c.topAnchor().constraintEqualToAnchor(a.bottomAnchor(), 8),
                 box.leadingAnchor().constraintEqualToAnchor(s.root->leadingAnchor()),
                 s.root->trailingAnchor().constraintEqualToAnchor(box.trailingAnchor()),
                 box.topAnchor().constraintEqualToAnchor(s.root->topAnchor()),
                 s.root->bottomAnchor().constraintEqualToAnchor(box.bottomAnchor()),
                 box.trailingAnchor().constraintEqualToAnchor(c.trailingAnchor(), 20),
             };
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        Scene byFormat, byAnchors;
        for (const std::string& f : c.formats) {
            // Alignment applies to the horizontal formats of this table only.
            const NSLayoutFormatOptions options = f.rfind("V:", 0) == 0 ? 0 : c.options;
            VisualFormatResult r = parseVisualFormat(f, options, metrics, byFormat.views);
            // A parse failure stops the test, since the scene comparison would be meaningless
            // without those constraints.
            ASSERT_TRUE(r.ok()) << r.error;
            NSLayoutConstraint::activateConstraints(r.constraints);
        }
        NSLayoutConstraint::activateConstraints(c.anchors(byAnchors));
        byFormat.layout();
        byAnchors.layout();
        for (const char* name : c.placed) {
            SCOPED_TRACE(name);
            // Compares each listed view's frame between the two scenes; SCOPED_TRACE puts the case
            // index and view name on any failure.
            EXPECT_TRUE(framesEqual(byFormat[name].frame(), byAnchors[name].frame()));
        }
    }
    // The layout passes must have produced no logged messages.
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(LayoutTest, MalformedFormatsAreReportedWithTheirPosition) {
    auto a = addSized({10, 10});
    auto b = addSized({10, 10});
    const std::map<std::string, NSLayoutItem> views{{"a", a}, {"b", b}};
    const std::map<std::string, double> metrics{{"gap", 4}};
    struct Case {
        const char* format;
        // position is the 0-based offset of the fault: in "H:|-[nope]-|" the name starts at offset
        // 5, and in "H:|-[a" the end of the string, offset 6, is where ']' was needed.
        size_t position;
        const char* says;
    };
    const Case cases[] = {
        {"H:|-[a", 6, "expected ']'"},
        {"H:|-[nope]-|", 5, "unknown view name 'nope'"},
        {"H:|-(space)-[a]", 5, "unknown metric 'space'"},
        {"H:[a]-[b", 8, "expected ']'"},
        {"H:[a(==)]", 7, "expected a number or a name"},
        {"V:[a]|x", 6, "nothing may follow"},
        {"H:[a(==10@2000)]", 10, "between 1 and 1000"},
        {"H:[a]-gap[b]", 9, "expected '-'"},
        {"H:|-|", 4, "expected a view before '|'"},
        {"", 0, "names no view"},
        {"H:[a(==b,", 9, "expected a number or a name"},
        {"[a]]", 3, "unexpected ']'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        VisualFormatResult r = parseVisualFormat(c.format, 0, metrics, views);
        EXPECT_FALSE(r.ok());
        // A failed parse must return no constraints at all, not the part parsed before the error.
        EXPECT_TRUE(r.constraints.empty());
        EXPECT_EQ(r.errorPosition, c.position) << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        // The message must also quote the whole format, so the error can be read without the
        // caller's context.
        EXPECT_NE(r.error.find(c.format), std::string::npos) << r.error;
    }
    // Cleared so the one message checked below is the only one present.
    logged.clear();
    EXPECT_TRUE(NSLayoutConstraint::constraintsWithVisualFormat("H:|-[a", 0, metrics, views).empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("position 6"), std::string::npos);
    // An alignment along the format's own direction is refused as well.
    EXPECT_FALSE(parseVisualFormat("H:[a][b]", NSLayoutFormatAlignAllLeading, metrics, views).ok());
}

}  // namespace
}  // namespace layouttest
