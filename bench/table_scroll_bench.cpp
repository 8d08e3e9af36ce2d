// A station list of 10,000 rows (two labels and a logo per row) in a
// 375 × 667 window at scale 2: one frame of scrolling drawn (a few points
// and a whole screen per frame), and reloadData with the visible rows made
// again.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/host/HeadlessHost.h"
#include "ui/lists/UITableView.h"

namespace {

using namespace ui;

struct Stations : UITableViewDataSource {
    std::vector<std::string> names, details;
    UIImagePtr logo;
    int cellsMade = 0;
    Stations() {
        for (int i = 0; i < 10000; ++i) {
            names.push_back("Station " + std::to_string(i) + " — the best hits of the eighties");
            details.push_back(i % 3 ? "Hamburg, Germany · Pop · 128 kbit/s" : "Wien, Austria · Jazz · 96 kbit/s");
        }
        logo = UIImage::imageWithDrawing({60, 60}, 2, false, [](cairo_t* cr) {
            cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 60, 60);
            cairo_pattern_add_color_stop_rgb(p, 0, 0.9, 0.2, 0.1);
            cairo_pattern_add_color_stop_rgb(p, 1, 0.1, 0.3, 0.9);
            cairo_set_source(cr, p);
            cairo_arc(cr, 30, 30, 28, 0, 6.283);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        });
    }
    int numberOfRowsInSection(UITableView&, int) override { return static_cast<int>(names.size()); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, NSIndexPath p) override {
        auto cell = t.dequeueReusableCellWithIdentifier("station");
        if (!cell) {
            ++cellsMade;
            cell = UIView::make<UITableViewCell>(UITableViewCellStyle::Subtitle, "station");
            cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        }
        cell->textLabel().setText(names[p.row]);
        cell->detailTextLabel()->setText(details[p.row]);
        cell->imageView().setImage(logo);
        return cell;
    }
};

struct TableFixture {
    HeadlessHost host{Screen::defaultProfile()};
    std::shared_ptr<Stations> stations = std::make_shared<Stations>();
    std::shared_ptr<UITableView> table = UIView::make<UITableView>();
    TableFixture() {
        host.window().setBackgroundColor(UIColor::whiteColor());
        table->setFrame({0, 20, 375, 647});
        table->setRowHeight(60);
        table->setDataSource(stations);
        host.window().addSubview(table);
        host.renderFrame();
    }
    // Scrolls by `step` points (back to the top at the end) and draws.
    void frame(double step) {
        double y = table->contentOffset().y + step;
        if (y > table->maximumContentOffset().y) y = 0;
        table->setContentOffset({0, y});
        host.renderFrame();
    }
};

void scroll(benchmark::State& state, double step) {
    TableFixture f;
    for (auto _ : state) f.frame(step);
    state.counters["cells_made"] = f.stations->cellsMade;
    state.counters["subviews"] = static_cast<double>(f.table->subviews().size());
}

// A steady scroll: 12 points a frame (720 points a second), a new row every
// fifth frame.
void BM_ScrollFrame(benchmark::State& state) { scroll(state, 12); }
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The worst case, a fling of a whole screen a frame: every row is new.
void BM_ScrollFrameWholeScreen(benchmark::State& state) { scroll(state, 647); }
BENCHMARK(BM_ScrollFrameWholeScreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// reloadData on the 10,000 rows, which also makes the visible rows again.
void BM_ReloadData(benchmark::State& state) {
    TableFixture f;
    f.table->setContentOffset({0, 300000});
    f.host.renderFrame();
    for (auto _ : state) f.table->reloadData();
    state.counters["rows"] = f.table->numberOfRowsInSection(0);
}
BENCHMARK(BM_ReloadData)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same with the frame that shows the reloaded rows.
void BM_ReloadDataAndDraw(benchmark::State& state) {
    TableFixture f;
    f.table->setContentOffset({0, 300000});
    f.host.renderFrame();
    for (auto _ : state) {
        f.table->reloadData();
        f.host.renderFrame();
    }
}
BENCHMARK(BM_ReloadDataAndDraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
