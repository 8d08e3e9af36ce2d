/*
 * Lists a podcast's episodes from the records on its station value and measures variable row
 * heights with a reusable off-screen episode view. Items come from a single-emission signal, cut
 * to a count when the list is a section. One row index is tracked as open; selection flips it,
 * reloads the affected rows, and height lookups and cell display both read it. Measured heights
 * are cached per row and open state, and are cleared when the table width or the data array
 * changes. Tapping the header of a section pushes the stored-episodes table for the same station.
 */
#include "ui/podcasts/VTOPodcastEpisodeListViewController.h"

#include "foundation/Format.h"
#include "model/EntityManager.h"
#include "model/VTOStation.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/core/AutoLayout.h"
#include "ui/kit/RadioStoryboard.h"
#include "ui/podcasts/PodcastEpisodesTableViewController.h"
#include "ui/podcasts/VTOPodcastEpisodeTableViewCell.h"

namespace vantuo {

namespace {
constexpr const char* kEpisodesScene = "PodcastEpisodesTable";
}  // namespace

std::shared_ptr<VTOPodcastEpisodeListViewController> VTOPodcastEpisodeListViewController::initWithType(
    VTOContentType type, ns::Value station, std::string title, std::string analyticsScreen,
    std::string analyticsHeaderClickScheme) {
    auto list = ui::UIViewController::make<VTOPodcastEpisodeListViewController>(type, std::move(station));
    list->setTitle(std::move(title));
    list->setAnalyticsScreenName(std::move(analyticsScreen));
    list->setAnalyticsHeaderClickSchemeName(std::move(analyticsHeaderClickScheme));
    return list;
}

VTOPodcastEpisodeListViewController::VTOPodcastEpisodeListViewController(VTOContentType type, ns::Value station)
    : VTOListViewController(type), station_(std::move(station)) {
    const ns::Value podcast = station_;
    setDataSource(VTOArrayDataSource::dataSourceWithCellClass<VTOPodcastEpisodeTableViewCell>(
        [podcast](ui::UIView& cell, const ns::Value&, long) {
            if (auto* row = dynamic_cast<VTOPodcastEpisodeTableViewCell*>(&cell)) row->setStation(podcast);
        }));
}

void VTOPodcastEpisodeListViewController::setupSignals() {
    VTOListViewController::setupSignals();
    // Without a data source there is no array signal to watch.
    if (!dataSource()) return;
    // New items may put other episodes on the rows: their heights are
    // measured again.
    auto weak = weakSelf<VTOPodcastEpisodeListViewController>();
    dataSource()->dataArraySignal().subscribe([weak](const std::optional<ns::Array>&) {
        if (auto self = weak.lock()) self->clearHeightCaches();
    });
}

VTOContentViewController::ItemsSignal VTOPodcastEpisodeListViewController::episodesSignal(
    std::optional<unsigned long> count) const {
    ns::Array records;
    if (auto object = station_.getObjectAs<VTOStation>()) records = object->podcastEpisodes();
    // A section shows the first records of the station's list, in episode
    // order.
    if (count && records.size() > *count) records.resize(*count);
    ns::Array items;
    for (auto& episode : VTOPodcastEpisode::fromJSONArray(records))
        items.push_back(ns::Value(std::make_shared<VTOPodcastEpisode>(std::move(episode))));
    // Emits the whole item array once as a signal.
    return ItemsSignal::just(std::optional<ns::Array>(std::move(items)));
}

VTOContentViewController::ItemsSignal VTOPodcastEpisodeListViewController::fetchAll() {
    return episodesSignal(std::nullopt);
}

VTOContentViewController::ItemsSignal VTOPodcastEpisodeListViewController::fetchNumberOfItems(unsigned long count) {
    return episodesSignal(count);
}

void VTOPodcastEpisodeListViewController::didTapHeader() {
    VTOListViewController::didTapHeader();
    // Only a section header opens the full list; otherwise the base handling is all that happens.
    if (!isSection()) return;
    auto board = ui::UIStoryboard::storyboardWithName(kRadioStoryboard);
    auto episodes = board ? std::dynamic_pointer_cast<PodcastEpisodesTableViewController>(
                                board->instantiateViewControllerWithIdentifier(kEpisodesScene))
                          : nullptr;
    if (!episodes) return;
    const auto object = station_.getObjectAs<VTOStation>();
    const ns::Value uid = object && object->uid() ? ns::Value(*object->uid()) : ns::Value();
    // The stored list filters on station.id, so the station's uid is passed on as an integer
    // value.
    episodes->setPodcastStation(ns::Value(uid.asInt()));
    if (auto em = EntityManager::sharedInstance()) episodes->setManagedObjectContext(em->mainContext());
    // A section lives inside a page: the page's navigation controller.
    auto* parent = parentViewController();
    // Prefers the parent page's navigation controller and falls back to this controller's own;
    // nothing is pushed if neither exists.
    auto* nav = parent && parent->navigationController() ? parent->navigationController() : navigationController();
    if (nav) nav->pushViewController(episodes, true);
}

void VTOPodcastEpisodeListViewController::clearHeightCaches() {
    heights_.clear();
    expandedHeights_.clear();
}

ui::CGFloat VTOPodcastEpisodeListViewController::heightForRowAtIndexPath(ui::UITableView& table,
                                                                        ui::NSIndexPath indexPath) {
    // The device turned (or the list was placed anew): texts wrap elsewhere.
    const double width = table.bounds().width();
    // A width change invalidates every cached height and drops the sizing view, whose frame was
    // set for the old width.
    if (width != measuredWidth_) {
        clearHeightCaches();
        measuredWidth_ = width;
        sizingView_.reset();
    }
    const bool expanded = indexPath.row == expandedRow_;
    // Caches are keyed by row number only, so data changes must clear them, as setupSignals does.
    const std::string key = ns::formatv("%@", static_cast<long long>(indexPath.row));
    auto& cache = expanded ? expandedHeights_ : heights_;
    // A cached height of zero or less is treated as missing and measured again.
    if (auto it = cache.find(key); it != cache.end() && it->second > 0) return it->second;

    const ns::Value item = dataSource() ? dataSource()->dataForTableIndexPath(indexPath) : ns::Value();
    if (!sizingView_) {
        sizingView_ = VTOPodcastEpisodeView::view();
        // The width minus 20 matches the cell's left and right insets of 10 each, so text wraps as
        // it will in the real row.
        sizingView_->setFrame({0, 0, width - 20, 49});
    }
    sizingView_->setPodcastEpisode(vto_podcastEpisodeFromItem(item));
    sizingView_->setExpanded(expanded);
    sizingView_->updateConstraintsIfNeeded();
    sizingView_->layoutIfNeeded();
    // The width is held at required priority (1000) while the height may shrink (50); the added 5
    // is the cell's top and bottom insets, 3 + 2.
    const double height = sizingView_->systemLayoutSizeFittingSize({width - 20, 0}, 1000, 50).height + 5;
    (sizingView_->isExpanded() ? expandedHeights_ : heights_)[key] = height;
    return height;
}

void VTOPodcastEpisodeListViewController::willDisplayCell(ui::UITableView& table, ui::UITableViewCell& cell,
                                                         ui::NSIndexPath indexPath) {
    VTOListViewController::willDisplayCell(table, cell, indexPath);
    auto* row = dynamic_cast<VTOPodcastEpisodeTableViewCell*>(&cell);
    if (!row) return;
    const bool expanded = indexPath.row == expandedRow_;
    // Reused cells may carry another row's open state; they are changed only when it differs.
    if (row->isExpanded() == expanded) return;
    row->setExpanded(expanded);
    row->setNeedsLayout();
}

void VTOPodcastEpisodeListViewController::didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    auto* row = dynamic_cast<VTOPodcastEpisodeTableViewCell*>(table.cellForRowAtIndexPath(indexPath).get());
    if (!row) return;
    const long previous = expandedRow_;
    // Tapping the open row closes it (-1); tapping any other row makes it the open one.
    expandedRow_ = row->isExpanded() ? -1 : indexPath.row;
    std::vector<ui::NSIndexPath> rows;
    // Example: with row 2 open, a tap on row 5 reloads rows 2 and 5 so row 2 closes; a second tap
    // on 5 reloads only 5.
    if (previous >= 0 && previous != indexPath.row) rows.push_back(ui::NSIndexPath(static_cast<int>(previous), indexPath.section));
    rows.push_back(indexPath);
    table.reloadRowsAtIndexPaths(rows, ui::UITableViewRowAnimation::None);
}

}  // namespace vantuo
