#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/FetchedResultsController.h"
#include "data/ManagedObjectContext.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/lists/UITableView.h"
#include "ui/podcasts/PodcastEpisodeTableViewCell.h"

namespace vantuo {

// Every stored episode of one podcast, newest first, from the local store
// ("PodcastEpisodesTable" of the storyboard "Radio"). A row shows the title,
// the day, duration and description cut to two lines with a "more" hint,
// and a play button by the episode's play status; a tap opens the row's
// whole description, a second tap closes it, and opening another row closes
// the first. Store saves reload it. Its view is its table.
class PodcastEpisodesTableViewController : public ui::UIViewController,
                                           public ui::UITableViewDataSource,
                                           public ui::UITableViewDelegate,
                                           public cd::FetchedResultsControllerDelegate {
public:
    static constexpr double kEstimatedRowHeight = 85;

    PodcastEpisodesTableViewController() = default;
    ~PodcastEpisodesTableViewController() override;

    // The podcast's id; set before the table first asks for rows.
    const ns::Value& podcastStation() const { return podcastStation_; }
    void setPodcastStation(ns::Value station) { podcastStation_ = std::move(station); }
    const cd::ManagedObjectContextPtr& managedObjectContext() const { return context_; }
    void setManagedObjectContext(cd::ManagedObjectContextPtr context) { context_ = std::move(context); }

    // Built on first use; null without a context.
    std::shared_ptr<cd::FetchedResultsController> fetchedResultsController();
    ui::UITableView* tableView() const { return table_.get(); }

    // A row's play button: pauses the playing episode, plays any other.
    void playButtonTouched(ui::UIView& sender);
    static void configurePlayButton(ui::UIButton& button, const std::string& normalImage,
                                    const std::string& highlightedImage = {});
    // Reloads the table on the main queue (store saves of any context).
    void mergeChanges(const ns::Notification& notification);

    // UITableViewDataSource
    int numberOfSectionsInTableView(ui::UITableView&) override;
    int numberOfRowsInSection(ui::UITableView&, int section) override;
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    bool canEditRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return false; }
    // UITableViewDelegate
    std::optional<ui::NSIndexPath> willSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    void didDeselectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    // FetchedResultsControllerDelegate
    void controllerDidChangeContent(cd::FetchedResultsController&) override;

    // The details text of a row: "<day> • <description>", or with a
    // readable duration "<day> • <duration> • <description>"; the day and
    // duration are dark grey, the rest grey.
    static ui::NSAttributedStringPtr detailsText(const cd::ManagedObject& episode);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    cd::ManagedObjectPtr episodeAt(ui::NSIndexPath indexPath);
    void configureCell(PodcastEpisodeTableViewCell& cell, const cd::ManagedObject& episode);
    void setRowOpen(ui::UITableView& table, ui::NSIndexPath indexPath, bool open);

    ns::Value podcastStation_;
    cd::ManagedObjectContextPtr context_;
    std::shared_ptr<cd::FetchedResultsController> controller_;
    bool controllerBuilt_ = false;
    std::shared_ptr<ui::UITableView> table_;
    ns::NotificationCenter::Token saveObservation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantuo
