/*
 * Drives a headless window for tests: queries render a frame, then walk the view tree to find
 * views or read their text. Input helpers feed touches, scrolls, text and keys to the window while
 * stepping the main run loop's manual clock. A gesture first renders a frame so that layout
 * matches what would be shown, moves the clock between its touch events, and ends with
 * runUntilIdle, so timers and callbacks due on the way have run before it returns. The
 * higher-level helpers find a target's rect, convert it to window space, tap it, and check the
 * resulting state. nextTouch_ gives each touch a fresh id.
 */
#include "ui/testing/TestDriver.h"

#include "foundation/RunLoop.h"
#include "ui/controls/UIButton.h"
#include "ui/controls/UISegmentedControl.h"
#include "ui/controls/UITextField.h"
#include "ui/core/UILabel.h"
#include "ui/core/UITextView.h"
#include "ui/lists/UITableView.h"
#include "ui/lists/UITableViewRowMenu.h"

namespace ui {

namespace {

// The clock step between touch-down and touch-up, and between the taps of a repeated tap.
constexpr double kTouchStep = 0.05;

// Visits views depth first, parent before its subviews, so later siblings, which are drawn in
// front, come later. A hidden view, or one with alpha under 0.01, is pruned together with its
// whole subtree unless includeHidden is set.
void walk(const UIView& v, bool includeHidden, const std::function<void(const UIView&)>& fn) {
    if (!includeHidden && (v.isHidden() || v.alpha() < 0.01)) return;
    fn(v);
    for (const auto& s : v.subviews()) walk(*s, includeHidden, fn);
}

}  // namespace

TestDriver::TestDriver(HeadlessHost& host) : host_(host) {}
TestDriver::~TestDriver() = default;

// A person finds and touches what the screen shows: the frame that the
// window host would have drawn by now, laid out.
void TestDriver::showFrame() const { host_.renderFrame(); }

// A frame is rendered first so that layout is current. walk hands out const references, and the
// const_cast lets callers act on the views found.
std::vector<UIView*> TestDriver::findAll(const std::function<bool(const UIView&)>& match, bool includeHidden) const {
    showFrame();
    std::vector<UIView*> out;
    walk(window(), includeHidden, [&](const UIView& v) {
        if (match(v)) out.push_back(const_cast<UIView*>(&v));
    });
    return out;
}

UIView* TestDriver::findByLabel(std::string_view label, bool includeHidden) const {
    auto all = findAll([&](const UIView& v) { return v.accessibilityLabel() == label; }, includeHidden);
    // The first match in walk order is the outermost or back-most one.
    return all.empty() ? nullptr : all.front();
}

UIView* TestDriver::findByIdentifier(std::string_view identifier, bool includeHidden) const {
    auto all = findAll([&](const UIView& v) { return v.accessibilityIdentifier() == identifier; }, includeHidden);
    return all.empty() ? nullptr : all.front();
}

UIView* TestDriver::findByClass(std::string_view className, bool includeHidden) const {
    auto all = findAll([&](const UIView& v) { return v.className() == className; }, includeHidden);
    return all.empty() ? nullptr : all.front();
}

// Views whose superview is a button are skipped.
UIView* TestDriver::findByText(std::string_view text, bool includeHidden) const {
    auto all = findAll(
        [&](const UIView& v) {
            // A button's title label would match too; the button is the one to tap.
            if (dynamic_cast<const UIButton*>(v.superview())) return false;
            return textOf(v) == text;
        },
        includeHidden);
    return all.empty() ? nullptr : all.front();
}

CGRect TestDriver::frameInWindow(const UIView& view) const { return view.convertRectToView(view.bounds(), nullptr); }

CGPoint TestDriver::centerOf(const UIView& view) const { return frameInWindow(view).center(); }

// Every ancestor must be shown and not transparent, and the view must be in this driver's window.
// A frame that only partly overlaps the window still counts as visible.
bool TestDriver::isVisible(const UIView& view) const {
    for (const UIView* v = &view; v; v = v->superview())
        if (v->isHidden() || v->alpha() < 0.01) return false;
    if (view.window() != &window()) return false;
    const CGRect f = frameInWindow(view);
    return f.intersects(window().bounds());
}

// Only ancestors that clip are checked, because a subview may extend past an ancestor that does
// not clip and still be seen.
bool TestDriver::isWhollyInView(const UIView& view) const {
    if (!isVisible(view)) return false;
    const CGRect f = frameInWindow(view);
    if (!window().bounds().contains(f)) return false;
    for (const UIView* up = view.superview(); up; up = up->superview()) {
        if (!up->clipsToBounds()) continue;
        if (!frameInWindow(*up).contains(f)) return false;
    }
    return true;
}

// Null when the current responder is not a view.
UIView* TestDriver::focusedView() const { return dynamic_cast<UIView*>(UIResponder::current()); }

void TestDriver::advance(double seconds) { ns::RunLoop::main().advance(seconds); }
void TestDriver::runUntilIdle() { ns::RunLoop::main().runUntilIdle(); }

// Each tap uses a new touch id. For taps = 2 the sequence is: down, 0.05 s, up, idle, 0.05 s,
// down, 0.05 s, up, idle.
void TestDriver::tap(CGPoint point, unsigned taps) {
    for (unsigned i = 0; i < taps; ++i) {
        if (i > 0) advance(kTouchStep);
        showFrame();
        const auto id = nextTouch_++;
        window().touchDown(id, point);
        advance(kTouchStep);
        window().touchUp(id, point);
        runUntilIdle();
    }
}

// Each point gets its own id, and all touches go down in one batch and come up in one batch.
void TestDriver::multiTap(const std::vector<CGPoint>& points) {
    showFrame();
    std::vector<UIWindow::TouchChange> changes;
    for (const auto& p : points) changes.push_back({nextTouch_++, p});
    window().touchesDown(changes);
    advance(kTouchStep);
    window().touchesUp(changes);
    runUntilIdle();
}

// The finger stays down for `seconds` of clock time, so timers that are due while it is held fire
// before the lift.
void TestDriver::longPress(CGPoint point, double seconds) {
    showFrame();
    const auto id = nextTouch_++;
    window().touchDown(id, point);
    advance(seconds);
    window().touchUp(id, point);
    runUntilIdle();
}

// steps is raised to at least 1, which avoids dividing by zero. Move i goes to fraction i/steps of
// the way. For example, from (0,0) to (100,0) with 4 steps, moves land at x = 25, 50, 75 and 100,
// so the last move and the lift are both at `to`.
void TestDriver::pan(CGPoint from, CGPoint to, double duration, int steps, double holdSeconds) {
    showFrame();
    const auto id = nextTouch_++;
    steps = std::max(1, steps);
    window().touchDown(id, from);
    for (int i = 1; i <= steps; ++i) {
        advance(duration / steps);
        const double f = static_cast<double>(i) / steps;
        window().touchMove(id, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    if (holdSeconds > 0) advance(holdSeconds);
    window().touchUp(id, to);
    runUntilIdle();
}

// Window y grows downward, so Up subtracts from y. The stroke is a pan lasting 0.1 s with 5 moves
// and no hold.
void TestDriver::swipe(CGPoint from, SwipeDirection direction, double distance) {
    CGPoint to = from;
    switch (direction) {
    case SwipeDirection::Left: to.x -= distance; break;
    case SwipeDirection::Right: to.x += distance; break;
    case SwipeDirection::Up: to.y -= distance; break;
    case SwipeDirection::Down: to.y += distance; break;
    }
    pan(from, to, 0.1, 5);
}

// Unlike the touch helpers, no frame is rendered before the scroll is sent.
void TestDriver::scrollWheel(CGPoint at, CGPoint delta) {
    window().sendScroll(at, delta);
    runUntilIdle();
}

// If the field has no keyboard, it must show and take first responder after a tap; otherwise the
// result is false before anything is typed.
bool TestDriver::typeInSearchBar(UISearchBar& bar, const std::string& text) {
    auto& field = bar.searchTextField();
    showFrame();
    if (!field.isFirstResponder()) {
        if (!isVisible(field)) return false;
        tap(field);
        if (!field.isFirstResponder()) return false;
    }
    // One UTF-8 character at a time.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        if (!type(text.substr(i, n))) return false;
        i += n;
    }
    return true;
}

bool TestDriver::pickScope(UISearchBar& bar, long index) {
    auto& scope = bar.scopeBar();
    showFrame();
    // An out-of-range index or a scope bar that does not show gives false without a tap.
    if (index < 0 || static_cast<std::size_t>(index) >= scope.numberOfSegments() || !isVisible(scope)) return false;
    const CGRect r = scope.rectForSegmentAtIndex(static_cast<std::size_t>(index));
    // The segment rect is in the scope bar's space and is converted to window space; a null target
    // view means the window.
    tap(scope.convertPointToView({r.midX(), r.midY()}, nullptr));
    // Success is judged by the selection that results from the tap, not by the tap itself.
    return scope.selectedSegmentIndex() == index;
}

bool TestDriver::cancelSearch(UISearchBar& bar) {
    auto& cancel = bar.cancelButton();
    showFrame();
    // True as soon as the tap is sent; what the tap does is not checked.
    if (!isVisible(cancel)) return false;
    tap(cancel);
    return true;
}

bool TestDriver::type(const std::string& text) {
    // True only when the window took the text; the run loop is drained either way.
    const bool took = window().sendText(text);
    runUntilIdle();
    return took;
}

bool TestDriver::pressKey(UIKey key) {
    const bool took = window().sendKey(key);
    runUntilIdle();
    return took;
}

// The casts are tried in order and the first match decides. A label's attributed text wins over
// its plain text. A segmented control gives its selected segment's title, or empty when no segment
// is selected (index -1).
std::string TestDriver::textOf(const UIView& view) const {
    if (auto* l = dynamic_cast<const UILabel*>(&view)) return l->attributedText() ? l->attributedText()->string() : l->text();
    if (auto* b = dynamic_cast<const UIButton*>(&view)) return b->currentTitle().value_or("");
    if (auto* f = dynamic_cast<const UITextField*>(&view)) return f->displayedText();
    if (auto* t = dynamic_cast<const UITextView*>(&view)) return t->text();
    if (auto* s = dynamic_cast<const UISegmentedControl*>(&view)) {
        const long i = s->selectedSegmentIndex();
        return i >= 0 ? s->titleForSegmentAtIndex(i).value_or("") : "";
    }
    return {};
}

std::vector<std::string> TestDriver::editMenuTitles() const {
    std::vector<std::string> titles;
    // Only the first menu found is read. The result is empty when none is open or the menu is
    // hidden.
    auto* menu = dynamic_cast<UITableViewRowMenu*>(findByClass("UITableViewRowMenu"));
    if (!menu) return titles;
    for (const auto& entry : menu->entries()) titles.push_back(entry.title);
    return titles;
}

bool TestDriver::tapEditMenuItem(std::string_view title) {
    auto* menu = dynamic_cast<UITableViewRowMenu*>(findByClass("UITableViewRowMenu"));
    if (!menu || !menu->callout()) return false;
    // Buttons are matched by accessibility label, which the menu sets to the entry's title. The
    // tap goes through the window, so the button's own touch path runs.
    for (const auto& item : menu->callout()->subviews()) {
        if (item->accessibilityLabel() != title) continue;
        tap(*item);
        return true;
    }
    return false;
}

bool TestDriver::tapSectionIndexTitle(UITableView& table, std::string_view title) {
    UIView* index = table.sectionIndexView();
    if (!index) return false;
    // The rect is relative to the index view, so it is shifted by that view's frame in the window.
    // A height of zero or less means the title is not shown.
    const CGRect rect = table.rectForSectionIndexTitle(std::string(title));
    if (rect.height() <= 0) return false;
    const CGRect inWindow = frameInWindow(*index);
    tap(CGPoint{inWindow.minX() + rect.midX(), inWindow.minY() + rect.midY()});
    return true;
}

bool TestDriver::tapSegment(UISegmentedControl& control, std::size_t index) {
    if (index >= control.numberOfSegments() || !isVisible(control)) return false;
    // The segment's centre, in the control's own space, is converted to window space.
    tap(control.convertPointToView(control.rectForSegmentAtIndex(index).center(), nullptr));
    return true;
}

std::vector<std::string> TestDriver::visibleTexts() const {
    std::vector<std::string> out;
    // Button titles are taken from the button itself, not its inner label. Empty texts are
    // dropped, and order follows the tree.
    for (UIView* v : findAll([&](const UIView& v) { return isVisible(v); })) {
        if (dynamic_cast<const UIButton*>(v->superview())) continue;
        std::string t = textOf(*v);
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

Renderer::Pixel TestDriver::pixelAt(CGPoint point) { return host_.pixelAt(point); }

bool TestDriver::snapshot(const std::filesystem::path& file) { return host_.writePNG(file); }

bool snapshotToPNG(const UIView& view, const std::filesystem::path& file) { return ui::snapshot(view, file); }

// Each round taps the furthest row, toward the target, that lies wholly in the picker. The loop is
// capped at 1000 rounds.
bool TestDriver::selectPickerRow(UIPickerView& picker, int row, int component) {
    if (row < 0 || row >= picker.numberOfRowsInComponent(component)) return false;
    for (int step = 0; step < 1000 && picker.selectedRowInComponent(component) != row; ++step) {
        showFrame();
        const int selected = picker.selectedRowInComponent(component);
        const int direction = row > selected ? 1 : -1;
        // The furthest row shown between the chosen one and the target.
        int aim = selected;
        // The scan runs up to and including `row`, and stops at the first row that is empty or
        // sticks out of the picker's bounds.
        for (int r = selected + direction; r != row + direction; r += direction) {
            const CGRect rect = picker.rectForRow(r, component);
            // Only rows wholly inside the picker take a tap.
            if (rect.isEmpty() || rect.minY() < picker.bounds().minY() || rect.maxY() > picker.bounds().maxY()) break;
            aim = r;
        }
        // No row toward the target shows, so a tap cannot move the picker any further.
        if (aim == selected) return false;
        const CGRect rect = picker.rectForRow(aim, component);
        const CGRect frame = frameInWindow(picker);
        // The rect is in the picker's bounds space. Subtracting the bounds origin makes it
        // frame-relative before the frame origin is added. For example, frame minY 300, bounds
        // minY 40 and rect midY 130 give y = 300 + 130 - 40 = 390.
        tap(CGPoint{frame.minX() + rect.midX() - picker.bounds().minX(), frame.minY() + rect.midY() - picker.bounds().minY()});
        // A tap that leaves the selection unchanged ends the loop rather than repeating the same
        // tap.
        if (picker.selectedRowInComponent(component) == selected) return false;
    }
    // This check also covers the loop stopping at its 1000-round cap.
    return picker.selectedRowInComponent(component) == row;
}

}  // namespace ui
