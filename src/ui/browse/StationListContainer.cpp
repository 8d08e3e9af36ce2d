#include "ui/browse/StationListContainer.h"

#include "data/ManagedObjectContext.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "model/NSManagedObject+StationDetails.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/browse/StationTap.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImageView+Radio.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

namespace {
constexpr const char* kCellIdentifier = "StationListContainerCell";
}

void StationListContainer::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    setTitle(listName_);
    tableView_ = ui::UIView::make<ui::UITableView>(view()->bounds(), ui::UITableViewStyle::Plain);
    tableView_->registerClass(kCellIdentifier, [](const std::string& id) -> ui::UITableViewCellPtr {
        return ui::UIView::make<ui::UITableViewCell>(ui::UITableViewCellStyle::Subtitle, id);
    });
    tableView_->setBackgroundColor(vto_viewBackgroundColor());
    auto self = std::dynamic_pointer_cast<StationListContainer>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    tableView_->setAccessibilityLabel(listName_);
    view()->addSubview(tableView_);

    auto em = EntityManager::sharedInstance();
    auto context = em ? em->mainContext() : nullptr;
    if (!context || !context->persistentStoreCoordinator()) return;
    cd::FetchRequest request(model::kStationEntity);
    request.predicate = fetchPredicate_;
    request.sortDescriptors = sortDescriptors_;
    controller_ = std::make_shared<cd::FetchedResultsController>(std::move(request), context,
                                                                 sectionNameKeyPath_.value_or(std::string()));
    updates_ = ui::FetchedResultsTableUpdates::attach(controller_, tableView_);
    // A failed fetch shows an empty list.
    controller_->performFetch();
    tableView_->reloadData();
}

void StationListContainer::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    const auto hash = analyticsScreenName_.find('#');
    if (hash == std::string::npos)
        VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(analyticsScreenName_);
    else
        VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(analyticsScreenName_.substr(0, hash),
                                                                               analyticsScreenName_.substr(hash + 1));
}

void StationListContainer::viewDidLayoutSubviews() {
    ui::UIViewController::viewDidLayoutSubviews();
    if (tableView_) tableView_->setFrame(view()->bounds());
}

int StationListContainer::numberOfSectionsInTableView(ui::UITableView&) {
    return updates_ ? updates_->numberOfSections() : 0;
}

int StationListContainer::numberOfRowsInSection(ui::UITableView&, int section) {
    return updates_ ? updates_->numberOfRowsInSection(section) : 0;
}

std::string StationListContainer::titleForHeaderInSection(ui::UITableView&, int section) {
    return updates_ && sectionNameKeyPath_ ? updates_->titleForHeaderInSection(section) : std::string();
}

ui::UITableViewCellPtr StationListContainer::cellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
    auto station = updates_ ? updates_->objectAtIndexPath(indexPath) : nullptr;
    if (!cell || !station) return cell;
    cell->textLabel().setText(station->value("name").asString());
    cell->textLabel().setFont(vto_stationTextFont());
    cell->textLabel().setTextColor(vto_nameTitleTextColor());
    if (auto* details = cell->detailTextLabel()) {
        details->setText(detailsSummary(*station));
        details->setFont(vto_descriptionTextFont());
        details->setTextColor(vto_secondaryBodyTextColor());
    }
    const auto* logo = station->value("logo100x100Data").getData();
    auto image = logo && !logo->empty() ? ui::UIImage::imageWithData(*logo) : nullptr;
    cell->imageView().setImage(image ? image : defaultStationLogo());
    return cell;
}

void StationListContainer::didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    auto station = updates_ ? updates_->objectAtIndexPath(indexPath) : nullptr;
    if (!station) return;
    postStationTapNotification(table.cellForRowAtIndexPath(indexPath).get(), station);
}

}  // namespace vantuo
