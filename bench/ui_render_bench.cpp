// Drawing a full phone screen: 375 × 667 points at scale 2 with about 300
// views, 60 labels and 20 images, as a list screen has; an unchanged window;
// and measuring the same label again (cached).

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>

#include "ui/controls/UIButton.h"
#include "ui/core/CALayer.h"
#include "ui/core/TextLayout.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/host/HeadlessHost.h"

namespace {

using namespace ui;

struct ScreenFixture {
    HeadlessHost host{Screen::defaultProfile()};
    std::shared_ptr<UILabel> changing;
    int views = 0, labels = 0, images = 0;

    ScreenFixture() {
        host.window().setBackgroundColor(UIColor::whiteColor());
        auto logo = UIImage::imageWithDrawing({60, 60}, 2, false, [](cairo_t* cr) {
            cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 60, 60);
            cairo_pattern_add_color_stop_rgb(p, 0, 0.9, 0.2, 0.1);
            cairo_pattern_add_color_stop_rgb(p, 1, 0.1, 0.3, 0.9);
            cairo_set_source(cr, p);
            cairo_arc(cr, 30, 30, 28, 0, 6.283);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        });
        // 20 rows of a station list: card, logo, two labels, a button with
        // an icon, separators and small decorations (15 views per row).
        for (int row = 0; row < 20; ++row) {
            const double y = 20 + row * 32;
            auto cell = UIView::make(CGRect{0, y, 375, 32});
            cell->setBackgroundColor(UIColor::colorWithWhite(row % 2 ? 0.97 : 1.0, 1));
            host.window().addSubview(cell);
            auto card = UIView::make(CGRect{4, 1, 367, 30});
            card->setBackgroundColor(UIColor::whiteColor());
            card->layer().setCornerRadius(4);
            card->layer().setBorderWidth(0.5);
            card->layer().setBorderColor(UIColor::colorWithWhite(0.8, 1));
            cell->addSubview(card);
            auto image = UIView::make<UIImageView>(logo);
            image->setFrame({4, 2, 26, 26});
            image->setContentMode(UIViewContentMode::ScaleAspectFit);
            card->addSubview(image);
            ++images;
            for (int l = 0; l < 3; ++l) {
                auto label = UIView::make<UILabel>(CGRect{36, 2.0 + l * 9, 240, 9});
                label->setFont(UIFont::systemFontOfSize(l == 0 ? 9 : 7));
                label->setText(l == 0 ? "Station " + std::to_string(row) + " — the best hits of the eighties"
                                      : (l == 1 ? "Hamburg, Germany · Pop · Rock · 128 kbit/s" : "Now: Artist – Song title"));
                card->addSubview(label);
                ++labels;
                if (!changing) changing = label;
            }
            for (int d = 0; d < 9; ++d) {
                auto dot = UIView::make(CGRect{280.0 + d * 9, 11, 7, 7});
                dot->setBackgroundColor(UIColor::colorWithRGBA(0.2 + d * 0.05, 0.5, 0.8, 1));
                dot->layer().setCornerRadius(3.5);
                card->addSubview(dot);
            }
            auto separator = UIView::make(CGRect{36, 29.5, 335, 0.5});
            separator->setBackgroundColor(UIColor::colorWithWhite(0.85, 1));
            card->addSubview(separator);
            views += 15;
        }
        views += 1;
        host.renderFrame();
    }
};

// A full redraw: one label's text changes each frame, so the whole tree is
// drawn again (the renderer redraws the window, not a dirty region).
void BM_RenderFullScreen(benchmark::State& state) {
    ScreenFixture f;
    int n = 0;
    for (auto _ : state) {
        f.changing->setText(n++ % 2 ? "Station 0 — now playing" : "Station 0 — the best hits of the eighties");
        benchmark::DoNotOptimize(f.host.renderFrame());
    }
    state.counters["views"] = f.views;
    state.counters["labels"] = f.labels;
    state.counters["images"] = f.images;
}
BENCHMARK(BM_RenderFullScreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Nothing changed: the host finds out and draws nothing.
void BM_RenderUnchangedWindow(benchmark::State& state) {
    ScreenFixture f;
    std::size_t drawn = 0;
    for (auto _ : state) drawn += f.host.renderFrame();
    state.counters["frames_drawn"] = static_cast<double>(drawn);
}
BENCHMARK(BM_RenderUnchangedWindow);

// The same label measured again: served from the layout cache.
void BM_MeasureRepeatedLabel(benchmark::State& state) {
    auto label = UIView::make<UILabel>();
    label->setFont(UIFont::systemFontOfSize(15));
    label->setNumberOfLines(2);
    label->setText("Station 12 — the best hits of the eighties, nineties and today");
    label->sizeThatFits({200, 0});
    const auto builds = TextLayout::buildCount();
    for (auto _ : state) benchmark::DoNotOptimize(label->sizeThatFits({200, 0}));
    state.counters["layouts_built"] = static_cast<double>(TextLayout::buildCount() - builds);
}
BENCHMARK(BM_MeasureRepeatedLabel);

// For comparison: the same measurement with the cache emptied each time.
void BM_MeasureLabelUncached(benchmark::State& state) {
    auto label = UIView::make<UILabel>();
    label->setFont(UIFont::systemFontOfSize(15));
    label->setNumberOfLines(2);
    label->setText("Station 12 — the best hits of the eighties, nineties and today");
    for (auto _ : state) {
        TextLayout::clearCache();
        benchmark::DoNotOptimize(label->sizeThatFits({200, 0}));
    }
}
BENCHMARK(BM_MeasureLabelUncached);

}  // namespace

BENCHMARK_MAIN();
