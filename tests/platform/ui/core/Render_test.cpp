/*
 * Tests of the Renderer, which draws a UIView tree into a cairo image surface at a screen scale
 * and is checked by reading single pixels at point coordinates. The fixture holds a white 100x100
 * root and a renderer at scale 2. Its at() renders the root before reading, so each probe sees the
 * tree as it stands after the latest change. The tests cover layer looks, the shadow cache's
 * memory, the skipping of unchanged frames, the coordinates drawRect gets, and snapshots, whole or
 * in part, which must match each other pixel for pixel.
 */
#include "ui/core/Render.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include "support/DecodedPicture.h"
#include "support/TestEnvironment.h"
#include "support/WorkMeasures.h"
#include "ui/core/CALayer.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UIView.h"

namespace {

using namespace ui;
using Pixel = Renderer::Pixel;

// Fully opaque colours compared channel by channel; kClear, all zero, is what a pixel with nothing
// drawn on it reads.
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kClear{0, 0, 0, 0};

// A white 100x100 root drawn at scale 2.
class RenderTest : public ::testing::Test {
protected:
    UIViewPtr root = UIView::make(CGRect{0, 0, 100, 100});
    Renderer renderer{2.0};
    void SetUp() override { root->setBackgroundColor(UIColor::whiteColor()); }
    // Renders before every read, so a probe never sees a frame from before the last change; the
    // point is mapped onto the scale-2 buffer.
    Pixel at(double x, double y) {
        renderer.render(*root);
        return renderer.pixelAt({x, y});
    }
    // Writes the frame for a look while developing (VANTUO_UI_SNAPSHOTS=dir).
    void look(const char* name) {
        // Writes only when the variable is set, so an ordinary run leaves no files behind.
        if (const char* dir = std::getenv("VANTUO_UI_SNAPSHOTS")) snapshot(*root, std::string(dir) + "/" + name + ".png", 2);
    }
};

// Allows a small difference per channel for antialiasing and blending; for example, blue at alpha
// 0.5 over white gives about 127,127,255, and 127.5 rounds either way.
bool near(const Pixel& a, const Pixel& b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

TEST_F(RenderTest, ARedViewPaintsWhereItIsAtTheScreenScale) {
    auto red = UIView::make(CGRect{5, 5, 10, 10});
    red->setBackgroundColor(UIColor::redColor());
    root->addSubview(red);
    // The red view covers points 5 to 15: 5 and 14.6 fall inside it, 4.6 and 15 just outside.
    EXPECT_EQ(at(5, 5), kRed);
    EXPECT_EQ(at(14.6, 14.6), kRed);
    EXPECT_EQ(at(4.6, 5), kWhite);
    EXPECT_EQ(at(15, 10), kWhite);
    // The buffer holds 200x200 pixels for 100x100 points.
    EXPECT_EQ(cairo_image_surface_get_width(renderer.surface()), 200);
}

TEST_F(RenderTest, LooksOfAViewAndItsLayer) {
    struct Case {
        const char* name;
        // A case sets up the view and the child it is given, then reads one pixel at the probe
        // point.
        std::function<void(UIView&, UIView&)> setup;  // (view at 20,20 60x60, its child at 0,0 60x60)
        CGPoint probe;
        Pixel expected;
    };
    const std::vector<Case> cases = {
        {"corner radius leaves the corner", [](UIView& v, UIView&) { v.layer().setCornerRadius(20); }, {21, 21}, kWhite},
        {"corner radius keeps the middle", [](UIView& v, UIView&) { v.layer().setCornerRadius(20); }, {50, 50}, kBlue},
        {"hidden draws nothing", [](UIView& v, UIView&) { v.setHidden(true); }, {50, 50}, kWhite},
        {"alpha blends", [](UIView& v, UIView&) { v.setAlpha(0.5); }, {50, 50}, Pixel{127, 127, 255, 255}},
        {"border on the edge", [](UIView& v, UIView&) {
             // A border 4 wide drawn inside the edge covers points 20 to 24, so 21 reads red and
             // 25 still reads blue.
             v.layer().setBorderWidth(4);
             v.layer().setBorderColor(UIColor::redColor());
         }, {21, 50}, kRed},
        {"border inside stays", [](UIView& v, UIView&) {
             v.layer().setBorderWidth(4);
             v.layer().setBorderColor(UIColor::redColor());
         }, {25, 50}, kBlue},
        {"child outside shows without clipping", [](UIView&, UIView& c) { c.setFrame({50, 50, 60, 60}); }, {85, 85}, kRed},
        {"clipsToBounds cuts the child", [](UIView& v, UIView& c) {
             c.setFrame({50, 50, 60, 60});
             v.setClipsToBounds(true);
         }, {85, 85}, kWhite},
        {"rounded clip cuts the child's corner", [](UIView& v, UIView& c) {
             c.setFrame({0, 0, 60, 60});
             v.setClipsToBounds(true);
             v.layer().setCornerRadius(20);
         }, {21, 21}, kWhite},
        {"transform moves the drawing", [](UIView& v, UIView&) {
             // The shift moves the view to x 50 to 110, so (85,25) lands on it.
             v.setTransform(CGAffineTransform::makeTranslation(30, 0));
         }, {85, 25}, kBlue},
        {"scrolled bounds move the child", [](UIView& v, UIView& c) {
             c.setFrame({0, 0, 10, 10});
             // A bounds origin of y -20 draws the child's 0,0 at 20 points down the view: in the
             // root that is x 20 to 30 and y 40 to 50, which contains (25,45).
             v.setBounds({0, -20, 60, 60});
         }, {25, 45}, kRed},
        {"pattern colour tiles an image", [](UIView& v, UIView&) {
             v.setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageWithColor(*UIColor::redColor(), {3, 3}, 2)));
         }, {77, 77}, kRed},
        {"shadow darkens outside", [](UIView& v, UIView&) {
             v.layer().setShadowColor(UIColor::blackColor());
             v.layer().setShadowOpacity(1);
             v.layer().setShadowRadius(0);
             // An offset of 5 moves the shadow to 25 to 85, so (82,82) lies just outside the view
             // and inside its shadow.
             v.layer().setShadowOffset({5, 5});
         }, {82, 82}, Pixel{0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        // Each case rebuilds the tree, so no setting carries over from the case before it.
        root = UIView::make(CGRect{0, 0, 100, 100});
        root->setBackgroundColor(UIColor::whiteColor());
        auto view = UIView::make(CGRect{20, 20, 60, 60});
        view->setBackgroundColor(UIColor::blueColor());
        // At 100,100 the child lies beyond the 60x60 view; only the cases that move it show it.
        auto child = UIView::make(CGRect{100, 100, 10, 10});  // out of sight unless moved
        child->setBackgroundColor(UIColor::redColor());
        view->addSubview(child);
        root->addSubview(view);
        c.setup(*view, *child);
        // The renderer is shared by every case; this forces a new frame for the tree just built.
        renderer.invalidate();
        const Pixel got = at(c.probe.x, c.probe.y);
        EXPECT_TRUE(near(got, c.expected)) << c.name << ": " << got.r << "," << got.g << "," << got.b << "," << got.a;
    }
}

// Shadows are blurred once per shape and kept; a shadow the size of a
// screen holds megabytes of mask, and a shape that keeps changing makes a
// new one each time. What is kept stays within the cache's bytes.
TEST(RenderShadows, ManyLargeShadowsKeepTheirCacheWithinItsBytes) {
    auto root = UIView::make(CGRect{0, 0, 1100, 1100});
    auto card = UIView::make(CGRect{20, 20, 1000, 1000});
    card->setBackgroundColor(UIColor::whiteColor());
    card->layer().setShadowColor(UIColor::blackColor());
    card->layer().setShadowOpacity(0.5);
    card->layer().setShadowRadius(0);
    root->addSubview(card);
    Renderer renderer{1.0};
    renderer.render(*root);
    // Measured after the first render, so the baseline already includes one shadow.
    const std::size_t heapBefore = vantuo::test::heapInUse();
    // A card that grows a point at a time: a new shape at every frame, of
    // about a megabyte of mask each.
    for (int i = 1; i <= 100; ++i) {
        card->setFrame({20, 20, 1000.0 + i, 1000.0});
        renderer.render(*root);
    }
    // If the shadow of every one of the 100 shapes were kept, they would hold about 100 MB; the
    // cache must stay below half of that.
    const double grownMB = (double(vantuo::test::heapInUse()) - double(heapBefore)) / 1e6;
    EXPECT_LT(grownMB, 48.0) << "heap kept by the shadows of 100 shapes of a megabyte each";
}

TEST_F(RenderTest, CornersAreTransparentWithoutABackgroundBelow) {
    auto surfaceRoot = UIView::make(CGRect{0, 0, 40, 40});
    surfaceRoot->setBackgroundColor(UIColor::redColor());
    surfaceRoot->layer().setCornerRadius(10);
    // A renderer of its own with a red root that has rounded corners and nothing beneath it, so a
    // corner pixel stays transparent rather than white.
    Renderer r(2);
    r.render(*surfaceRoot);
    EXPECT_EQ(r.pixelAt({0.5, 0.5}), kClear);
    EXPECT_EQ(r.pixelAt({20, 20}), kRed);
}

TEST_F(RenderTest, GradientLayersReachTheirEndColours) {
    auto gradient = CAGradientLayer::layer();
    gradient->setFrame({0, 0, 100, 100});
    // By default the colours run from top to bottom, so the middle row is half red and half blue.
    gradient->setColors({UIColor::redColor(), UIColor::blueColor()});
    root->layer().addSublayer(gradient);
    EXPECT_TRUE(near(at(50, 0.2), kRed, 4));
    EXPECT_TRUE(near(at(50, 99.8), kBlue, 4));
    const Pixel middle = at(50, 50);
    EXPECT_NEAR(middle.r, 127, 6);
    EXPECT_NEAR(middle.b, 127, 6);

    // Horizontal with locations: all red up to 0.5.
    gradient->setStartPoint({0, 0.5});
    gradient->setEndPoint({1, 0.5});
    // With stops at 0.5 and 1.0, everything left of the middle is pure red, x 40 included.
    gradient->setLocations({0.5, 1.0});
    EXPECT_TRUE(near(at(40, 50), kRed, 4));
    EXPECT_TRUE(near(at(99.8, 50), kBlue, 4));

    // Radial: the start colour in the centre, the end colour at the edge and beyond.
    gradient->setType(CAGradientLayerType::Radial);
    // The locations are cleared so the radial case spreads the colours over the whole radius from
    // centre to edge.
    gradient->setLocations({});
    gradient->setStartPoint({0.5, 0.5});
    gradient->setEndPoint({1, 1});
    EXPECT_TRUE(near(at(50, 50), kRed, 4));
    EXPECT_TRUE(near(at(0.2, 0.2), kBlue, 4));
    look("gradient-radial");
}

TEST_F(RenderTest, TemplateImagesTakeTheTint) {
    auto black = UIImage::imageWithColor(*UIColor::blackColor(), {10, 10}, 2);
    ASSERT_TRUE(black);
    auto original = UIImageView::make<UIImageView>(black);
    original->setFrame({0, 0, 10, 10});
    // A template image is drawn in the tint colour rather than its own, so the plain copy stays
    // black.
    auto tinted = UIImageView::make<UIImageView>(black->imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate));
    tinted->setFrame({20, 0, 10, 10});
    root->addSubview(original);
    root->addSubview(tinted);
    root->setTintColor(UIColor::redColor());
    EXPECT_EQ(at(5, 5), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(25, 5), kRed);
    // A tint change redraws.
    tinted->setTintColor(UIColor::blueColor());
    EXPECT_EQ(at(25, 5), kBlue);
}

TEST_F(RenderTest, AnUnchangedTreeIsNotDrawnAgain) {
    auto view = UIView::make(CGRect{0, 0, 10, 10});
    root->addSubview(view);
    // render returns true only when it drew a frame; with nothing changed in between, the second
    // call draws nothing.
    EXPECT_TRUE(renderer.render(*root));
    EXPECT_FALSE(renderer.render(*root));
    view->setBackgroundColor(UIColor::redColor());
    EXPECT_TRUE(renderer.render(*root));
    EXPECT_EQ(renderer.pixelAt({5, 5}), kRed);
    view->setNeedsDisplay();
    EXPECT_TRUE(renderer.render(*root));
    // Three frames: the first render, the colour change, and the setNeedsDisplay; the call that
    // found nothing changed is not counted.
    EXPECT_EQ(renderer.framesDrawn(), 3u);
}

// Asks to be drawn through drawRect and paints a blue bar 2 points high along the top of the rect
// it is given.
class Cross : public UIView {
public:
    using UIView::UIView;
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override {
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, 2);
        cairo_fill(cr);
    }
};

TEST_F(RenderTest, DrawRectGetsTheBoundsSpace) {
    auto cross = UIView::make<Cross>(CGRect{10, 10, 50, 50});
    root->addSubview(cross);
    // The cross at 10,10 gets its own bounds space, so its bar lies at root y 10 to 12: y 11 is
    // blue and y 13 is white.
    EXPECT_EQ(at(20, 11), kBlue);
    EXPECT_EQ(at(20, 13), kWhite);
}

TEST_F(RenderTest, SnapshotsWriteAPngAndAnImage) {
    vantuo::test::TempDir dir;
    auto red = UIView::make(CGRect{5, 5, 10, 10});
    red->setBackgroundColor(UIColor::redColor());
    root->addSubview(red);
    const auto file = dir.path() / "view.png";
    ASSERT_TRUE(snapshot(*root, file));
    auto image = vantuo::test::pictureOffTheMainThread(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 200);  // the screen scale, 2 by default
    const auto& px = image->rgba();
    // Point (5,5) at scale 2 is pixel (10,10); with 200 pixels a row and 4 bytes each, that is
    // (10*200+10)*4 = 8040.
    const std::size_t at55 = (10 * 200 + 10) * 4;
    EXPECT_EQ((std::array<int, 4>{px[at55], px[at55 + 1], px[at55 + 2], px[at55 + 3]}), (std::array<int, 4>{255, 0, 0, 255}));
    // A snapshot view shows the same pixels where it is put.
    auto copy = red->snapshotView();
    copy->setCenter({50, 50});
    root->addSubview(copy);
    EXPECT_EQ(at(50, 50), kRed);
    // At scale 1 the 10-point view is 10 pixels wide, and its first byte is full red.
    auto snap = red->snapshotImage(1);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->width(), 10);
    EXPECT_EQ(snap->rgba()[0], 255);
}

// A part drawn alone has the pixels the whole snapshot has there, edges
// that fall between pixels included; a part outside the view or without
// area has none.
TEST_F(RenderTest, APartOfASnapshotIsThatPartOfTheWhole) {
    // Fractional frames and radius place edges between pixels, where a part drawn alone could
    // differ from the whole if drawn at another offset.
    auto red = UIView::make(CGRect{10.25, 12.5, 40, 30});
    red->setBackgroundColor(UIColor::redColor());
    red->layer().setCornerRadius(6.5);
    auto veil = UIView::make(CGRect{30, 30, 50.5, 45});
    veil->setBackgroundColor(UIColor::colorWithRGBA(0, 0, 1, 0.4));
    veil->setAlpha(0.7);
    root->addSubview(red);
    root->addSubview(veil);
    auto cross = UIView::make<Cross>(CGRect{60, 5, 30, 30});
    veil->addSubview(UIView::make(CGRect{5, 5, 10, 10}));
    root->addSubview(cross);
    const auto whole = root->snapshotImage(2);
    ASSERT_TRUE(whole);
    // The whole, an inner square, fractional edges, a part reaching past the root, and a sliver
    // 0.3 high starting left of the root.
    const CGRect parts[] = {{0, 0, 100, 100}, {20, 20, 30, 30}, {10.3, 7.7, 33.4, 20.1}, {80, 80, 50, 50}, {-5, 60, 20, 0.3}};
    for (const CGRect& r : parts) {
        SCOPED_TRACE(testing::Message() << r.minX() << "," << r.minY() << " " << r.width() << "x" << r.height());
        const auto part = root->snapshotImage(r, 2);
        const auto cut = whole->croppedImage(r);
        ASSERT_TRUE(part);
        ASSERT_TRUE(cut);
        EXPECT_EQ(part->width(), cut->width());
        EXPECT_EQ(part->height(), cut->height());
        EXPECT_DOUBLE_EQ(part->scale(), 2);
        EXPECT_TRUE(part->rgba() == cut->rgba());
    }
    // A part fully outside the root, or one of zero width or zero height, gives no image.
    for (const CGRect& r : {CGRect{120, 10, 10, 10}, CGRect{10, 10, 0, 64}, CGRect{0, 64, 50, 0}})
        EXPECT_FALSE(root->snapshotImage(r, 2));
}

}  // namespace
