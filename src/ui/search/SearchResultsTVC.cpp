/*
 * Runs the table of one search's result. Row 0 is a header showing nothing, a spinner, a failure
 * message or a summary; rows 1 onward are the stations of the first stored result matching the
 * current term and segment. That result is read through a fetched results controller that is built
 * lazily and dropped whenever the term changes. Notifications drive the state: a search start
 * marks waiting, a saved or matching failed search ends it, and saves, image saves and play status
 * changes reload. Row taps open a station, play buttons post play or pause requests, and both
 * record the term.
 */
#include "ui/search/SearchResultsTVC.h"

#include <algorithm>
#include <atomic>

#include "data/FetchRequest.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/TerminalText.h"
#include "foundation/SingletonResets.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "model/NSManagedObject+StationDetails.h"
#include "model/PlayRequest.h"
#include "model/StoredStation.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "sdk/EventAnalytics.h"
#include "service/DownloadType.h"
#include "service/RadioRestAPI.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/browse/StationListRows.h"
#include "ui/browse/StationTap.h"
#include "ui/kit/UIImageView+Radio.h"
#include "ui/kit/NSString+Highlight.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImage+Radio.h"
#include "ui/search/SearchNames.h"

namespace vantuo {

namespace {

// As much of a term as "Nothing found for …" shows in its row.
constexpr std::size_t kTermInSummaryCharacters = 60;

// One opener is shared by the process and is empty until set; the reset registered below clears
// it.
std::function<void(const std::string&)>& stationPageOpener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}
// This holds the result only so the reset is registered during static initialisation.
const bool kResetOpener =
    ns::SingletonResets::add("SearchResultsTVC.stationPageOpener", [] { stationPageOpener() = nullptr; });

// Loaded once and shared by every row.
const ui::UIImagePtr& defaultLogo() {
    static const ui::UIImagePtr logo = ui::UIImage::imageNamed("default_station_logo_100");
    return logo;
}

// Each byte is passed as unsigned char, so bytes above 127 are valid arguments to std::tolower.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The button's images for a status; the spinner and equaliser follow.
void showStatus(StationResultsCell& cell, PlayStatus status) {
    auto& button = *cell.playButton();
    // Pressed images exist only for Stopped and Playing. Connecting starts the row spinner and
    // Playing starts the equaliser; callers stop both beforehand.
    switch (status) {
        case PlayStatus::Stopped: stationrows::configurePlayButton(button, "list_play", std::string("list_play_pressed")); break;
        case PlayStatus::Connecting:
            stationrows::configurePlayButton(button, "list_loading", std::nullopt);
            cell.activityIndicator()->startAnimating();
            break;
        case PlayStatus::Playing:
            stationrows::configurePlayButton(button, "list_pause", std::string("list_pause_pressed"));
            cell.equaliserView()->setAnimationImages(stationrows::equaliserFrames());
            cell.equaliserView()->setAnimationDuration(stationrows::kEqualiserDuration);
            cell.equaliserView()->startAnimating();
            break;
        case PlayStatus::Error: stationrows::configurePlayButton(button, "sticky_error", std::nullopt); break;
        case PlayStatus::NotAllowed: stationrows::configurePlayButton(button, "x_button", std::nullopt); break;
    }
}

// Walks up from the sender through its superviews and returns the first station row, or null if
// there is none.
StationResultsCell* resultsCellContaining(ui::UIView* view) {
    for (ui::UIView* v = view; v; v = v->superview())
        if (auto* cell = dynamic_cast<StationResultsCell*>(v)) return cell;
    return nullptr;
}

}  // namespace

// Replaces the shared opener; an empty function sends row taps to the station tap notification
// instead.
void SearchResultsTVC::setStationPageOpener(std::function<void(const std::string&)> opener) {
    stationPageOpener() = std::move(opener);
}

SearchResultsTVC::~SearchResultsTVC() = default;

// ------------------------------------------------------------------- views

void SearchResultsTVC::loadView() {
    // Registers both cell classes under the identifiers cellForRowAtIndexPath dequeues.
    table_ = ui::UIView::make<ui::UITableView>(ui::UITableViewStyle::Plain);
    table_->registerClass<StationResultsHeaderCell>(StationResultsHeaderCell::kReuseIdentifier);
    table_->registerClass<StationResultsCell>(StationResultsCell::kReuseIdentifier);
    table_->setAccessibilityLabel("search results");
    setView(table_);
}

void SearchResultsTVC::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    // The controller must be owned by a shared_ptr, since both table roles and the observers refer
    // back to it.
    auto self = std::static_pointer_cast<SearchResultsTVC>(shared_from_this());
    table_->setEstimatedRowHeight(44);
    table_->setDataSource(self);
    table_->setDelegate(self);
    table_->setBackgroundColor(ui::UIColor::whiteColor());
    refreshControl_ = ui::UIView::make<ui::UIRefreshControl>();
    // Weak captures keep the refresh target and observers from holding the controller alive.
    std::weak_ptr<SearchResultsTVC> weak = self;
    refreshControl_->addTarget(
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto me = weak.lock()) me->refresh();
        },
        ui::UIControlEventValueChanged);
    table_->addSubview(refreshControl_);
    searchInProgress_ = false;

    auto& center = ns::NotificationCenter::defaultCenter();
    const auto main = ns::DispatchQueue::main();
    // Each observer runs on the main queue, and its token is kept in observers_.
    auto on = [&](const char* name, std::function<void(SearchResultsTVC&, const ns::Notification&)> effect) {
        observers_.push_back(center.addObserver(name, nullptr, main, [weak, effect](const ns::Notification& n) {
            if (auto me = weak.lock()) effect(*me, n);
        }));
    };
    on(kInageSavedNotification, [](SearchResultsTVC& me, const ns::Notification&) { me.reload(); });
    // The stations' own data (streams, play rights, titles) arrives in saves of their own.
    // Saves come from any context and thread: one reload per turn of the
    // main loop, and the list itself is only touched there.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    // A null queue delivers the save on the posting thread. The atomic flag merges bursts: three
    // saves before the main loop turns cause one reload.
    observers_.push_back(center.addObserver(cd::kManagedObjectContextDidSaveNotification, nullptr, nullptr,
                                            [weak, pending](const ns::Notification&) {
                                                if (pending->exchange(true)) return;
                                                ns::DispatchQueue::main()->async([weak, pending] {
                                                    *pending = false;
                                                    if (auto me = weak.lock()) me->reload();
                                                });
                                            }));
    on(kPlayStatusChangedNotification, [](SearchResultsTVC& me, const ns::Notification&) { me.reload(); });
    // A new search waits for its reply and forgets the previous failure.
    on(kSearchStartedNotification, [](SearchResultsTVC& me, const ns::Notification&) {
        me.searchInProgress_ = true;
        me.searchFailed_ = false;
    });
    // A stored reply ends the wait as a success.
    on(kSearchSavedNotification, [](SearchResultsTVC& me, const ns::Notification&) { me.searchEnded(false); });
    // Only this search's own failure ends its wait; an error another screen
    // reports ("VTOErrorNotification") leaves a running search alone.
    on(kSearchFailedNotification, [](SearchResultsTVC& me, const ns::Notification& n) {
        const auto term = n.userInfo.get(kDownloadTermKey);
        const auto segment = n.userInfo.get(kDownloadSegmentKey);
        // Ignored when there is no term, or when the term or segment in the user info differs from
        // the current ones.
        if (!me.searchTerm_ || !term.isString() || term.asString() != *me.searchTerm_ || !segment.isString() ||
            segment.asString() != me.searchSegment_)
            return;
        me.searchEnded(true);
    });
}

void SearchResultsTVC::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(kSearchResultsScreenName);
    // The banner slot stays empty: no ad is ever asked for.
}

// Stops the pull-to-refresh, clears waiting and records the outcome. A success refetches and asks
// for incomplete stations; every outcome reloads.
void SearchResultsTVC::searchEnded(bool failed) {
    if (refreshControl_) refreshControl_->endRefreshing();
    searchInProgress_ = false;
    searchFailed_ = failed;
    // The reply was stored by another context: read the result anew.
    if (!failed && controller_) controller_->performFetch();
    if (!failed) requestMissingStations();
    reload();
}

void SearchResultsTVC::requestMissingStations() {
    // A reply names its stations without their streams and play rights:
    // those not loaded in full are asked for once, so that they can be
    // played (and shown as not playable) without a failed first tap.
    ns::Array missing;
    // A station counts as incomplete when it has no streamURLs but does have an id.
    for (const auto& station : stations())
        if (station->objects("streamURLs").empty() && !station->value("id").isNull()) missing.push_back(station->value("id"));
    if (missing.empty()) return;
    // One request covers all incomplete ids; without an API instance nothing is asked.
    if (auto api = RadioRestAPI::sharedInstance()) api->searchStationList(missing);
}


void SearchResultsTVC::reload() {
    // Before loadView there is no table, so this does nothing.
    if (table_) table_->reloadData();
}

// ------------------------------------------------------------------- store

void SearchResultsTVC::changeSearchTerm(const std::string& term, const std::string& segment) {
    // Cancels downloads on the search queue and drops the controller, so the next read builds a
    // fetch for the new term and segment.
    if (auto api = RadioRestAPI::sharedInstance()) RadioRestAPI::cancelDownloads(api->searchQueue());
    searchTerm_ = term;
    searchSegment_ = segment;
    searchFailed_ = false;
    controller_.reset();
    // A term this short is never asked for: a pull that searched it again
    // has nothing to wait for.
    if (searchTermLength(term) < kMinimumSearchLength && refreshControl_) refreshControl_->endRefreshing();
    reload();
}

std::shared_ptr<cd::FetchedResultsController> SearchResultsTVC::fetchedResultsController() {
    // No term means no controller, so the table shows only its header row.
    if (!searchTerm_) return nullptr;
    if (controller_) return controller_;
    auto context = context_;
    // Without a usable context nothing is cached, and the next call tries again.
    if (!context || !context->persistentStoreCoordinator()) return nullptr;
    cd::FetchRequest request(model::kSearchResultEntity);
    // Sorted by term, descending.
    request.sortDescriptors = {cd::SortDescriptor("term", false)};
    // Term and segment travel as bound values.
    request.predicate = cd::key("term") == *searchTerm_ && cd::key("segment") == searchSegment_;
    controller_ = std::make_shared<cd::FetchedResultsController>(std::move(request), context);
    // As the delegate, controllerDidChangeContent reloads the table on each store change.
    controller_->setDelegate(std::static_pointer_cast<SearchResultsTVC>(shared_from_this()));
    controller_->performFetch();
    return controller_;
}

cd::ManagedObjectPtr SearchResultsTVC::searchResult() {
    auto frc = fetchedResultsController();
    if (!frc || frc->fetchedObjects().empty()) return nullptr;
    // Only the first fetched object is used as the result.
    return frc->fetchedObjects().front();
}

std::vector<cd::ManagedObjectPtr> SearchResultsTVC::stations() {
    auto result = searchResult();
    // With no result the list is empty, so the table has only its header.
    return result ? result->objects("stations") : std::vector<cd::ManagedObjectPtr>{};
}

void SearchResultsTVC::controllerDidChangeContent(cd::FetchedResultsController&) { reload(); }

std::string SearchResultsTVC::searchResultSummary() {
    auto result = searchResult();
    // Returns the ellipsis while there is no term or result, or the result is not yet marked
    // available.
    if (!searchTerm_ || !result || !result->value("resultsAvailable").asBool()) return "…";
    const auto count = result->value("matchCount").asInt();
    // The term as typed is the listener's, but may be anything pasted: cut
    // to what the row shows, cleaned, and isolated from the sentence, so a
    // right-to-left mark in it cannot reorder the words around it.
    if (count == 0)
        return ns::formatv(ns::localized("could not find search term"),
                           ns::shownInSentence(*searchTerm_, kTermInSummaryCharacters));
    const std::string segment = result->value("segment").asString();
    // The format is chosen by the result's segment, and any value other than podcast or song
    // counts as stations.
    const char* format = segment == kPodcastSegment ? "%d number of podcasts found"
                         : segment == kSongSegment  ? "%d number of songs found"
                                                    : "%d number of stations found";
    // For example, 3 in the podcast segment fills the podcasts format with 3.
    return ns::localizedFormatv(format, count);
}

// ------------------------------------------------------------------- table

int SearchResultsTVC::numberOfRowsInSection(ui::UITableView&, int) {
    // One extra row for the header, so an empty result still has one row.
    return static_cast<int>(stations().size()) + 1;
}

ui::CGFloat SearchResultsTVC::heightForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    // Every station row has the same fixed height.
    if (indexPath.row > 0) return kStationRowHeight;
    // Row 0 is as high as its text needs, measured on a cell of its own
    // (the table's reuse pool keeps the rows it shows).
    if (!measuringHeader_) measuringHeader_ = ui::UIView::make<StationResultsHeaderCell>(
                               ui::UITableViewCellStyle::Default, StationResultsHeaderCell::kReuseIdentifier);
    // The measuring cell is configured exactly like the shown one, so a hidden text measures 44
    // and a summary measures its wrapped height.
    configureHeader(*measuringHeader_);
    return measuringHeader_->sizeThatFits({table.bounds().width(), 0}).height;
}

ui::UITableViewCellPtr SearchResultsTVC::cellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    if (indexPath.row == 0) {
        auto cell = table.dequeueReusableCellWithIdentifier(StationResultsHeaderCell::kReuseIdentifier, indexPath);
        // The header is configured only when the dequeued cell has the expected class.
        if (auto* header = dynamic_cast<StationResultsHeaderCell*>(cell.get())) configureHeader(*header);
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier(StationResultsCell::kReuseIdentifier, indexPath);
    auto list = stations();
    auto* row = dynamic_cast<StationResultsCell*>(cell.get());
    // Row 1 shows station 0; a row past the list's end is returned unconfigured.
    const auto index = static_cast<std::size_t>(indexPath.row - 1);
    if (row && index < list.size()) {
        auto result = searchResult();
        // Uses the result's own segment when there is one, else the segment last searched.
        configureStation(*row, list[index], result ? result->value("segment").asString() : searchSegment_);
    }
    return cell;
}

void SearchResultsTVC::configureHeader(StationResultsHeaderCell& cell) {
    auto* text = cell.textView();
    auto* spinner = cell.activityIndicator();
    auto result = searchResult();
    const bool available = result && result->value("resultsAvailable").asBool();
    const bool matches = result && result->value("matchCount").asInt() >= 1;
    // The states are checked in order. A missing or short term shows a blank header; a failure
    // shows the message; waiting without matches, or a result not available, shows the spinner;
    // anything else shows the summary. A running search that already has 2 available matches shows
    // the summary.
    if (!searchTerm_ || searchTermLength(*searchTerm_) < kMinimumSearchLength) {
        spinner->stopAnimating();
        text->setHidden(true);
    } else if (searchFailed_) {
        spinner->stopAnimating();
        text->setHidden(false);
        text->setText(ns::localized("vto_msg_searchFailed"));
    } else if ((searchInProgress_ && !matches) || !available) {
        text->setHidden(true);
        spinner->startAnimating();
    } else {
        spinner->stopAnimating();
        text->setHidden(false);
        text->setText(searchResultSummary());
    }
    // An opaque white background behind the text.
    text->setBackgroundColor(ui::UIColor::whiteColor());
    text->setOpaque(true);
    // When the text is hidden, the accessibility label is empty.
    cell.setAccessibilityLabel(text->isHidden() ? std::string() : text->text());
}

void SearchResultsTVC::configureStation(StationResultsCell& cell, const cd::ManagedObjectPtr& station,
                                        const std::string& segment) {
    const StoredStation stored(*station);
    // Without a term, nothing is highlighted.
    const std::string term = searchTerm_.value_or("");

    auto* title = cell.titleLabel();
    title->setAttributedText(highlightedForString(stored.name(), term, title->font()));
    auto* details = cell.detailsLabel();
    const bool song = segment == kSongSegment;
    // Song searches show what the station is playing; other searches show the station's details
    // summary.
    auto detailsText = highlightedForString(song ? stored.nowPlaying() : detailsSummary(*station), term, details->font());
    auto* eq = cell.equaliserView();
    // Stopped on every configure, since a reused row may still be animating; showStatus restarts
    // it for Playing.
    eq->stopAnimating();
    if (song) {
        eq->setHidden(false);
        eq->setImage(ui::UIImage::imageNamed("list_station"));
        // Room for the icon before the first line.
        auto indented = std::make_shared<ui::NSAttributedString>(*detailsText);
        ui::TextAttributes paragraph;
        ui::NSParagraphStyle style;
        // Indents only the first line, by kSongIconIndent, leaving room for the icon.
        style.firstLineHeadIndent = kSongIconIndent;
        paragraph.paragraphStyle = style;
        indented->addAttributes(paragraph, {0, indented->length()});
        detailsText = indented;
    } else {
        eq->setHidden(true);
    }
    details->setAttributedText(detailsText);
    // Three lines each, above the cell's default of two.
    title->setNumberOfLines(3);
    details->setNumberOfLines(3);

    // The comparison ignores case, so "NOT_PLAYABLE" also disables the row.
    const bool playable = lowercased(station->value("playable").asString()) != "not_playable";
    cell.playButton()->setEnabled(playable);
    PlayStatus status = stored.playStatus();
    if (!playable) {
        cell.setBackgroundColor(vto_headerBackgroundColor());
        cell.contentView().setBackgroundColor(vto_headerBackgroundColor());
        // An unplayable station always shows the x button, whatever its stored play status.
        status = PlayStatus::NotAllowed;
    } else {
        cell.setBackgroundColor(ui::UIColor::whiteColor());
        cell.contentView().setBackgroundColor(ui::UIColor::whiteColor());
    }
    // The stored logo decoded for the row's box once it is laid out (grey
    // for a station that cannot be played), else the default one and a
    // request for the missing logo.
    std::weak_ptr<cd::ManagedObject> weakStation = station;
    // The first callback asks the entity manager for missing logos, holding the station weakly;
    // the second turns a loaded logo grey for an unplayable station.
    setVTOImageWithStoredLogo(
        *cell.stationLogo(), stored.logo100(), defaultLogo(),
        [weakStation] {
            auto em = EntityManager::sharedInstance();
            if (auto station = weakStation.lock(); em && station) em->checkMissingLogosForStation(station);
        },
        [logoView = cell.stationLogo(), playable](const ui::UIImagePtr& logo) {
            if (!playable && logo) logoView->setImage(convertToGrayscale(*logo));
        });
    // Stopped first, so only a Connecting status restarts the spinner.
    cell.activityIndicator()->stopAnimating();
    showStatus(cell, status);
    cell.setAccessibilityLabel(stored.name());
    cell.playButton()->setAccessibilityLabel(stored.name());

    auto* button = cell.playButton();
    // Earlier targets are removed first, so a reused row sends one action per tap.
    button->removeTarget(this);
    std::weak_ptr<SearchResultsTVC> weak = std::static_pointer_cast<SearchResultsTVC>(shared_from_this());
    button->addTarget(
        this,
        [weak](ui::UIControl& sender, ui::UIEvent*) {
            if (auto me = weak.lock()) me->playButtonTouched(sender);
        },
        ui::UIControlEventTouchUpInside);
}

void SearchResultsTVC::didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    // The header row and rows past the list's end do nothing.
    if (indexPath.row == 0) return;
    auto list = stations();
    const auto index = static_cast<std::size_t>(indexPath.row - 1);
    if (index >= list.size()) return;
    const auto station = list[index];
    // Selecting a station counts as a successful search before the station opens.
    trackSuccessfulSearch();
    // With an opener set, the station's subdomain goes to it; otherwise a station tap notification
    // is posted with the row's cell.
    if (const auto& open = stationPageOpener())
        open(StoredStation(*station).subdomain());
    else
        postStationTapNotification(table.cellForRowAtIndexPath(indexPath).get(), station);
    // The row is deselected with animation.
    table.deselectRowAtIndexPath(indexPath, true);
}

// ------------------------------------------------------------------ actions

void SearchResultsTVC::playButtonTouched(ui::UIView& sender) {
    // The spinner starts at once and stops again when the row has no index path, is the header,
    // has no result or lies past the list.
    auto* cell = resultsCellContaining(&sender);
    if (!cell || !table_) return;
    cell->activityIndicator()->startAnimating();
    const auto indexPath = table_->indexPathForCell(*cell);
    auto result = searchResult();
    auto list = stations();
    if (!indexPath || indexPath->row == 0 || !result || static_cast<std::size_t>(indexPath->row) > list.size()) {
        cell->activityIndicator()->stopAnimating();
        return;
    }
    const auto station = list[static_cast<std::size_t>(indexPath->row - 1)];
    trackSuccessfulSearch();
    // A station that is playing gets a pause request; any other shows the loading image and gets a
    // play request.
    const bool pause = StoredStation(*station).isPlaying();
    if (!pause) stationrows::configurePlayButton(*cell->playButton(), "list_loading", std::nullopt);
    // The list played from is the result's stations, named by their ids.
    ns::Array ids;
    // Every station in the result is named by id, so playback can move through the whole list.
    for (const auto& s : list) ids.push_back(s->value("id"));
    auto info = playInfoWithStationListName(*station, searchTerm_.value_or(""), cd::key("id").in(std::move(ids)),
                                            searchSegment_ == kSongSegment);
    // When no play info or request can be built, nothing is posted and the spinner stops.
    if (const auto request = info ? PlayRequest::fromPlayInfo(*info) : std::nullopt)
        request->post(pause ? kPauseNotification : kPlayNotification, this);
    else
        cell->activityIndicator()->stopAnimating();
}

// Sends the term and segment to analytics, stores the term in recentSearchTerms_ when set, and
// posts SearchTerm. It also logs a search whose result count is 0 when there is no result.
void SearchResultsTVC::trackSuccessfulSearch() {
    const std::string term = searchTerm_.value_or("");
    VTOAnalyticsHelper::sharedInstance().pushSearchEvent(term, searchSegment_);
    if (recentSearchTerms_) recordSearchTerm(*recentSearchTerms_, term);
    ns::NotificationCenter::defaultCenter().post(kSearchTermNotification, this);
    if (auto analytics = sdk::EventAnalytics::shared()) {
        const auto result = searchResult();
        analytics->logSearch(term, ns::Dictionary{{"Category", ns::Value(searchSegment_)},
                                                  {"Results", ns::Value(result ? result->value("matchCount").asInt() : 0)}});
    }
}

void SearchResultsTVC::refresh() {
    // Queued to post as soon as possible rather than at once, so the search screen searches again
    // after this call returns.
    ns::NotificationQueue::defaultQueue().enqueue(ns::Notification{kSearchRefreshNotification, this, {}, {}},
                                                  ns::NotificationQueue::PostingStyle::ASAP);
}

}  // namespace vantuo
