#pragma once

#include <memory>

#include "ui/controllers/UIViewController.h"
#include "ui/controls/UISearchBar.h"

namespace ui {

class UISearchController;

// Told when the search becomes active or inactive; all optional.
class UISearchControllerDelegate {
public:
    virtual ~UISearchControllerDelegate() = default;
    virtual void willPresentSearchController(UISearchController&) {}
    virtual void didPresentSearchController(UISearchController&) {}
    virtual void willDismissSearchController(UISearchController&) {}
    virtual void didDismissSearchController(UISearchController&) {}
};

// Asked to update the results when the search becomes active and on every
// change of the bar's text (a person's or code's).
class UISearchResultsUpdating {
public:
    virtual ~UISearchResultsUpdating() = default;
    virtual void updateSearchResultsForSearchController(UISearchController&) = 0;
};

// A search bar and a results controller. The bar lives wherever its owner
// puts it (a table's header). When the bar takes the keyboard the search
// becomes active: the search controller joins the presentation context (the
// controller that defines it) as a child and covers the context's view
// below the bar. While the bar's text is empty the results stay hidden and
// the area is dimmed (when dimming is on; a tap on it cancels the search);
// with text the results controller's view shows there. The bar's cancel
// button, or setActive(false), ends it: the keyboard goes, the text is
// cleared (telling no delegate) and the views go.
class UISearchController : public UIViewController {
public:
    explicit UISearchController(UIViewControllerPtr searchResultsController);
    ~UISearchController() override;

    UISearchBar& searchBar() const { return *searchBar_; }
    const std::shared_ptr<UISearchBar>& searchBarPtr() const { return searchBar_; }
    const UIViewControllerPtr& searchResultsController() const { return results_; }

    bool isActive() const { return active_; }
    void setActive(bool active);

    std::shared_ptr<UISearchControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UISearchControllerDelegate>& d) { delegate_ = d; }
    std::shared_ptr<UISearchResultsUpdating> searchResultsUpdater() const { return updater_.lock(); }
    void setSearchResultsUpdater(const std::shared_ptr<UISearchResultsUpdating>& u) { updater_ = u; }

    bool dimsBackgroundDuringPresentation() const { return dims_; }
    void setDimsBackgroundDuringPresentation(bool dims) { dims_ = dims; }
    bool hidesNavigationBarDuringPresentation() const { return hidesNavigationBar_; }
    void setHidesNavigationBarDuringPresentation(bool hides) { hidesNavigationBar_ = hides; }
    // The controller whose view the search covers while active (the one
    // that defines the presentation context). Held weakly.
    void setPresentationContext(const std::shared_ptr<UIViewController>& context) { context_ = context; }

    // Whether the results controller's view shows now (active, with text).
    bool isShowingResults() const;

protected:
    void loadView() override;

private:
    void present();
    void dismiss();
    void textChanged();
    void updateResultsVisibility();
    CGRect coveredFrame(UIView& contextView) const;

    std::shared_ptr<UISearchBar> searchBar_;
    UIViewControllerPtr results_;
    std::shared_ptr<UIView> dimmingView_;
    std::weak_ptr<UIViewController> context_;
    std::weak_ptr<UISearchControllerDelegate> delegate_;
    std::weak_ptr<UISearchResultsUpdating> updater_;
    bool active_ = false;
    bool dims_ = true;
    bool hidesNavigationBar_ = true;
};

}  // namespace ui
