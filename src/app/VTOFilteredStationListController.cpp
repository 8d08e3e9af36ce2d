/*
 * Shows the stations matching one filter as tappable rows in a scroll view, with a centered
 * placeholder when there are none. viewDidLoad builds the views and starts the fetch. Its result
 * arrives on the main queue and goes to showStations, which rebuilds the rows;
 * viewDidLayoutSubviews then stacks them. A tap on a row posts the play notification with that
 * station.
 */
#include "app/VTOFilteredStationListController.h"

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "playback/VTOAdScheduler.h"
#include "service/VTOStationStore.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace {
constexpr const char* kFilteredListLog = "tabs";
constexpr double kRowHeight = 56;
constexpr double kSideMargin = 15;
}  // namespace

std::shared_ptr<VTOFilteredStationListController> VTOFilteredStationListController::initWithFilter(
    std::shared_ptr<VTOStationFilter> filter) {
    auto controller = ui::UIViewController::make<VTOFilteredStationListController>();
    // The title falls back from the localized name to the identifier, then to "". A null filter
    // gives no title and, later, no fetch.
    if (filter) controller->setTitle(filter->localizedName().value_or(filter->identifier().value_or("")));
    controller->filter_ = std::move(filter);
    return controller;
}

VTOFilteredStationListController::~VTOFilteredStationListController() { subscriptions_.dispose(); }

void VTOFilteredStationListController::setPlaceholderText(std::string text) {
    // It may be set before the view loads; viewDidLoad applies the stored text then.
    placeholder_ = std::move(text);
    if (placeholderLabel_) placeholderLabel_->setText(placeholder_);
}

void VTOFilteredStationListController::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    const auto& root = view();
    root->setBackgroundColor(vantuo::vto_viewBackgroundColor());
    list_ = ui::UIView::make<ui::UIScrollView>();
    root->addSubview(list_);
    placeholderLabel_ = ui::UIView::make<ui::UILabel>();
    placeholderLabel_->setText(placeholder_);
    placeholderLabel_->setNumberOfLines(0);
    placeholderLabel_->setTextAlignment(ui::NSTextAlignment::Center);
    placeholderLabel_->setFont(vantuo::vto_bodyTextFont());
    placeholderLabel_->setTextColor(vantuo::vto_bodyTextColor());
    root->addSubview(placeholderLabel_);
    if (!filter_) return;
    // shared_from_this requires the controller to be shared-owned, as make provides.
    std::weak_ptr<VTOFilteredStationListController> weak =
        std::static_pointer_cast<VTOFilteredStationListController>(shared_from_this());
    // Fetch errors are not reported: the placeholder stays.
    subscriptions_.add(VTOStationStore::sharedStore()->fetchStationsWithFilter(filter_, 1).deliverOnMain().subscribe(
        [weak](const std::optional<VTOStationList>& list) {
            // An empty result is ignored like an error, so the placeholder stays.
            if (auto self = weak.lock(); self && list) self->showStations(*list);
        },
        [](const ns::Error&) { ns::Log::info(kFilteredListLog, "station list not loaded"); }));
}

void VTOFilteredStationListController::showStations(std::vector<VTOStation> stations) {
    // The whole list is replaced, not merged.
    stations_ = std::move(stations);
    ns::Log::info(kFilteredListLog, "list \"" + title() + "\" with " + std::to_string(stations_.size()) + " stations");
    rebuildRows();
}

void VTOFilteredStationListController::rebuildRows() {
    // Old rows are removed first so a second result does not stack rows twice.
    for (auto& row : rows_) row->removeFromSuperview();
    rows_.clear();
    // This needs viewDidLoad to have created the label.
    placeholderLabel_->setHidden(!stations_.empty());
    std::weak_ptr<VTOFilteredStationListController> weak =
        std::static_pointer_cast<VTOFilteredStationListController>(shared_from_this());
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        auto row = ui::UIView::make<ui::UIView>();
        row->setBackgroundColor(ui::UIColor::whiteColor());
        auto label = ui::UIView::make<ui::UILabel>();
        // The name falls back to the uid, then to "". The same text serves as the row's
        // accessibility label.
        const std::string name = stations_[i].name().value_or(stations_[i].uid().value_or(""));
        label->setText(name);
        label->setFont(vantuo::vto_stationTextFont());
        label->setTextColor(vantuo::vto_bodyTextColor());
        row->setAccessibilityLabel(name);
        row->addSubview(label);
        auto separator = ui::UIView::make<ui::UIView>();
        separator->setBackgroundColor(vantuo::vto_tableViewSeparatorColor());
        row->addSubview(separator);
        auto tap = std::make_shared<ui::UITapGestureRecognizer>();
        // The tap captures the index, not the station, so playRow checks it against the list
        // current at tap time.
        tap->addTarget([weak, i](ui::UIGestureRecognizer&) {
            if (auto self = weak.lock()) self->playRow(i);
        });
        row->addGestureRecognizer(tap);
        list_->addSubview(row);
        rows_.push_back(row);
    }
    // The frames are set in viewDidLayoutSubviews, not here.
    view()->setNeedsLayout();
}

void VTOFilteredStationListController::viewDidLayoutSubviews() {
    ui::UIViewController::viewDidLayoutSubviews();
    const auto& root = view();
    const auto bounds = root->bounds();
    const auto insets = root->safeAreaInsets();
    const double width = bounds.width();
    const double top = insets.top;
    // The list fills the safe area, and its height is clamped at 0.
    const double height = std::max(0.0, bounds.height() - top - insets.bottom);
    list_->setFrame({0, top, width, height});
    placeholderLabel_->setFrame({24, top + 24, std::max(0.0, width - 48), 60});
    double y = 0;
    for (auto& row : rows_) {
        row->setFrame({0, y, width, kRowHeight});
        const auto& parts = row->subviews();
        // Subviews are read in the order rebuildRows adds them: label first, separator second. For
        // example, a width of 375 gives a label 345 wide at x 15 and a separator 360 wide at y
        // 55.5.
        if (parts.size() == 2) {
            parts[0]->setFrame({kSideMargin, 0, width - 2 * kSideMargin, kRowHeight});
            parts[1]->setFrame({kSideMargin, kRowHeight - 0.5, width - kSideMargin, 0.5});
        }
        y += kRowHeight;
    }
    // The content height is rows times 56, so three rows scroll over 168 points.
    list_->setContentSize({width, y});
}

void VTOFilteredStationListController::playRow(std::size_t index) {
    // An index past the end after a reload does nothing.
    if (index >= stations_.size()) return;
    // The controller is the sender, and the station goes in as a new shared copy under
    // kPlayNotificationStationKey.
    ns::NotificationCenter::defaultCenter().post(
        kPlayNotification, this,
        ns::Value::dict({{kPlayNotificationStationKey, ns::Value(std::make_shared<VTOStation>(stations_[index]))}}));
}
