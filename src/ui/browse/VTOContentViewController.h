#pragma once

#include <atomic>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Observable.h"
#include "foundation/Value.h"
#include "rx/Disposable.h"
#include "rx/Signal.h"
#include "ui/browse/VTOBrowserItemHeaderView.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UILabel.h"
#include "ui/kit/VTOArrayDataSource.h"
#include "ui/kit/VTOSegmentedControl.h"

namespace vantuo {

// What a content screen fetches and how it shows it; fixed when it is made.
enum VTOContentType : unsigned long {
    // A short block of a composite page: the first `length` items under a
    // header with the show-all link, fetched again after every appearance.
    VTOContentTypeSection = 0,
    // Every item, fetched on the first appearance.
    VTOContentTypeFull = 1,
    // Page after page (1, 2, ...) as the list asks for more, appended.
    VTOContentTypePaged = 2,
    // At most the first twenty items.
    VTOContentTypeFirstTwenty = 3,
};

// The base of every list and grid of the browse screens. It owns a header,
// the sort segments, a placeholder text and a spinner, and runs the fetch
// cycle that turns a signal of items into its data source's items. It shows
// no items itself: the table and grid subclasses add the list view, and the
// concrete screens override the fetch operations and the tap hooks.
//
// A subclass's loadView calls this one's, adds its content view, then calls
// makeViewConstraints() and setupSignals() (this base calls neither).
// Main thread only.
class VTOContentViewController : public ui::UIViewController {
public:
    using ItemsSignal = rx::Signal<std::optional<ns::Array>>;
    static constexpr unsigned long kFirstTwentyCount = 20;
    static constexpr double kSectionRefetchDelay = 0.5;

    explicit VTOContentViewController(VTOContentType type = VTOContentTypeFull);
    ~VTOContentViewController() override;

    VTOContentType type() const { return type_; }
    bool isSection() const { return type_ == VTOContentTypeSection; }

    unsigned long length() const { return length_; }
    void setLength(unsigned long length) { length_ = length; }
    // The pages a paged list wants; the table subclass raises it while the
    // listener scrolls. Observed: each larger value fetches the next page.
    unsigned long requestedPageCount() const { return requestedPageCount_.get(); }
    void setRequestedPageCount(unsigned long count) { requestedPageCount_.set(count); }

    // Set by the subclass before the view loads.
    const std::shared_ptr<VTOArrayDataSource>& dataSource() const { return dataSource_; }
    void setDataSource(std::shared_ptr<VTOArrayDataSource> source) { dataSource_ = std::move(source); }

    VTOBrowserItemHeaderView* headerView() const { return headerView_.lock().get(); }
    VTOSegmentedControl* sortView() const { return sortView_.lock().get(); }
    ui::UILabel* placeholderLabel() const { return placeholderLabel_.lock().get(); }
    ui::UIActivityIndicatorView* spinner() const { return spinner_.lock().get(); }

    // Shown at once, also while the placeholder is on screen.
    const std::string& placeholderText() const { return placeholderText_.get(); }
    void setPlaceholderText(std::string text) { placeholderText_.set(std::move(text)); }
    // Shown in place of the placeholder when the last fetch failed (a
    // time-out, no connection, a server error): a failure is not an empty
    // list. Empty: the placeholder shows then too.
    const std::string& failureText() const { return failureText_; }
    void setFailureText(std::string text);
    // Whether the items shown are those of a failed fetch.
    bool lastFetchFailed() const { return lastFetchFailed_; }
    // Titles of the sort segments; none: no sort control.
    const std::vector<std::string>& sortOrderNames() const { return sortOrderNames_.get(); }
    void setSortOrderNames(std::vector<std::string> names) { sortOrderNames_.set(std::move(names)); }

    // Pushed on the appearance of a stand-alone list; the text after a "#"
    // is the sub-content.
    const std::string& analyticsScreenName() const { return analyticsScreenName_; }
    void setAnalyticsScreenName(std::string name) { analyticsScreenName_ = std::move(name); }
    const std::string& analyticsHeaderClickSchemeName() const { return analyticsHeaderClickSchemeName_; }
    void setAnalyticsHeaderClickSchemeName(std::string name) { analyticsHeaderClickSchemeName_ = std::move(name); }

    // Run after didTapHeader(), and by the subclasses after
    // didTapCellWithData() with the tapped item.
    void setDidTapHeaderBlock(std::function<void()> block) { didTapHeaderBlock_ = std::move(block); }
    void setDidTapCellBlock(std::function<void(const ns::Value&)> block) { didTapCellBlock_ = std::move(block); }
    const std::function<void(const ns::Value&)>& didTapCellBlock() const { return didTapCellBlock_; }

    // Whether a fetch has been bound (a stand-alone list fetches on its
    // first appearance only).
    bool hasFetchSubscription() const { return static_cast<bool>(fetchSubscription_); }
    ui::NSLayoutConstraint* headerHeightConstraint() const { return headerHeightConstraint_.get(); }
    ui::NSLayoutConstraint* sortViewHeightConstraint() const { return sortViewHeightConstraint_.get(); }

    // Starts, or starts over, the fetch cycle for the content type.
    virtual void fetch();

    // Override points: one array of items each. The base's complete at once
    // without a value.
    virtual ItemsSignal fetchPage(unsigned long page);
    virtual ItemsSignal fetchNumberOfItems(unsigned long count);
    virtual ItemsSignal fetchAll();

    // Hooks. The base header tap pushes the header click.
    virtual void didTapHeader();
    virtual void didTapCellWithData(const ns::Value&) {}
    virtual void didTapSortOrder(long) {}

    // Every touch that travels through the screen restarts the full-screen
    // player's timer.
    ui::UIResponder* nextResponder() const override;

protected:
    void loadView() override;
    virtual void makeViewConstraints();
    virtual void setupSignals();
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // A weak pointer to this controller, for blocks and subscriptions.
    template <class T = VTOContentViewController>
    std::weak_ptr<T> weakSelf() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

private:
    ItemsSignal itemsSignalForType(const std::shared_ptr<std::atomic<bool>>& failed);
    ItemsSignal pagedItemsSignal();
    // The placeholder, show-all link, sort control and spinner for the
    // items now in the data source.
    void dataArrayDidChange(const std::optional<ns::Array>& items);
    void rebuildSortSegments();
    // The failure text after a failed fetch, else the placeholder text.
    void updatePlaceholderLabel();
    void updateHeightConstraints();

    VTOContentType type_;
    unsigned long length_ = 3;
    ns::Observable<unsigned long> requestedPageCount_{1};
    std::shared_ptr<VTOArrayDataSource> dataSource_;
    std::weak_ptr<VTOBrowserItemHeaderView> headerView_;
    std::weak_ptr<VTOSegmentedControl> sortView_;
    std::weak_ptr<ui::UILabel> placeholderLabel_;
    std::weak_ptr<ui::UIActivityIndicatorView> spinner_;
    ns::Observable<std::string> placeholderText_;
    std::string failureText_;
    bool lastFetchFailed_ = false;
    ns::Observable<std::vector<std::string>> sortOrderNames_;
    std::string analyticsScreenName_;
    std::string analyticsHeaderClickSchemeName_;
    std::function<void()> didTapHeaderBlock_;
    std::function<void(const ns::Value&)> didTapCellBlock_;
    rx::Disposable fetchSubscription_;
    ui::NSLayoutConstraintPtr headerHeightConstraint_;
    ui::NSLayoutConstraintPtr sortViewHeightConstraint_;

    // Paging: the highest page asked for in this cycle. A page that fails
    // steps it and requestedPageCount back, so scrolling asks again.
    unsigned long highestRequestedPage_ = 0;
    // Bumped by every fetch, so the replies of an earlier cycle are dropped.
    std::uint64_t fetchGeneration_ = 0;

    rx::CompositeDisposable bindings_;
    ns::Observable<std::string>::Subscription placeholderObservation_;
    ns::Observable<std::vector<std::string>>::Subscription sortNamesObservation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantuo
