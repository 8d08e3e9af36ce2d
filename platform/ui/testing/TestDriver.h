#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controls/UIPickerView.h"
#include "ui/controls/UISearchBar.h"
#include "ui/core/Render.h"
#include "ui/core/UIEvent.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIWindow.h"
#include "ui/host/HeadlessHost.h"

namespace ui {

class UISegmentedControl;
class UITableView;

enum class SwipeDirection { Left, Right, Up, Down };

// Drives a window as a person would, on the manual clock the test sandbox
// installs: finds views, taps, presses, pans, swipes and types at points or
// views, advances the clock, and reads back frames, texts and pixels.
// Points are in the window's space.
class TestDriver {
public:
    explicit TestDriver(HeadlessHost& host);
    ~TestDriver();

    UIWindow& window() const { return host_.window(); }
    HeadlessHost& host() const { return host_; }

    // Finding (depth first, front-most last; hidden subtrees are skipped
    // unless `includeHidden`).
    UIView* findByLabel(std::string_view label, bool includeHidden = false) const;
    UIView* findByIdentifier(std::string_view identifier, bool includeHidden = false) const;
    UIView* findByClass(std::string_view className, bool includeHidden = false) const;
    // The first view whose shown text (label, button title, field) is `text`.
    UIView* findByText(std::string_view text, bool includeHidden = false) const;
    std::vector<UIView*> findAll(const std::function<bool(const UIView&)>& match, bool includeHidden = false) const;
    template <class T>
    T* find(std::string_view label = {}) const {
        for (UIView* v : findAll([&](const UIView& v) {
                 return dynamic_cast<const T*>(&v) && (label.empty() || v.accessibilityLabel() == label);
             }))
            return static_cast<T*>(v);
        return nullptr;
    }

    // Geometry.
    CGRect frameInWindow(const UIView& view) const;
    CGPoint centerOf(const UIView& view) const;
    // Shown: not hidden, not transparent, up the whole tree, and on screen.
    bool isVisible(const UIView& view) const;
    // Shown and wholly inside the window and inside every clipping view
    // around it (a field the listener can read while typing).
    bool isWhollyInView(const UIView& view) const;
    // The view that takes the keyboard now (a focused field), or null.
    UIView* focusedView() const;

    // Touches. Each step moves the manual clock; timers due on the way fire.
    void tap(CGPoint point, unsigned taps = 1);
    void tap(const UIView& view, unsigned taps = 1) { tap(centerOf(view), taps); }
    // Fingers at all points at once, then lifted together.
    void multiTap(const std::vector<CGPoint>& points);
    void longPress(CGPoint point, double seconds = 0.8);
    void longPress(const UIView& view, double seconds = 0.8) { longPress(centerOf(view), seconds); }
    // Drags from `from` to `to` in `steps` moves over `duration` seconds;
    // `holdSeconds` waits at the end before lifting (0 = a fling).
    void pan(CGPoint from, CGPoint to, double duration = 0.3, int steps = 10, double holdSeconds = 0);
    // A quick stroke of `distance` points.
    void swipe(CGPoint from, SwipeDirection direction, double distance = 120);
    void swipe(const UIView& view, SwipeDirection direction, double distance = 120) {
        swipe(centerOf(view), direction, distance);
    }
    void scrollWheel(CGPoint at, CGPoint delta);
    // A table row's edit menu (after a long press on the row): the titles it
    // shows, empty while none is open; a tap on one of them (false when no
    // open menu shows that title).
    std::vector<std::string> editMenuTitles() const;
    bool tapEditMenuItem(std::string_view title);
    // A tap on a title of a table's section index (false when the index
    // does not show it).
    bool tapSectionIndexTitle(UITableView& table, std::string_view title);
    // A tap on the middle of a segment, as a person picks it (false when
    // the control has no such segment or does not show).
    bool tapSegment(UISegmentedControl& control, std::size_t index);

    // Turns a picker's column to `row` as a person would: taps the row
    // when it shows, else the furthest row shown on the way, until the row
    // is chosen. False when it cannot be reached.
    bool selectPickerRow(UIPickerView& picker, int row, int component);

    // Search bars: taps the field when it has no keyboard yet and types
    // the text one character at a time, as a person does (each character
    // is one change); taps the scope's segment; taps the cancel button.
    // False when the bar cannot take it (a refused field, a scope or a
    // cancel button that does not show).
    bool typeInSearchBar(UISearchBar& bar, const std::string& text);
    bool pickScope(UISearchBar& bar, long index);
    bool cancelSearch(UISearchBar& bar);

    // Keyboard (to the first responder).
    bool type(const std::string& text);
    bool pressKey(UIKey key);

    // Time.
    void advance(double seconds);
    void runUntilIdle();

    // Reading.
    // The text a view shows: label text, button title, field (dots when
    // secure), text view, segmented selection title.
    std::string textOf(const UIView& view) const;
    std::vector<std::string> visibleTexts() const;
    Renderer::Pixel pixelAt(CGPoint point);
    // Draws the window into a PNG to look at.
    bool snapshot(const std::filesystem::path& file);

private:
    void showFrame() const;
    HeadlessHost& host_;
    std::uint64_t nextTouch_ = 100;
};

// One call to look at a view while building it: a PNG of the view alone.
bool snapshotToPNG(const UIView& view, const std::filesystem::path& file);

}  // namespace ui
