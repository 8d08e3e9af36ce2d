#include "ui/mystuff/VTOForYouViewController.h"

#include "foundation/Bundle.h"
#include "service/VTOStationFilter.h"
#include "service/VTOUserStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"

namespace vantuo {

namespace {

// The scrolled column: its height, which its sections make, is the scroll
// view's content size.
class ForYouContentView : public ui::UIView {
public:
    std::string className() const override { return "VTOForYouContentView"; }
    void layoutSubviews() override {
        ui::UIView::layoutSubviews();
        if (auto* scroll = dynamic_cast<ui::UIScrollView*>(superview())) scroll->setContentSize(bounds().size);
    }
};

}  // namespace

std::shared_ptr<VTOForYouViewController> VTOForYouViewController::initForYou() {
    return ui::UIViewController::make<VTOForYouViewController>();
}

VTOForYouViewController::~VTOForYouViewController() { stationChanges_.dispose(); }

void VTOForYouViewController::loadView() {
    auto root = ui::UIView::make<ui::UIViewControllerView>(this);
    root->setBackgroundColor(vto_viewBackgroundColor());

    auto scroll = ui::UIView::make<ui::UIScrollView>();
    scroll->setAlwaysBounceVertical(true);
    scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(scroll);
    scrollView_ = scroll;
    ui::makeConstraints(*scroll, [&](ui::ConstraintMaker& make) { make.edges().equalTo(*root); });

    auto content = ui::UIView::make<ForYouContentView>();
    content->setOpaque(true);
    content->setBackgroundColor(vto_viewBackgroundColor());
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    scroll->addSubview(content);
    contentView_ = content;
    ui::makeConstraints(*content, [&](ui::ConstraintMaker& make) {
        make.leading().trailing().equalTo(*root);
        make.top().equalTo(*scroll);
    });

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
    recommendedList_->setLength(kRecommendedLength);
    for (const auto& list : {recentsList_, recommendedList_}) {
        addViewForController(list, *content);
        list->fetch();
    }
    setView(root);
    makeStackConstraints();
}

void VTOForYouViewController::updateViewConstraints() {
    makeStackConstraints();
    VTOBrowserViewController::updateViewConstraints();
}

void VTOForYouViewController::makeStackConstraints() {
    auto content = contentView_.lock();
    if (!content || !stackConstraints_.empty() || !recentsList_ || !recommendedList_) return;
    ui::UIView* above = nullptr;
    for (const auto& list : {recentsList_, recommendedList_}) {
        ui::UIView* v = list->viewIfLoaded().get();
        if (!v) continue;
        auto made = ui::makeConstraints(*v, [&](ui::ConstraintMaker& make) {
            if (above)
                make.top().equalTo(above->bottomAnchor());
            else
                make.top().equalTo(content->topAnchor());
            make.left().right().equalTo(*content);
            // A section is as high as what it shows, no higher.
            make.height().equalTo(0).priority(1);
        });
        stackConstraints_.insert(stackConstraints_.end(), made.begin(), made.end());
        above = v;
    }
    if (!above) return;
    auto last = ui::makeConstraints(*above, [&](ui::ConstraintMaker& make) {
        make.bottom().equalTo(content->bottomAnchor()).offset(-kBottomMargin);
    });
    stackConstraints_.insert(stackConstraints_.end(), last.begin(), last.end());
}

void VTOForYouViewController::viewDidAppear(bool animated) {
    VTOBrowserViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(kScreenName);
    std::weak_ptr<VTOForYouViewController> weak = std::static_pointer_cast<VTOForYouViewController>(shared_from_this());
    stationChanges_.set(VTOUserStore::sharedStore()->userChangedStationSignal().subscribe([weak](const bool&) {
        if (auto self = weak.lock(); self && self->recentsList_) self->recentsList_->fetch();
    }));
}

void VTOForYouViewController::viewDidDisappear(bool animated) {
    VTOBrowserViewController::viewDidDisappear(animated);
    stationChanges_.set(rx::Disposable());
}

}  // namespace vantuo
