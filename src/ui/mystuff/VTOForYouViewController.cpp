/*
 * Builds a scroll column that holds two station sections, recently listened and recommended,
 * stacked by vto_stackSections. Both lists fetch once when the view loads. The stack constraints
 * are made once and kept, whichever of loadView or updateViewConstraints gets there first. A
 * user-store subscription exists only between viewDidAppear and viewDidDisappear, and each signal
 * refetches the recent stations.
 */
#include "ui/mystuff/VTOForYouViewController.h"

#include "foundation/Bundle.h"
#include "service/VTOStationFilter.h"
#include "service/VTOUserStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/browse/VTOScrollingColumn.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/kit/UIColor+Radio.h"

namespace vantuo {

std::shared_ptr<VTOForYouViewController> VTOForYouViewController::initForYou() {
    return ui::UIViewController::make<VTOForYouViewController>();
}

VTOForYouViewController::~VTOForYouViewController() { stationChanges_.dispose(); }

void VTOForYouViewController::loadView() {
    auto root = ui::UIView::make<ui::UIViewControllerView>(this);
    root->setBackgroundColor(vto_viewBackgroundColor());

    const auto column = VTOScrollingColumn::addToRoot(*root);
    scrollView_ = column.scrollView;
    contentView_ = column.contentView;
    const auto& content = column.contentView;

    // Builds a section-style list for one filter, with a localized title, the given screen name
    // and scheme, and localized empty-state text.
    auto section = [](VTOStationFilterType type, const char* titleKey, const char* screen, const char* scheme,
                      const char* emptyKey) {
        auto list = VTOStationListViewController::initWithType(VTOContentTypeSection, VTOStationFilter::filterWithType(type),
                                                               ns::localized(titleKey), screen, scheme);
        list->setPlaceholderText(ns::localized(emptyKey));
        return list;
    };
    recentsList_ = section(VTOStationFilterTypeRecents, "vto_label_recentlyListened",
                           "virevar Recently listened Stations", "recent activity", "vto_label_recentActivityEmptyText");
    recommendedList_ = section(VTOStationFilterTypeRecommended, "vto_label_recommended", "virevar Recommended Stations",
                               "", "vto_label_recommendedEmpty");
    // The recommended section is limited to kRecommendedLength, that is 10, items.
    recommendedList_->setLength(kRecommendedLength);
    for (const auto& list : {recentsList_, recommendedList_}) {
        addViewForController(list, *content);
        list->fetch();
    }
    setView(root);
    // Stacking runs after setView; later calls return early once stackConstraints_ is non-empty.
    makeStackConstraints();
}

void VTOForYouViewController::updateViewConstraints() {
    makeStackConstraints();
    VTOBrowserViewController::updateViewConstraints();
}

void VTOForYouViewController::makeStackConstraints() {
    auto content = contentView_.lock();
    // If any piece is missing, stacking is skipped and a later updateViewConstraints tries again.
    if (!content || !stackConstraints_.empty() || !recentsList_ || !recommendedList_) return;
    stackConstraints_ = vto_stackSections(*content, nullptr,
                                          {recentsList_->viewIfLoaded().get(), recommendedList_->viewIfLoaded().get()},
                                          kBottomMargin);
}

void VTOForYouViewController::viewDidAppear(bool animated) {
    VTOBrowserViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(kScreenName);
    std::weak_ptr<VTOForYouViewController> weak = std::static_pointer_cast<VTOForYouViewController>(shared_from_this());
    // Setting the serial disposable replaces any subscription from an earlier appearance, so
    // repeated appearances keep only one.
    stationChanges_.set(VTOUserStore::sharedStore()->userChangedStationSignal().subscribe([weak](const bool&) {
        if (auto self = weak.lock(); self && self->recentsList_) self->recentsList_->fetch();
    }));
}

void VTOForYouViewController::viewDidDisappear(bool animated) {
    VTOBrowserViewController::viewDidDisappear(animated);
    // Replacing the subscription with an empty disposable ends it, so the hidden page stops
    // refetching.
    stationChanges_.set(rx::Disposable());
}

}  // namespace vantuo
