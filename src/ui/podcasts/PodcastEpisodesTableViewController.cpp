/*
 * Shows the stored episodes of one podcast in a table, read through a fetched results controller
 * that is built lazily on the first data-source call from the station id and context set
 * beforehand. Each row is configured from its episode: the details text, plus button images and a
 * spinner chosen by the episode's stream status. A play tap walks up from the button to its row
 * and posts a play or pause request for that episode. Row taps open or close the details by
 * changing the cell's state and letting the table re-measure heights. Any context save triggers a
 * full reload on the main queue.
 */
#include "ui/podcasts/PodcastEpisodesTableViewController.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "model/Model.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "model/PlayRequest.h"
#include "model/StoredStation.h"
#include "ui/browse/StoredRows.h"
#include "ui/core/UIImage.h"
#include "ui/kit/UIColor+Radio.h"
#include "system/NSDate+Formatter.h"

namespace vantuo {

namespace {

// An episode's stream status, kept as a station's is.
PlayStatus playStatusOf(const cd::ManagedObject& episode) {
    // The stored integer is cast straight to PlayStatus; a value outside the enum falls through to
    // the default case in configureCell.
    return static_cast<PlayStatus>(episode.value("streamPlayingStatus").asInt());
}

// Walks up the superview chain from `view` to the nearest episode cell, so a tap on any nested
// control finds its row; returns null when no ancestor is one.
PodcastEpisodeTableViewCell* episodeCellContaining(ui::UIView* view) {
    for (; view; view = view->superview())
        if (auto* cell = dynamic_cast<PodcastEpisodeTableViewCell*>(view)) return cell;
    return nullptr;
}

// Any non-string value, including a missing key, becomes the empty string.
std::string textOf(const ns::Value& value) {
    if (const auto* text = value.getString()) return *text;
    return {};
}

}  // namespace

// The pending reload blocks in mergeChanges hold only a weak_ptr to alive_, which expires once
// this object's members are destroyed, so a block that runs after teardown does nothing.
PodcastEpisodesTableViewController::~PodcastEpisodesTableViewController() { *alive_ = false; }

// Caches the controller only when building it succeeded; a null result, such as before a context
// is set, is retried on the next call.
std::shared_ptr<cd::FetchedResultsController> PodcastEpisodesTableViewController::fetchedResultsController() {
    if (controllerBuilt_) return controller_;
    cd::FetchRequest request(model::kPodcastEpisodeEntity);
    // Limits the fetch to this podcast's episodes; podcastStation_ must already hold the id at
    // this point, because the request is built only once.
    request.predicate = cd::key("station.id") == podcastStation_;
    // Sorts by published date, newest first.
    request.sortDescriptors = {cd::SortDescriptor("published", false)};
    controller_ = storedrows::makeController(
        std::move(request), context_, std::dynamic_pointer_cast<PodcastEpisodesTableViewController>(shared_from_this()));
    controllerBuilt_ = controller_ != nullptr;
    return controller_;
}

cd::ManagedObjectPtr PodcastEpisodesTableViewController::episodeAt(ui::NSIndexPath indexPath) {
    return storedrows::objectAt(fetchedResultsController().get(), indexPath);
}

void PodcastEpisodesTableViewController::loadView() {
    table_ = ui::UIView::make<ui::UITableView>(ui::UITableViewStyle::Plain);
    table_->registerClass<PodcastEpisodeTableViewCell>(PodcastEpisodeTableViewCell::kReuseIdentifier);
    table_->setBackgroundColor(vto_viewBackgroundColor());
    setView(table_);
}

void PodcastEpisodesTableViewController::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    table_->setEstimatedRowHeight(kEstimatedRowHeight);
    table_->setRowHeight(ui::UITableViewAutomaticDimension);
    setTitle(ns::localized("vto_label_otherEpisodes"));
    auto self = std::dynamic_pointer_cast<PodcastEpisodesTableViewController>(shared_from_this());
    table_->setDataSource(self);
    table_->setDelegate(self);
    // A weak capture keeps the notification block from holding the controller alive.
    std::weak_ptr<PodcastEpisodesTableViewController> weak = self;
    // Saves of any context, on whatever thread they happen.
    saveObservation_ = ns::NotificationCenter::defaultCenter().addObserver(
        cd::kManagedObjectContextDidSaveNotification, nullptr, nullptr, [weak](const ns::Notification& n) {
            if (auto s = weak.lock()) s->mergeChanges(n);
        });
}

void PodcastEpisodesTableViewController::mergeChanges(const ns::Notification&) {
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<ui::UITableView> table = table_;
    // Saves can be posted from any thread, so the reload is hopped onto the main queue.
    ns::DispatchQueue::main()->async([alive, table] {
        if (alive.expired()) return;
        if (auto t = table.lock()) t->reloadData();
    });
}

void PodcastEpisodesTableViewController::controllerDidChangeContent(cd::FetchedResultsController&) {
    if (table_) table_->reloadData();
}

int PodcastEpisodesTableViewController::numberOfSectionsInTableView(ui::UITableView&) {
    return storedrows::sectionCount(fetchedResultsController().get());
}

int PodcastEpisodesTableViewController::numberOfRowsInSection(ui::UITableView&, int section) {
    return storedrows::rowCount(fetchedResultsController().get(), section);
}

ui::UITableViewCellPtr PodcastEpisodesTableViewController::cellForRowAtIndexPath(ui::UITableView& table,
                                                                                ui::NSIndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(PodcastEpisodeTableViewCell::kReuseIdentifier, indexPath);
    auto* row = dynamic_cast<PodcastEpisodeTableViewCell*>(cell.get());
    // Returns the dequeued cell unconfigured if it is not an episode cell or if the row has no
    // episode.
    if (auto episode = episodeAt(indexPath); row && episode) configureCell(*row, *episode);
    return cell;
}

ui::NSAttributedStringPtr PodcastEpisodesTableViewController::detailsText(const cd::ManagedObject& episode) {
    const ns::Value published = episode.value("published");
    // A missing or non-date published value gives no day, and the text then starts with the
    // duration or the description.
    std::string head = published.getDate() ? dayNameRelative(*published.getDate()) : std::string();
    // A duration that cannot be read formats as blank: it then takes no
    // place, and neither does its bullet.
    const std::string rawDuration = textOf(episode.value("duration"));
    const std::string duration = rawDuration.empty() ? std::string() : durationsForDurationString(rawDuration);
    // A duration made only of spaces also counts as blank. For example, a day "Today" and duration
    // D give the head "Today • D"; with no day, the head is just D.
    if (duration.find_first_not_of(' ') != std::string::npos)
        head = head.empty() ? duration : ns::formatv("%@ • %@", head, duration);
    const std::string description = textOf(episode.value("contentDescription"));
    // Example: the head "Today" and the description "News" give "Today • News".
    const std::string details = head.empty() ? description : ns::formatv("%@ • %@", head, description);
    auto text = std::make_shared<ui::NSAttributedString>(details);
    // The head and its bullet (" •" is four bytes).
    const std::size_t headBytes =
        head.empty() ? 0 : std::min(details.size(), head.size() + std::string(" •").size());
    ui::TextAttributes dark;
    dark.foregroundColor = ui::UIColor::darkGrayColor();
    ui::TextAttributes rest;
    rest.foregroundColor = ui::UIColor::grayColor();
    text->addAttributes(dark, {0, headBytes});
    // The second range starts where the dark one ends and runs to the end of the text, so the two
    // never overlap.
    text->addAttributes(rest, {headBytes, details.size() - headBytes});
    return text;
}

void PodcastEpisodesTableViewController::configurePlayButton(ui::UIButton& button, const std::string& normalImage,
                                                             const std::string& highlightedImage) {
    // An empty name clears the image for that state instead of looking one up.
    button.setImage(normalImage.empty() ? nullptr : ui::UIImage::imageNamed(normalImage), ui::UIControlStateNormal);
    button.setImage(highlightedImage.empty() ? nullptr : ui::UIImage::imageNamed(highlightedImage),
                    ui::UIControlStateHighlighted);
}

void PodcastEpisodesTableViewController::configureCell(PodcastEpisodeTableViewCell& cell,
                                                       const cd::ManagedObject& episode) {
    cell.titleLabel()->setText(textOf(episode.value("title")));
    cell.detailsLabel()->setAttributedText(detailsText(episode));
    cell.moreLabel()->setText(ns::localized("vto_label_more"));
    cell.setAccessibilityLabel(textOf(episode.value("title")));

    auto* button = cell.playButton();
    auto* spinner = cell.activityIndicator();
    // A reused cell may still be spinning from another episode; only the Connecting case starts it
    // again.
    spinner->stopAnimating();
    switch (playStatusOf(episode)) {
        case PlayStatus::Stopped: configurePlayButton(*button, "list_play", "list_play_pressed"); break;
        case PlayStatus::Connecting:
            configurePlayButton(*button, "list_loading");
            spinner->startAnimating();
            break;
        case PlayStatus::Playing: configurePlayButton(*button, "list_pause", "list_pause_pressed"); break;
        case PlayStatus::Error: configurePlayButton(*button, "sticky_error"); break;
        case PlayStatus::NotAllowed: configurePlayButton(*button, "x_button"); break;
        // For an unlisted status, the button keeps whatever images it had before.
        default: break;
    }
    button->setAccessibilityLabel(textOf(episode.value("title")));
    // Cells are reused, so the previous handler from this controller is removed first; each button
    // then holds one handler from it.
    button->removeTarget(this);
    std::weak_ptr<PodcastEpisodesTableViewController> weak =
        std::dynamic_pointer_cast<PodcastEpisodesTableViewController>(shared_from_this());
    button->addTarget(
        this,
        [weak](ui::UIControl& sender, ui::UIEvent*) {
            // The handler captures the controller weakly and does nothing once the controller is
            // gone.
            if (auto self = weak.lock()) self->playButtonTouched(sender);
        },
        ui::UIControlEventTouchUpInside);
}

void PodcastEpisodesTableViewController::playButtonTouched(ui::UIView& sender) {
    auto* cell = episodeCellContaining(&sender);
    if (!cell || !table_) return;
    // The row is looked up when the tap happens, not when the cell was configured, so it matches
    // the current fetch results.
    const auto indexPath = table_->indexPathForCell(*cell);
    auto episode = indexPath ? episodeAt(*indexPath) : nullptr;
    if (!episode) return;
    // The request names the episode by its stream address (the play-info's
    // only stream), not by its row: rows move as episodes arrive.
    auto info = playInfoForPodcastEpisode(*episode, -1);
    if (!info) return;
    // Playing pauses the episode; any other status, including Error and Connecting, sends play.
    const bool playing = playStatusOf(*episode) == PlayStatus::Playing;
    if (const auto request = PlayRequest::fromPlayInfo(*info))
        request->post(playing ? kPauseNotification : kPlayNotification, this);
}

void PodcastEpisodesTableViewController::setRowOpen(ui::UITableView& table, ui::NSIndexPath indexPath, bool open) {
    auto* cell = dynamic_cast<PodcastEpisodeTableViewCell*>(table.cellForRowAtIndexPath(indexPath).get());
    // Does nothing if the table has no episode cell for that index path.
    if (!cell) return;
    cell->setOpen(open);
    // Lets the rows take their new heights.
    table.beginUpdates();
    // An empty update pair makes the table re-query the automatic row heights after the label's
    // line count changes.
    table.endUpdates();
}

std::optional<ui::NSIndexPath> PodcastEpisodesTableViewController::willSelectRowAtIndexPath(ui::UITableView& table,
                                                                                          ui::NSIndexPath indexPath) {
    auto selected = table.indexPathForSelectedRow();
    auto* cell = dynamic_cast<PodcastEpisodeTableViewCell*>(table.cellForRowAtIndexPath(indexPath).get());
    // A tap on the already selected row toggles it; a tap on any other row always opens it, and
    // closing the old row is left to didDeselectRowAtIndexPath.
    const bool open = selected && *selected == indexPath ? !(cell && cell->isOpen()) : true;
    setRowOpen(table, indexPath, open);
    // The row is always allowed to become selected.
    return indexPath;
}

void PodcastEpisodesTableViewController::didDeselectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    setRowOpen(table, indexPath, false);
}

}  // namespace vantuo
