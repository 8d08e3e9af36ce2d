#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/UIButton.h"
#include "ui/controls/UISegmentedControl.h"
#include "ui/controls/UITextField.h"
#include "ui/core/UIImageView.h"

namespace ui {

class UISearchBar;

// What a search bar tells and asks its delegate. Only a person's edits,
// scope taps and button taps reach it: text or a scope set from code tells
// nobody. The defaults allow everything and do nothing.
class UISearchBarDelegate {
public:
    virtual ~UISearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(UISearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(UISearchBar&) {}
    virtual bool searchBarShouldEndEditing(UISearchBar&) { return true; }
    virtual void searchBarTextDidEndEditing(UISearchBar&) {}
    // `range` is in bytes of the UTF-8 text; `replacement` may be empty.
    virtual bool shouldChangeTextInRange(UISearchBar&, NSRange /*range*/, const std::string& /*replacement*/) {
        return true;
    }
    virtual void searchBarTextDidChange(UISearchBar&, const std::string& /*searchText*/) {}
    virtual void searchBarSearchButtonClicked(UISearchBar&) {}
    virtual void searchBarCancelButtonClicked(UISearchBar&) {}
    virtual void selectedScopeButtonIndexDidChange(UISearchBar&, long /*selectedScope*/) {}
};

// A search field (magnifier, text, clear button) with an optional cancel
// button at its right and an optional scope bar (a segmented row) under it.
// The field takes the keyboard when tapped; return is the search button.
// A search controller that owns the bar follows it through observe(),
// apart from the delegate, which stays the screen's.
class UISearchBar : public UIView {
public:
    static constexpr double kFieldRowHeight = 56;
    static constexpr double kScopeRowHeight = 44;

    UISearchBar();
    ~UISearchBar() override;
    std::string className() const override { return "UISearchBar"; }

    const std::string& text() const { return field_->text(); }
    // Tells no delegate.
    void setText(std::string text);
    const std::string& placeholder() const { return field_->placeholder(); }
    void setPlaceholder(std::string placeholder) { field_->setPlaceholder(std::move(placeholder)); }

    const std::vector<std::string>& scopeButtonTitles() const { return scopeTitles_; }
    void setScopeButtonTitles(std::vector<std::string> titles);
    long selectedScopeButtonIndex() const;
    // Tells no delegate.
    void setSelectedScopeButtonIndex(long index);
    bool showsScopeBar() const { return showsScopeBar_; }
    void setShowsScopeBar(bool shows);
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);

    const UIColorPtr& barTintColor() const { return barTint_; }
    void setBarTintColor(UIColorPtr color);

    std::shared_ptr<UISearchBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UISearchBarDelegate>& d) { delegate_ = d; }

    // The parts, for looks and for tests.
    UITextField& searchTextField() const { return *field_; }
    UISegmentedControl& scopeBar() const { return *scope_; }
    UIButton& cancelButton() const { return *cancel_; }

    // Whether the field has the keyboard.
    bool isEditing() const { return field_->isFirstResponder(); }
    bool canBecomeFirstResponder() const override { return field_->isEnabled(); }
    // The field takes (or gives back) the keyboard.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // For the one search controller that owns the bar: editing began, the
    // text changed (also from code), the cancel button was tapped. Set
    // again to replace; empty functions to stop.
    struct Observer {
        std::function<void()> didBeginEditing;
        std::function<void()> textChanged;
        std::function<void()> cancelled;
    };
    void observe(Observer observer) { observer_ = std::move(observer); }

    // As high as its rows (56, and 44 more with the scope bar), as wide as given.
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void layoutSubviews() override;
    void tintColorDidChange() override;

private:
    class FieldRelay;
    void scopeTapped();
    void cancelTapped();

    std::shared_ptr<UIView> fieldBackground_;
    std::shared_ptr<UIImageView> magnifier_;
    std::shared_ptr<UITextField> field_;
    std::shared_ptr<UISegmentedControl> scope_;
    std::shared_ptr<UIButton> cancel_;
    std::shared_ptr<FieldRelay> relay_;
    std::vector<std::string> scopeTitles_;
    bool showsScopeBar_ = false;
    bool showsCancel_ = false;
    UIColorPtr barTint_;
    std::weak_ptr<UISearchBarDelegate> delegate_;
    Observer observer_;
};

}  // namespace ui
