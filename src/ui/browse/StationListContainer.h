#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/FetchedResultsController.h"
#include "data/Predicate.h"
#include "data/SortDescriptor.h"
#include "ui/controllers/UIViewController.h"
#include "ui/lists/FetchedResultsTableUpdates.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

// A full list of stations of the local store ("StationListContainer" of the
// storyboard "Radio"): the caller sets its title, predicate and order before
// it is shown. Each row shows a station's name and details; a tap posts the
// station-tap notification.
class StationListContainer : public ui::UIViewController,
                             public ui::UITableViewDataSource,
                             public ui::UITableViewDelegate {
public:
    static constexpr double kRowHeight = 60;

    const std::string& listName() const { return listName_; }
    void setListName(std::string name) { listName_ = std::move(name); }
    const std::optional<cd::Predicate>& fetchPredicate() const { return fetchPredicate_; }
    void setFetchPredicate(std::optional<cd::Predicate> p) { fetchPredicate_ = std::move(p); }
    const std::optional<std::string>& sectionNameKeyPath() const { return sectionNameKeyPath_; }
    void setSectionNameKeyPath(std::optional<std::string> k) { sectionNameKeyPath_ = std::move(k); }
    const std::vector<cd::SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<cd::SortDescriptor> s) { sortDescriptors_ = std::move(s); }
    // Kept for the sticky banner; no banner is requested.
    const std::optional<std::string>& stickyBannerAdTag() const { return stickyBannerAdTag_; }
    void setStickyBannerAdTag(std::optional<std::string> t) { stickyBannerAdTag_ = std::move(t); }
    const std::string& analyticsScreenName() const { return analyticsScreenName_; }
    void setAnalyticsScreenName(std::string n) { analyticsScreenName_ = std::move(n); }

    ui::UITableView* tableView() const { return tableView_.get(); }
    void removeStickyPlayer() {}

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    int numberOfSectionsInTableView(ui::UITableView&) override;
    int numberOfRowsInSection(ui::UITableView&, int section) override;
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    std::string titleForHeaderInSection(ui::UITableView&, int section) override;
    ui::CGFloat heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return kRowHeight; }
    void didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;

private:
    std::string listName_;
    std::optional<cd::Predicate> fetchPredicate_;
    std::optional<std::string> sectionNameKeyPath_;
    std::vector<cd::SortDescriptor> sortDescriptors_;
    std::optional<std::string> stickyBannerAdTag_;
    std::string analyticsScreenName_;
    std::shared_ptr<ui::UITableView> tableView_;
    std::shared_ptr<cd::FetchedResultsController> controller_;
    std::shared_ptr<ui::FetchedResultsTableUpdates> updates_;
};

}  // namespace vantuo
