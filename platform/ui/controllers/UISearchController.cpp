/*
 * Runs a search from a search bar over a context controller's view. The bar's callbacks drive it:
 * taking the keyboard activates, text changes refresh the results, cancel deactivates. present()
 * adds this controller as the context's child, covering the context below the bar with a view
 * holding a dimming layer and the results, and dismiss() undoes that and clears the bar.
 * updateResultsVisibility() shows either the dimming or the results, depending on whether the bar
 * has text. The delegate hears before and after each change, and the updater hears on activation
 * and text changes.
 */
#include "ui/controllers/UISearchController.h"

#include <algorithm>

#include "foundation/Log.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIScrollView.h"

namespace ui {

namespace {
constexpr UIViewAutoresizing kFlexibleSize = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
}

// The callbacks capture this; the destructor clears them.
UISearchController::UISearchController(UIViewControllerPtr searchResultsController)
    : searchBar_(UIView::make<UISearchBar>()), results_(std::move(searchResultsController)) {
    // The bar belongs to this controller, which clears the observer before
    // it goes.
    searchBar_->observe({[this] {
                             if (!active_) setActive(true);
                         },
                         [this] { textChanged(); }, [this] { setActive(false); }});
}

UISearchController::~UISearchController() { searchBar_->observe({}); }

void UISearchController::loadView() {
    auto root = UIView::make<UIView>();
    root->setAutoresizingMask(kFlexibleSize);
    dimmingView_ = UIView::make<UIView>();
    dimmingView_->setBackgroundColor(UIColor::colorWithWhite(0, 0.35));
    dimmingView_->setAutoresizingMask(kFlexibleSize);
    dimmingView_->setAccessibilityLabel("search dimming");
    // Ends the search only on a recognized tap.
    auto tap = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer& g) {
        if (g.state() == UIGestureRecognizerState::Ended) setActive(false);
    });
    dimmingView_->addGestureRecognizer(tap);
    root->addSubview(dimmingView_);
    setView(root);
}

bool UISearchController::isShowingResults() const {
    return active_ && results_ && results_->isViewLoaded() && !results_->viewIfLoaded()->isHidden();
}

void UISearchController::setActive(bool active) {
    // Repeated calls do nothing, so delegates are not told twice.
    if (active == active_) return;
    if (active)
        present();
    else
        dismiss();
}

CGRect UISearchController::coveredFrame(UIView& contextView) const {
    // Frame of the bar in the context's coordinates; bounds 600 high with the bar's bottom at 100
    // give y 100 and height 500. Off-window, the whole view is covered.
    const CGRect bar = searchBar_->convertRectToView(searchBar_->bounds(), &contextView);
    const CGRect b = contextView.bounds();
    const double top = searchBar_->window() ? std::max(b.minY(), bar.maxY()) : b.minY();
    return {b.minX(), top, b.width(), std::max(0.0, b.maxY() - top)};
}

void UISearchController::present() {
    auto context = context_.lock();
    if (auto d = delegate()) d->willPresentSearchController(*this);
    active_ = true;
    // The bar comes into view at the top of the list that carries it.
    for (UIView* v = searchBar_->superview(); v; v = v->superview()) {
        if (auto* scroll = dynamic_cast<UIScrollView*>(v)) {
            scroll->setContentOffset({scroll->contentOffset().x, -scroll->contentInset().top});
            break;
        }
    }
    if (context) {
        auto self = std::static_pointer_cast<UISearchController>(shared_from_this());
        const auto& contextView = context->view();
        context->addChildViewController(self);
        const auto& root = view();
        // Laid out first so the bar's position is current when the covered frame is taken.
        contextView->layoutIfNeeded();
        root->setFrame(coveredFrame(*contextView));
        dimmingView_->setFrame(root->bounds());
        contextView->addSubview(root);
        didMoveToParentViewController(context.get());
        if (results_) {
            addChildViewController(results_);
            const auto& rv = results_->view();
            rv->setAutoresizingMask(kFlexibleSize);
            rv->setFrame(root->bounds());
            root->addSubview(rv);
            results_->didMoveToParentViewController(this);
        }
    } else {
        // Without a context the search still turns active but shows nothing.
        ns::Log::info("ui", "search controller without a presentation context shows no results");
    }
    updateResultsVisibility();
    if (auto u = searchResultsUpdater()) u->updateSearchResultsForSearchController(*this);
    if (auto d = delegate()) d->didPresentSearchController(*this);
}

void UISearchController::dismiss() {
    if (auto d = delegate()) d->willDismissSearchController(*this);
    // Cleared before setText below, so the text change reaching textChanged() does nothing.
    active_ = false;
    searchBar_->resignFirstResponder();
    searchBar_->setText("");
    searchBar_->setShowsCancelButton(false);
    // Only taken out when this controller is its parent.
    if (results_ && results_->parentViewController() == this) {
        results_->willMoveToParentViewController(nullptr);
        results_->view()->removeFromSuperview();
        results_->removeFromParentViewController();
    }
    if (parentViewController()) {
        willMoveToParentViewController(nullptr);
        view()->removeFromSuperview();
        removeFromParentViewController();
    }
    if (auto d = delegate()) d->didDismissSearchController(*this);
}

void UISearchController::textChanged() {
    if (!active_) return;
    updateResultsVisibility();
    if (auto u = searchResultsUpdater()) u->updateSearchResultsForSearchController(*this);
}

void UISearchController::updateResultsVisibility() {
    const bool withText = !searchBar_->text().empty();
    if (results_ && results_->isViewLoaded()) results_->viewIfLoaded()->setHidden(!withText);
    // dims_ is read on each update, so a change to it while active shows at the next text change.
    if (dimmingView_) {
        // Without dimming the list below stays usable.
        dimmingView_->setHidden(withText || !dims_);
    }
}

}  // namespace ui
