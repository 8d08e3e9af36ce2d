// Partial frames: a change redraws only where it shows, and what it draws is
// what a whole frame would have drawn.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <functional>

#include "ui/core/CALayer.h"
#include "ui/core/KeptPicture.h"
#include "ui/core/Render.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UIView.h"
#include "ui/core/UIWindow.h"

namespace {

using namespace ui;

// Counts its drawings; far from every change below.
class Sentinel : public UIView {
public:
    using UIView::UIView;
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect&) override {
        ++draws;
        cairo_set_source_rgb(cr, 0, 0.5, 0);
        cairo_arc(cr, 7, 7, 6, 0, 6.3);
        cairo_fill(cr);
    }
    int draws = 0;
};

class Dot : public UIView {
public:
    using UIView::UIView;
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& r) override {
        cairo_set_source_rgb(cr, filled ? 1 : 0, 0, 1);
        cairo_arc(cr, r.midX(), r.midY(), r.width() / 2 - 1, 0, 6.3);
        cairo_fill(cr);
    }
    bool filled = false;
};

std::vector<std::uint8_t> pixels(cairo_surface_t* s) {
    cairo_surface_flush(s);
    const auto* data = cairo_image_surface_get_data(s);
    return {data, data + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s)};
}

// Pixels of the renderer's last frame that differ from the window drawn
// whole (rounding inside Cairo may differ by a step or two per channel).
int differsFromWhole(UIView& window, const Renderer& renderer) {
    cairo_surface_t* whole = renderToSurface(window, renderer.scale());
    const auto expected = pixels(whole);
    cairo_surface_destroy(whole);
    const auto got = pixels(renderer.surface());
    int differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) differing += std::abs(int(got[i]) - int(expected[i])) > 2;
    return differing;
}

// Frame-sized scene at scale 2 in a window: a red square, a blue square in a
// half-transparent group, a drawing view, a clipping scroller and a sentinel.
struct Scene {
    Scene() {
        window->setFrame({0, 0, 100, 100});
        window->setBackgroundColor(UIColor::whiteColor());
        red->setBackgroundColor(UIColor::redColor());
        red->layer().setCornerRadius(4);
        window->addSubview(red);
        group->setAlpha(0.5);
        window->addSubview(group);
        blue->setBackgroundColor(UIColor::blueColor());
        group->addSubview(blue);
        window->addSubview(dot);
        scroller->setClipsToBounds(true);
        scroller->setBackgroundColor(UIColor::lightGrayColor());
        window->addSubview(scroller);
        content->setBackgroundColor(UIColor::blackColor());
        scroller->addSubview(content);
        window->addSubview(sentinel);
        renderer.render(*window);
        EXPECT_TRUE(renderer.lastFrameWasFull());
    }

    // The bounding box of the last frame's damage, in points.
    CGRect damagedPoints() const {
        CGRect all = CGRect::null();
        for (const auto& d : renderer.damage()) all = all.unionWith({d.x / 2.0, d.y / 2.0, d.width / 2.0, d.height / 2.0});
        return all;
    }

    std::shared_ptr<UIWindow> window = UIView::make<UIWindow>();
    UIViewPtr red = UIView::make(CGRect{10, 10, 20, 20});
    UIViewPtr group = UIView::make(CGRect{50, 50, 30, 30});
    UIViewPtr blue = UIView::make(CGRect{5, 5, 20, 20});
    std::shared_ptr<Dot> dot = UIView::make<Dot>(CGRect{50, 10, 20, 20});
    UIViewPtr scroller = UIView::make(CGRect{0, 70, 40, 30});
    UIViewPtr content = UIView::make(CGRect{5, 5, 10, 40});
    std::shared_ptr<Sentinel> sentinel = UIView::make<Sentinel>(CGRect{85, 0, 15, 15});
    Renderer renderer{2.0};
};

TEST(Damage, AChangeRedrawsOnlyWhereItShowsAndMatchesAWholeFrame) {
    using DamageTest = Scene;
    struct Case {
        const char* name;
        std::function<void(DamageTest&)> change;
        CGRect area;  // points the change may touch
        std::function<void(DamageTest&)> before = nullptr;  // drawn before the change
    };
    const Case cases[] = {
        {"background colour", [](DamageTest& t) { t.red->setBackgroundColor(UIColor::greenColor()); }, {10, 10, 20, 20}},
        {"move", [](DamageTest& t) { t.red->setFrame({10, 35, 20, 20}); }, {10, 10, 20, 45}},
        {"hide", [](DamageTest& t) { t.red->setHidden(true); }, {10, 10, 20, 20}},
        {"remove", [](DamageTest& t) { t.red->removeFromSuperview(); }, {10, 10, 20, 20}},
        {"add",
         [](DamageTest& t) {
             auto v = UIView::make(CGRect{35, 35, 10, 10});
             v->setBackgroundColor(UIColor::orangeColor());
             t.window->addSubview(v);
         },
         {35, 35, 10, 10}},
        {"own drawing", [](DamageTest& t) {
             t.dot->filled = true;
             t.dot->setNeedsDisplay();
         },
         {48, 8, 24, 24}},
        {"group opacity", [](DamageTest& t) { t.group->setAlpha(0.9); }, {50, 50, 30, 30}},
        {"child in a group", [](DamageTest& t) { t.blue->setCenter({20, 20}); }, {55, 55, 25, 25}},
        {"to the front", [](DamageTest& t) { t.window->bringSubviewToFront(t.red.get()); }, {45, 45, 20, 20},
         [](DamageTest& t) { t.red->setFrame({45, 45, 20, 20}); }},
        {"scroll", [](DamageTest& t) { t.scroller->setBounds({0, 10, 40, 30}); }, {0, 70, 40, 30}},
        {"shadow", [](DamageTest& t) {
             t.red->layer().setShadowColor(UIColor::blackColor());
             t.red->layer().setShadowOpacity(1);
             t.red->layer().setShadowOffset({0, 3});
         },
         {4, 4, 32, 35}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene t;
        auto& renderer = t.renderer;
        if (c.before) {
            c.before(t);
            renderer.render(*t.window);
        }
        const auto before = pixels(renderer.surface());
        const int sentinelDraws = t.sentinel->draws;
        c.change(t);
        ASSERT_TRUE(renderer.render(*t.window));
        EXPECT_FALSE(renderer.lastFrameWasFull());
        EXPECT_EQ(t.sentinel->draws, sentinelDraws) << "drawn again far from the change";
        const CGRect damaged = t.damagedPoints();
        EXPECT_TRUE(c.area.insetBy(-1.5, -1.5).contains(damaged))
            << damaged.minX() << "," << damaged.minY() << " " << damaged.width() << "x" << damaged.height();

        // Outside the damage not a byte moved; inside it the frame is what a
        // whole frame shows.
        const auto after = pixels(renderer.surface());
        const int stride = cairo_image_surface_get_stride(renderer.surface());
        int outsideChanged = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                bool inside = false;
                for (const auto& d : renderer.damage())
                    inside |= x >= d.x && x < d.x + d.width && y >= d.y && y < d.y + d.height;
                if (!inside) outsideChanged += std::memcmp(&before[y * stride + x * 4], &after[y * stride + x * 4], 4) != 0;
            }
        EXPECT_EQ(outsideChanged, 0);
        EXPECT_EQ(differsFromWhole(*t.window, renderer), 0);

        // Nothing changed since: nothing is drawn.
        EXPECT_FALSE(renderer.render(*t.window));
    }
}

TEST(Damage, ANewSizeOrScaleDrawsTheWholeFrame) {
    Scene t;
    auto& window = t.window;
    auto& renderer = t.renderer;
    window->setFrame({0, 0, 120, 100});
    ASSERT_TRUE(renderer.render(*window));
    EXPECT_TRUE(renderer.lastFrameWasFull());
    EXPECT_EQ(renderer.damage(), std::vector<PixelRect>{(PixelRect{0, 0, 240, 200})});
    renderer.setScale(1);
    ASSERT_TRUE(renderer.render(*window));
    EXPECT_TRUE(renderer.lastFrameWasFull());
    EXPECT_EQ(cairo_image_surface_get_width(renderer.surface()), 120);
}

// A large subtree that only moves (a screen sliding in) is drawn once into
// a cache and painted from there; a change inside it is drawn as usual and
// the cache made again once it holds still inside. Every frame is what a
// whole frame shows.
TEST(Damage, ALargeSubtreeThatOnlyMovesIsPaintedFromItsCache) {
    auto window = UIView::make<UIWindow>();
    window->setFrame({0, 0, 100, 100});
    window->setBackgroundColor(UIColor::whiteColor());
    auto screen = UIView::make(CGRect{0, 100, 100, 100});
    screen->setBackgroundColor(UIColor::blueColor());
    screen->layer().setCornerRadius(6);
    window->addSubview(screen);
    auto label = UIView::make<Dot>(CGRect{10, 10, 30, 30});
    screen->addSubview(label);
    Renderer renderer{2.0};
    renderer.render(*window);
    const auto matchesWholeFrame = [&] { return differsFromWhole(*window, renderer); };
    for (int y = 90; y >= 0; y -= 10) {
        screen->setCenter({50, 50.0 + y});
        ASSERT_TRUE(renderer.render(*window));
        EXPECT_EQ(matchesWholeFrame(), 0) << y;
    }
    EXPECT_EQ(renderer.cachesMade(), 1u);
    EXPECT_GE(renderer.cachedPaints(), 8u);

    label->filled = true;
    label->setNeedsDisplay();
    const auto paints = renderer.cachedPaints();
    ASSERT_TRUE(renderer.render(*window));
    EXPECT_EQ(renderer.cachedPaints(), paints) << "changed inside: drawn as usual";
    EXPECT_EQ(matchesWholeFrame(), 0);
    screen->setCenter({50, 60});
    ASSERT_TRUE(renderer.render(*window));
    EXPECT_EQ(renderer.cachesMade(), 2u);
    EXPECT_EQ(matchesWholeFrame(), 0);
}

// What nobody can see asks for no frame and draws nothing: a hidden view's
// subtree, and a view outside any window.
TEST(Damage, ChangesNobodyCanSeeDrawNothing) {
    Scene t;
    auto& window = t.window;
    auto& renderer = t.renderer;
    auto& red = t.red;
    red->setHidden(true);
    renderer.render(*window);
    auto inside = UIView::make(CGRect{2, 2, 5, 5});
    red->addSubview(inside);
    auto loose = UIView::make(CGRect{0, 0, 10, 10});
    const std::uint64_t requests = displayRequestCount();
    inside->setBackgroundColor(UIColor::greenColor());
    inside->setFrame({3, 3, 6, 6});
    loose->setBackgroundColor(UIColor::greenColor());
    loose->setHidden(true);
    EXPECT_EQ(displayRequestCount(), requests);
    EXPECT_FALSE(renderer.render(*window));
    // Showing it again is seen.
    red->setHidden(false);
    EXPECT_GT(displayRequestCount(), requests);
    EXPECT_TRUE(renderer.render(*window));
}

// A view that keeps a picture of itself elsewhere (here: drawn by a
// renderer of its own, as a screen made ahead is) and joins the window.
class Pictured : public UIView {
public:
    explicit Pictured(const CGRect& frame) : UIView(frame) {
        setClipsToBounds(true);
        setBackgroundColor(UIColor::blueColor());
        mark = UIView::make<Dot>(CGRect{4, 4, 12, 12});
        addSubview(mark);
        own.setPictureMode(true);
        setKeptPicture(*this, [this]() -> cairo_surface_t* { return keeps ? picture() : nullptr; });
    }
    ~Pictured() override { setKeptPicture(*this, {}); }
    cairo_surface_t* picture() {
        own.render(*this);
        return own.surface();
    }
    std::shared_ptr<Dot> mark;
    Renderer own{2.0};
    bool keeps = true;
};

// A view that joins with its kept picture is painted from it, with the
// pixels drawing it would give; one that cannot be painted so (between
// pixels, see-through, no picture) is drawn, and so is a view already in
// the window.
TEST(Damage, AViewJoiningWithAKeptPictureIsPaintedFromIt) {
    struct Case {
        const char* name;
        CGRect frame;
        double alpha;
        bool keeps;
        bool painted;
    };
    const Case cases[] = {
        {"on whole pixels", {30, 20, 40, 30}, 1, true, true},
        {"on half pixels", {30.25, 20, 40, 30}, 1, true, false},
        {"see-through", {30, 20, 40, 30}, 0.5, true, false},
        {"no picture", {30, 20, 40, 30}, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene t;
        auto view = UIView::make<Pictured>(c.frame);
        view->setAlpha(c.alpha);
        view->keeps = c.keeps;
        view->mark->filled = true;
        view->picture();  // drawn out of the window, ahead
        t.window->addSubview(view);
        const auto paints = keptPicturePaints();
        ASSERT_TRUE(t.renderer.render(*t.window));
        EXPECT_EQ(keptPicturePaints() - paints, c.painted ? 1u : 0u);
        EXPECT_EQ(differsFromWhole(*t.window, t.renderer), 0) << "the frame is what drawing it whole shows";

        // In the window it is drawn as any view: a change inside shows.
        view->mark->filled = false;
        view->mark->setNeedsDisplay();
        ASSERT_TRUE(t.renderer.render(*t.window));
        EXPECT_EQ(keptPicturePaints() - paints, c.painted ? 1u : 0u);
        EXPECT_EQ(differsFromWhole(*t.window, t.renderer), 0);
    }
}

// A picture that changed after it was drawn (a label set while out of the
// window) is brought up to date before it is painted.
TEST(Damage, AKeptPictureIsBroughtUpToDateAsItJoins) {
    Scene t;
    auto view = UIView::make<Pictured>(CGRect{30, 20, 40, 30});
    view->picture();
    view->mark->filled = true;
    view->mark->setNeedsDisplay();
    t.window->addSubview(view);
    const auto paints = keptPicturePaints();
    ASSERT_TRUE(t.renderer.render(*t.window));
    EXPECT_EQ(keptPicturePaints() - paints, 1u);
    EXPECT_EQ(t.renderer.pixelAt({40, 30}).r, 255);
}

}  // namespace
