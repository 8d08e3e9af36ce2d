/*
 * Shared support for layout tests. SizedView reports an intrinsic size that the test sets.
 * LayoutTest gives each test a 320 × 480 window, collects messages logged under the "layout"
 * category, and puts the previous log sink back afterwards. framesEqual compares rectangles with a
 * 1e-6 tolerance on each value. Tests add views with addSized, change them, then call layout()
 * before checking frames.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Log.h"
#include "ui/core/AutoLayout.h"
#include "ui/core/UIView.h"
#include "ui/core/UIWindow.h"

namespace layouttest {

using namespace ui;

// A view whose intrinsic size the test sets, standing in for a label or an
// image view without depending on fonts.
class SizedView : public UIView {
public:
    // Autoresizing is off so that only constraints place the view. The default reports no
    // intrinsic metric on either axis, so it sets no size of its own.
    explicit SizedView(CGSize size = {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}) : size_(size) {
        setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    CGSize intrinsicContentSize() const override { return size_; }
    void setSize(CGSize size) {
        size_ = size;
        // Without the invalidation, the next layout would keep solving with the old size.
        invalidateIntrinsicContentSize();
    }

private:
    CGSize size_;
};

// A window of a phone's size in points, and the log lines of category
// "layout" while the test runs.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous sink is kept so TearDown can reinstall it. Messages of other categories are
        // dropped.
        previousSink_ = ns::Log::setSink([this](ns::Log::Level, std::string_view category, std::string_view message) {
            if (category == "layout") logged.emplace_back(message);
        });
        window = UIView::make<UIWindow>(CGRect{0, 0, 320, 480});
    }
    void TearDown() override { ns::Log::setSink(previousSink_); }

    std::shared_ptr<SizedView> addSized(CGSize size = {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric},
                                        UIView* parent = nullptr) {
        auto v = UIView::make<SizedView>(size);
        (parent ? parent : window.get())->addSubview(v);
        return v;
    }
    void layout() {
        // Marking the window first makes layoutIfNeeded run even when nothing else has marked it
        // for layout.
        window->setNeedsLayout();
        window->layoutIfNeeded();
    }
    void resizeWindow(double width, double height) { window->setFrame({0, 0, width, height}); }

    std::shared_ptr<UIWindow> window;
    std::vector<std::string> logged;

private:
    ns::Log::Sink previousSink_;
};

inline ::testing::AssertionResult framesEqual(const CGRect& a, const CGRect& b) {
    if (std::abs(a.minX() - b.minX()) < 1e-6 && std::abs(a.minY() - b.minY()) < 1e-6 &&
        std::abs(a.width() - b.width()) < 1e-6 && std::abs(a.height() - b.height()) < 1e-6)
        return ::testing::AssertionSuccess();
    // On failure, the message prints both rectangles as origin and size.
    return ::testing::AssertionFailure() << "{" << a.minX() << ", " << a.minY() << ", " << a.width() << ", "
                                         << a.height() << "} != {" << b.minX() << ", " << b.minY() << ", "
                                         << b.width() << ", " << b.height() << "}";
}

}  // namespace layouttest
