/*
 * Builds a search bar: a rounded background holding a magnifier and a text field, a Cancel button
 * to the right of the field, and a scope segmented control below it. A FieldRelay, set as the
 * field's delegate, forwards each field question and event to the bar's delegate. Text edits,
 * scope changes and Cancel taps arrive as target actions; text edits and Cancel taps also fire the
 * observer_ callbacks that are set. The destructor detaches the relay and removes the targets so
 * nothing calls back into the destroyed bar.
 */
#include "ui/controls/UISearchBar.h"

#include <algorithm>


namespace ui {

namespace {

constexpr double kInset = 8;
constexpr double kFieldHeight = 36;
constexpr double kScopeHeight = 29;
constexpr double kMagnifierSize = 18;
constexpr double kCancelGap = 8;

}  // namespace

// The field's delegate: turns the field's questions and news into the
// search bar's.
class UISearchBar::FieldRelay : public UITextFieldDelegate {
public:
    explicit FieldRelay(UISearchBar* bar) : bar_(bar) {}
    // Called by the bar's destructor. After that, every callback skips the delegate, the should-
    // questions answer yes, and return answers false.
    void detach() { bar_ = nullptr; }

    bool textFieldShouldBeginEditing(UITextField&) override {
        auto d = bar_ ? bar_->delegate() : nullptr;
        // With no delegate, the answer is yes.
        return !d || d->searchBarShouldBeginEditing(*bar_);
    }
    void textFieldDidBeginEditing(UITextField&) override {
        if (!bar_) return;
        UISearchBar* bar = bar_;
        // The observer hears first, then the delegate.
        if (bar->observer_.didBeginEditing) bar->observer_.didBeginEditing();
        if (auto d = bar->delegate()) d->searchBarTextDidBeginEditing(*bar);
    }
    bool textFieldShouldEndEditing(UITextField&) override {
        auto d = bar_ ? bar_->delegate() : nullptr;
        return !d || d->searchBarShouldEndEditing(*bar_);
    }
    void textFieldDidEndEditing(UITextField&) override {
        if (!bar_) return;
        if (auto d = bar_->delegate()) d->searchBarTextDidEndEditing(*bar_);
    }
    bool shouldChangeCharactersInRange(UITextField&, NSRange range, const std::string& replacement) override {
        auto d = bar_ ? bar_->delegate() : nullptr;
        return !d || d->shouldChangeTextInRange(*bar_, range, replacement);
    }
    bool textFieldShouldReturn(UITextField&) override {
        if (!bar_) return false;
        // Return reports a search click to the delegate and always answers false.
        if (auto d = bar_->delegate()) d->searchBarSearchButtonClicked(*bar_);
        return false;
    }

private:
    UISearchBar* bar_;
};

UISearchBar::UISearchBar() : UIView(CGRect{0, 0, 320, kFieldRowHeight}) {
    barTint_ = UIColor::colorWithWhite(0.9, 1);
    setBackgroundColor(barTint_);

    fieldBackground_ = UIView::make<UIView>();
    fieldBackground_->setBackgroundColor(UIColor::whiteColor());
    fieldBackground_->layer().setCornerRadius(10);
    addSubview(fieldBackground_);

    magnifier_ = UIView::make<UIImageView>(UIImage::iconNamed("search", kMagnifierSize));
    magnifier_->setTintColor(UIColor::colorWithWhite(0.55, 1));
    magnifier_->setContentMode(UIViewContentMode::Center);
    fieldBackground_->addSubview(magnifier_);

    field_ = UIView::make<UITextField>();
    field_->setBorderStyle(UITextBorderStyle::None);
    field_->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    field_->setReturnKeyType(UIReturnKeyType::Search);
    field_->setKeyboardType(UIKeyboardType::WebSearch);
    field_->setAutocapitalizationType(UITextAutocapitalizationType::None);
    field_->setPlaceholder("Search");
    fieldBackground_->addSubview(field_);
    // Held by the bar as a shared pointer and given to the field as its delegate.
    relay_ = std::make_shared<FieldRelay>(this);
    field_->setDelegate(relay_);
    field_->addTarget(
        this,
        [this](UIControl&, UIEvent*) {
            if (observer_.textChanged) observer_.textChanged();
            // Fires for edits in the field. setText below calls only the observer, not the
            // delegate.
            if (auto d = delegate()) d->searchBarTextDidChange(*this, field_->text());
        },
        UIControlEventEditingChanged);

    scope_ = UIView::make<UISegmentedControl>();
    scope_->setHidden(true);
    scope_->addTarget(this, [this](UIControl&, UIEvent*) { scopeTapped(); }, UIControlEventValueChanged);
    addSubview(scope_);

    cancel_ = UIButton::buttonWithType(UIButtonType::System);
    cancel_->setTitle("Cancel", UIControlStateNormal);
    cancel_->setHidden(true);
    cancel_->addTarget(this, [this](UIControl&, UIEvent*) { cancelTapped(); }, UIControlEventTouchUpInside);
    addSubview(cancel_);
}

UISearchBar::~UISearchBar() {
    relay_->detach();
    field_->removeTarget(this);
    scope_->removeTarget(this);
    cancel_->removeTarget(this);
}

void UISearchBar::setText(std::string text) {
    // Unchanged text returns early, with no observer call.
    if (text == field_->text()) return;
    field_->setText(std::move(text));
    if (observer_.textChanged) observer_.textChanged();
}

void UISearchBar::setScopeButtonTitles(std::vector<std::string> titles) {
    scopeTitles_ = std::move(titles);
    // The old selection carries over, clamped into the new titles: index 3 with two new titles
    // becomes 1. Empty titles leave no selection set.
    const long selected = scope_->selectedSegmentIndex();
    scope_->removeAllSegments();
    for (std::size_t i = 0; i < scopeTitles_.size(); ++i) scope_->insertSegmentWithTitle(scopeTitles_[i], i);
    if (!scopeTitles_.empty())
        scope_->setSelectedSegmentIndex(std::clamp<long>(selected, 0, static_cast<long>(scopeTitles_.size()) - 1));
    // Applied again so the scope bar hides when the titles become empty, and the height updates.
    setShowsScopeBar(showsScopeBar_);
}

long UISearchBar::selectedScopeButtonIndex() const {
    // With no titles the index reads 0, whatever the control holds.
    return scopeTitles_.empty() ? 0 : scope_->selectedSegmentIndex();
}

void UISearchBar::setSelectedScopeButtonIndex(long index) {
    // Out-of-range indexes are ignored, and setting the index tells no delegate.
    if (index < 0 || index >= static_cast<long>(scopeTitles_.size())) return;
    scope_->setSelectedSegmentIndex(index);
}

void UISearchBar::setShowsScopeBar(bool shows) {
    showsScopeBar_ = shows;
    // Also stays hidden while there are no titles, even when shows is true.
    scope_->setHidden(!shows || scopeTitles_.empty());
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void UISearchBar::setShowsCancelButton(bool shows, bool) {
    // The animated flag is ignored.
    if (shows == showsCancel_) return;
    showsCancel_ = shows;
    cancel_->setHidden(!shows);
    setNeedsLayout();
}

void UISearchBar::setBarTintColor(UIColorPtr color) {
    barTint_ = std::move(color);
    setBackgroundColor(barTint_);
}

bool UISearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }

bool UISearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

void UISearchBar::scopeTapped() {
    if (auto d = delegate()) d->selectedScopeButtonIndexDidChange(*this, scope_->selectedSegmentIndex());
}

void UISearchBar::cancelTapped() {
    if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
    if (observer_.cancelled) observer_.cancelled();
}

CGSize UISearchBar::sizeThatFits(CGSize size) const {
    const bool scope = showsScopeBar_ && !scopeTitles_.empty();
    // A width of 0 or less keeps the current width. The scope row counts toward the height only
    // when it is shown and has titles.
    return {size.width > 0 ? size.width : bounds().width(), kFieldRowHeight + (scope ? kScopeRowHeight : 0)};
}

CGSize UISearchBar::intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, sizeThatFits({0, 0}).height}; }

void UISearchBar::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    // Lays out from the right: Cancel sits at the right inset, and the field ends kCancelGap
    // before it. Example: width 320 and a 60-point Cancel give right 312, Cancel at x 252, then
    // right 244, so the background runs from 8 with width 236.
    double right = b.width() - kInset;
    if (showsCancel_) {
        const CGSize c = cancel_->sizeThatFits({0, 0});
        cancel_->setFrame({right - c.width, (kFieldRowHeight - kFieldHeight) / 2, c.width, kFieldHeight});
        right -= c.width + kCancelGap;
    }
    const double top = (kFieldRowHeight - kFieldHeight) / 2;
    fieldBackground_->setFrame({kInset, top, std::max(0.0, right - kInset), kFieldHeight});
    // Inside the background the magnifier sits at x 6, 22 points wide. The field starts at 6+18+8
    // = 32, so a 236-point background leaves it 200 points.
    magnifier_->setFrame({6, (kFieldHeight - kMagnifierSize) / 2, kMagnifierSize + 4, kMagnifierSize});
    const double fieldX = 6 + kMagnifierSize + 8;
    field_->setFrame({fieldX, 0, std::max(0.0, fieldBackground_->bounds().width() - fieldX - 4), kFieldHeight});
    // The scope row sits under the field row, centred in kScopeRowHeight and raised 4 points; its
    // frame is set even while it is hidden.
    scope_->setFrame({kInset, kFieldRowHeight + (kScopeRowHeight - kScopeHeight) / 2 - 4,
                      std::max(0.0, b.width() - 2 * kInset), kScopeHeight});
}

void UISearchBar::tintColorDidChange() { setNeedsDisplay(); }

}  // namespace ui
