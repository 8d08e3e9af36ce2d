/*
 * Implements the base content screen. loadView creates the header, sort bar, placeholder and
 * spinner, which are held weakly. makeViewConstraints lays them out and returns early if any of
 * them is gone, so it must follow loadView. setupSignals wires the data source, observed texts,
 * header tap and sort control back through weak references. fetch picks an items signal by content
 * type and hands its values to the data source on the main thread; dataArrayDidChange then toggles
 * the placeholder, link, sort bar and spinner and recomputes the collapsible heights. A generation
 * counter discards values from superseded fetches.
 */
#include "ui/browse/VTOContentViewController.h"

#include "foundation/DispatchQueue.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/browse/VTOBrowserViewController.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {

// A nullopt and an empty array both count as no items.
bool hasItems(const std::optional<ns::Array>& items) { return items && !items->empty(); }

}  // namespace

VTOContentViewController::VTOContentViewController(VTOContentType type) : type_(type) {}

VTOContentViewController::~VTOContentViewController() {
    *alive_ = false;
    fetchSubscription_.dispose();
    bindings_.dispose();
}

// ------------------------------------------------------------------- views

void VTOContentViewController::loadView() {
    auto root = ui::UIView::make<ui::UIViewControllerView>(this);
    root->setBackgroundColor(vto_viewBackgroundColor());
    setView(root);

    auto header = VTOBrowserItemHeaderView::headerViewWithTitle(title());
    // Only section-type screens show the header; its link starts hidden until items arrive.
    header->setHidden(!isSection());
    header->setShowAllHidden(true);
    header->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(header);
    headerView_ = header;

    auto sort = VTOSegmentedControl::create();
    // The sort bar stays hidden until a data change finds the control has segments.
    sort->setHidden(true);
    root->addSubview(sort);
    sortView_ = sort;

    auto placeholder = ui::UIView::make<ui::UILabel>();
    placeholder->setTextColor(vto_secondaryBodyTextColor());
    placeholder->setNumberOfLines(0);
    placeholder->setHidden(true);
    // Sections use the medium font and full screens the larger header font; a missing font keeps
    // the label's default.
    if (auto font = isSection() ? vto_mediumTextFont() : vto_headerTextFont()) placeholder->setFont(font);
    placeholder->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(placeholder);
    placeholderLabel_ = placeholder;

    auto spinner = ui::UIView::make<ui::UIActivityIndicatorView>();
    spinner->setColor(vto_bodyTextColor());
    spinner->setUserInteractionEnabled(false);
    spinner->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(spinner);
    spinner_ = spinner;
}

void VTOContentViewController::makeViewConstraints() {
    auto& root = *view();
    auto header = headerView_.lock();
    auto sort = sortView_.lock();
    auto placeholder = placeholderLabel_.lock();
    auto spinner = spinner_.lock();
    // All four views are held weakly; if any is gone, no constraints are made at all.
    if (!header || !sort || !placeholder || !spinner) return;
    ui::makeConstraints(*header, [&](ui::ConstraintMaker& make) { make.leading().top().trailing().equalTo(root); });
    // The height constraints are kept so updateHeightConstraints can collapse the header or sort
    // bar to 0 when hidden, pulling the views below them up.
    headerHeightConstraint_ = ui::makeConstraints(*header, [&](ui::ConstraintMaker& make) {
                                  make.height().equalTo(header->intrinsicContentSize().height);
                              }).front();
    ui::makeConstraints(*sort, [&](ui::ConstraintMaker& make) {
        make.leading().trailing().equalTo(root);
        make.top().equalTo(header->bottomAnchor());
    });
    sortViewHeightConstraint_ = ui::makeConstraints(*sort, [&](ui::ConstraintMaker& make) {
                                    make.height().equalTo(sort->intrinsicContentSize().height);
                                }).front();

    placeholder->setContentCompressionResistancePriority(740, ui::UILayoutConstraintAxis::Horizontal);
    const bool section = isSection();
    ui::makeConstraints(*placeholder, [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(root).offset(11);
        make.trailing().equalTo(root).offset(-11);
        // On a full screen the placeholder sits 10 points under the sort bar; in a section it
        // starts right under it and must stay above the view's bottom.
        make.top().equalTo(sort->bottomAnchor()).offset(section ? 0 : 10);
        if (section) make.bottom().lessThanOrEqualTo(root);
    });
    ui::makeConstraints(*spinner, [&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(root);
        // In a section the spinner sits under the sort bar within the view's bottom; on a full
        // screen it is centred.
        if (section) {
            make.top().equalTo(sort->bottomAnchor());
            make.bottom().lessThanOrEqualTo(root);
        } else {
            make.centerY().equalTo(root);
        }
    });
    // Sets the first constants from the current hidden states, since the constraints were created
    // at full intrinsic height.
    updateHeightConstraints();
}

void VTOContentViewController::updateHeightConstraints() {
    auto header = headerView_.lock();
    auto sort = sortView_.lock();
    if (header && headerHeightConstraint_)
        headerHeightConstraint_->setConstant(header->isHidden() ? 0 : header->intrinsicContentSize().height);
    if (sort && sortViewHeightConstraint_)
        sortViewHeightConstraint_->setConstant(sort->isHidden() ? 0 : sort->intrinsicContentSize().height);
}

// ---------------------------------------------------------------- bindings

void VTOContentViewController::setupSignals() {
    auto weak = weakSelf();
    if (dataSource_) {
        // Every change of the data array, whether from a fetch or elsewhere, refreshes the
        // placeholder, link, sort bar and spinner.
        bindings_.add(dataSource_->dataArraySignal().subscribe([weak](const std::optional<ns::Array>& items) {
            if (auto self = weak.lock()) self->dataArrayDidChange(items);
        }));
    }
    // Changes to the placeholder text or sort names re-render through a weak self, so these
    // observers never keep the controller alive.
    placeholderObservation_ = placeholderText_.observe([weak](const std::string&) {
        if (auto self = weak.lock()) self->updatePlaceholderLabel();
    });
    sortNamesObservation_ = sortOrderNames_.observe([weak](const std::vector<std::string>&) {
        if (auto self = weak.lock()) self->rebuildSortSegments();
    });
    if (auto header = headerView_.lock()) {
        bindings_.add(header->tapSignal().subscribe([weak](const rx::Unit&) {
            auto self = weak.lock();
            // A header tap counts only while the data source holds items, in step with the link
            // being shown only then.
            if (!self || !self->dataSource_ || !hasItems(self->dataSource_->dataArray())) return;
            self->didTapHeader();
            if (self->didTapHeaderBlock_) self->didTapHeaderBlock_();
        }));
    }
    if (auto sort = sortView_.lock(); sort && sort->control()) {
        // Only a listener's tap changes the selection this way, never code.
        sort->control()->addTarget(
            this,
            [weak](ui::UIControl& control, ui::UIEvent*) {
                auto self = weak.lock();
                auto* segments = dynamic_cast<ui::UISegmentedControl*>(&control);
                // The control is cast back to a segmented control to read the selected index; any
                // other control type is ignored.
                if (self && segments) self->didTapSortOrder(segments->selectedSegmentIndex());
            },
            ui::UIControlEventValueChanged);
    }
}

void VTOContentViewController::setFailureText(std::string text) {
    failureText_ = std::move(text);
    updatePlaceholderLabel();
}

void VTOContentViewController::updatePlaceholderLabel() {
    auto label = placeholderLabel_.lock();
    if (!label) return;
    // The failure text shows only when the last fetch failed and a failure text is set; e.g. a
    // failed fetch with an empty failureText_ still shows the ordinary placeholder.
    label->setText(lastFetchFailed_ && !failureText_.empty() ? failureText_ : placeholderText_.get());
}

void VTOContentViewController::dataArrayDidChange(const std::optional<ns::Array>& items) {
    const bool empty = !hasItems(items);
    updatePlaceholderLabel();
    if (auto label = placeholderLabel_.lock()) label->setHidden(!empty);
    if (auto header = headerView_.lock()) header->setShowAllHidden(empty);
    // The sort bar is shown on any data change as long as it has segments, even when there are no
    // items.
    if (auto sort = sortView_.lock())
        sort->setHidden(!sort->control() || sort->control()->numberOfSegments() == 0);
    if (auto spinner = spinner_.lock()) spinner->stopAnimating();
    updateHeightConstraints();
}

void VTOContentViewController::rebuildSortSegments() {
    auto sort = sortView_.lock();
    if (!sort || !sort->control()) return;
    auto& control = *sort->control();
    // Segments are rebuilt in order from the names, so segment i carries name i; the selection is
    // then reset to the first.
    control.removeAllSegments();
    const auto& names = sortOrderNames_.get();
    for (std::size_t i = 0; i < names.size(); ++i) control.insertSegmentWithTitle(names[i], i, false);
    control.setSelectedSegmentIndex(0);
}

// ------------------------------------------------------------- fetch cycle

VTOContentViewController::ItemsSignal VTOContentViewController::fetchPage(unsigned long) { return ItemsSignal::empty(); }

// Like fetchPage above, these defaults complete with no value, which fetch treats as a fetch that
// ended without items; subclasses override the fetch their type uses.
VTOContentViewController::ItemsSignal VTOContentViewController::fetchNumberOfItems(unsigned long) {
    return ItemsSignal::empty();
}

VTOContentViewController::ItemsSignal VTOContentViewController::fetchAll() { return ItemsSignal::empty(); }

VTOContentViewController::ItemsSignal VTOContentViewController::itemsSignalForType(
    const std::shared_ptr<std::atomic<bool>>& failed) {
    // A failure shows as no items, and is remembered for the text that
    // says so.
    const auto noting = [failed](const ItemsSignal& items) {
        return items.doError([failed](const rx::Error&) { failed->store(true); }).catchToNil();
    };
    switch (type_) {
        case VTOContentTypePaged: return pagedItemsSignal();
        case VTOContentTypeSection:
            return noting(fetchNumberOfItems(length_));
        case VTOContentTypeFirstTwenty:
            return noting(fetchNumberOfItems(kFirstTwentyCount)).map([](const std::optional<ns::Array>& items) {
                // A result that is missing or within kFirstTwentyCount passes through unchanged;
                // any items past that count are dropped.
                if (!items || items->size() <= kFirstTwentyCount) return items;
                return std::optional<ns::Array>(ns::Array(items->begin(), items->begin() + kFirstTwentyCount));
            });
        case VTOContentTypeFull:
        default:
            return noting(fetchAll());
    }
}

// Pages 1, 2, ... as requestedPageCount grows, each appended to the items
// so far; the running array is the value. A later page that fails (or ends
// without items) adds nothing, sends nothing and steps the page count back,
// so the next scroll past the threshold asks for it again; a first page
// that fails sends the empty array (the placeholder shows).
VTOContentViewController::ItemsSignal VTOContentViewController::pagedItemsSignal() {
    auto weak = weakSelf();
    return ItemsSignal::create([weak](rx::Subscriber<std::optional<ns::Array>> down) -> rx::Disposable {
        auto self = weak.lock();
        if (!self) {
            down.sendCompleted();
            return {};
        }
        auto running = std::make_shared<ns::Array>();
        rx::CompositeDisposable pages;
        // Resetting to 0 on each subscription means pages already fetched under an earlier
        // subscription are asked for again.
        self->highestRequestedPage_ = 0;
        auto stepBack = [weak](unsigned long page) {
            auto s = weak.lock();
            // The first page is not asked again by scrolling: a refetch does.
            if (!s || page < 2 || s->highestRequestedPage_ != page) return;
            s->highestRequestedPage_ = page - 1;
            // The count is lowered only if nothing raised it meanwhile; e.g. page 3 failing with
            // the count still at 3 sets it to 2, so the next scroll raises it to 3 and refetches.
            if (s->requestedPageCount() == page) s->setRequestedPageCount(page - 1);
        };
        auto observation = std::make_shared<ns::Observable<unsigned long>::Subscription>(
            self->requestedPageCount_.observe([weak, down, running, pages, stepBack](unsigned long page) {
                auto s = weak.lock();
                // Counts at or below the highest requested page are ignored, so setting the same
                // count again or lowering it fetches nothing.
                if (!s || page <= s->highestRequestedPage_) return;
                s->highestRequestedPage_ = page;
                // delivered tells the completion handler whether a value came, so a completion
                // without a value can still step back.
                auto delivered = std::make_shared<bool>(false);
                // catchToNil turns a failed page into a nil value, which the branch below handles.
                pages.add(s->fetchPage(page).catchToNil().subscribe(
                    [down, running, delivered, stepBack, page](const std::optional<ns::Array>& items) {
                        *delivered = true;
                        if (items) {
                            running->insert(running->end(), items->begin(), items->end());
                        } else if (page > 1) {
                            // Nothing changed: the rows stay as they are (a
                            // reload would show the last rows again, which
                            // would ask for the failed page at once).
                            stepBack(page);
                            return;
                        }
                        down.sendNext(*running);
                    },
                    {},
                    [down, running, delivered, stepBack, page] {
                        if (*delivered) return;
                        stepBack(page);
                        if (page == 1) down.sendNext(*running);
                    }));
            }));
        // Disposing stops watching the page count and disposes every page fetch added to pages.
        return rx::Disposable([observation, pages] {
            observation->cancel();
            pages.dispose();
        });
    });
}

void VTOContentViewController::fetch() {
    if (auto spinner = spinner_.lock()) spinner->startAnimating();
    if (auto label = placeholderLabel_.lock()) label->setHidden(true);
    // A fresh failure flag for each fetch, so an earlier fetch's failure cannot mark this one.
    auto failed = std::make_shared<std::atomic<bool>>(false);
    ItemsSignal items = itemsSignalForType(failed);
    // The previous fetch's subscription is disposed before the new one starts; the generation
    // check below also drops any value it already queued for the main thread.
    fetchSubscription_.dispose();
    const auto generation = ++fetchGeneration_;
    auto weak = weakSelf();
    auto delivered = std::make_shared<bool>(false);
    // The items reach the data source on the main thread only.
    fetchSubscription_ = items.deliverOnMain().subscribe(
        [weak, generation, delivered, failed](const std::optional<ns::Array>& value) {
            auto self = weak.lock();
            if (!self || self->fetchGeneration_ != generation) return;
            *delivered = true;
            // The flag is read at delivery and the placeholder text updated before the data source
            // receives the new items.
            self->lastFetchFailed_ = failed->load();
            self->updatePlaceholderLabel();
            if (self->dataSource_) self->dataSource_->setDataArray(value);
        },
        {},
        [weak, generation, delivered] {
            // A fetch that ends without items still stops the spinner; the
            // items shown stay.
            auto self = weak.lock();
            if (*delivered || !self || self->fetchGeneration_ != generation) return;
            // Re-runs the view updates with the data source's current array, which stops the
            // spinner.
            self->dataArrayDidChange(self->dataSource_ ? self->dataSource_->dataArray() : std::nullopt);
        });
}

// -------------------------------------------------------------- appearance

void VTOContentViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    // Sections refetch after kSectionRefetchDelay on every appearance; full screens fetch only if
    // there is no fetch subscription yet.
    if (isSection()) {
        std::weak_ptr<VTOContentViewController> weak = weakSelf();
        ns::DispatchQueue::main()->after(kSectionRefetchDelay, [weak] {
            if (auto self = weak.lock()) self->fetch();
        });
    } else if (!hasFetchSubscription()) {
        fetch();
    }
}

void VTOContentViewController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    if (isSection() || analyticsScreenName_.empty()) return;
    // A '#' splits the screen name into two parts passed separately; e.g. 'a#b' sends 'a' and 'b',
    // and a name without '#' is sent whole.
    const auto hash = analyticsScreenName_.find('#');
    if (hash == std::string::npos) {
        VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(analyticsScreenName_);
    } else {
        VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(analyticsScreenName_.substr(0, hash),
                                                                               analyticsScreenName_.substr(hash + 1));
    }
}

void VTOContentViewController::didTapHeader() {
    if (!analyticsHeaderClickSchemeName_.empty())
        VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(VTOAnalyticsClickElementLink,
                                                                       analyticsHeaderClickSchemeName_);
}

ui::UIResponder* VTOContentViewController::nextResponder() const {
    // The same timer reset as the browser pages, for content screens reached through the responder
    // chain.
    vto_enqueueResetFullScreenTimer();
    return ui::UIViewController::nextResponder();
}

}  // namespace vantuo
