/*
 * Runs the search tab: a list of the latest search terms, newest first under a header row with a
 * clear button and a confirmation button, and a search controller whose bar has three scope
 * buttons and whose results show in a SearchResultsTVC. The latest terms live in one shared vector
 * that viewDidLoad loads from user defaults and hands to the results list; viewWillDisappear and
 * clearing write it back. The pause timer, the search button, a tapped latest term, a refresh and
 * an automatic-search notification all end in searchWithUserInput. That method posts
 * SearchStarted, points the results list at the term and segment, and asks the REST client for the
 * first page. Observers registered in viewDidLoad bring the results list's notifications back,
 * each holding only a weak reference to the screen.
 */
#include "ui/search/SegmentedSearchTVC.h"

#include <cairo.h>

#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "model/PlayRequest.h"
#include "sdk/EventAnalytics.h"
#include "service/RadioRestAPI.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/UIApplication.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/controls/UIControl.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UITouch.h"
#include "ui/kit/RadioStoryboard.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImage+Radio.h"
#include "ui/search/SearchCells.h"
#include "ui/search/SearchNames.h"

namespace vantuo {

namespace {

constexpr const char* kSearchLog = "search";
constexpr const char* kRecentSearchCellIdentifier = "RecentSearchCell";
constexpr const char* kLatestSearchesScreenName = "Search Latest searches";
// Height of each latest-term row; row 0 uses the header cell's own height.
constexpr double kRecentRowHeight = 44;

// The scopes in the order of the bar: title key and segment.
struct Scope {
    const char* titleKey;
    const char* segment;
};
// Indices here are the scope bar's button indices: viewDidLoad sets the titles in this order, and
// selectedSegment and scopeIndexOfSegment translate through this table.
constexpr Scope kScopes[] = {
    {"vto_label_stations", kStationSegment},
    {"vto_label_songs", kSongSegment},
    {"vto_label_podcasts", kPodcastSegment},
};

// Linear search for the scope whose segment equals the string; nullopt when none matches.
std::optional<long> scopeIndexOfSegment(const std::string& segment) {
    for (long i = 0; i < static_cast<long>(std::size(kScopes)); ++i)
        if (segment == kScopes[i].segment) return i;
    return std::nullopt;
}

// Shared by the search bar's tint and the status bar cover, so both show the same grey.
ui::UIColorPtr searchBarGrey() { return ui::UIColor::lightGrayColor(); }

}  // namespace

// Stops a pending pause timer so it never fires once the screen is being destroyed.
SegmentedSearchTVC::~SegmentedSearchTVC() {
    if (typingPause_) typingPause_->invalidate();
}

// ------------------------------------------------------------------- views

void SegmentedSearchTVC::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    // The strong pointer is needed to register the screen as delegate and data source; the
    // closures below take weak copies so they do not keep the screen alive.
    auto self = std::static_pointer_cast<SegmentedSearchTVC>(shared_from_this());
    setTitle(ns::localized("vto_btn_search"));

    // Always a fresh vector; stored entries that are not strings are skipped.
    recentSearchTerms_ = std::make_shared<std::vector<std::string>>();
    if (auto stored = ns::UserDefaults::standard().arrayForKey(kRecentSearchTermsKey)) {
        for (const auto& term : *stored)
            if (term.isString()) recentSearchTerms_->push_back(term.asString());
        // Written by an older run or by hand: the rule holds all the same.
        while (recentSearchTerms_->size() > kMaxRecentSearchTerms) recentSearchTerms_->erase(recentSearchTerms_->begin());
    }

    // The storyboard's factory (registerSearchScenes) is preferred; if the board, the scene or the
    // cast fails, a plain SearchResultsTVC is made instead.
    auto board = ui::UIStoryboard::storyboardWithName(kRadioStoryboard);
    if (board && board->hasViewController("SearchResultsTVC"))
        results_ = std::dynamic_pointer_cast<SearchResultsTVC>(board->instantiateViewControllerWithIdentifier("SearchResultsTVC"));
    if (!results_) results_ = ui::UIViewController::make<SearchResultsTVC>();
    // Both screens hold the same vector, so a change by either is seen by the other until one
    // replaces the pointer. That is why clearRecentSearchItems passes its new vector on and
    // didDismissSearchController takes the results list's pointer back.
    results_->setRecentSearchTerms(recentSearchTerms_);
    // Set only when the shared entity manager exists.
    if (auto em = EntityManager::sharedInstance()) results_->setManagedObjectContext(em->mainContext());

    // The results list is what the search controller presents while it is active.
    searchController_ = ui::UIViewController::make<ui::UISearchController>(results_);
    searchController_->setSearchResultsUpdater(self);
    searchController_->setDelegate(self);
    searchController_->setDimsBackgroundDuringPresentation(true);
    searchController_->setHidesNavigationBarDuringPresentation(true);
    searchController_->setPresentationContext(self);

    const auto& root = view();
    root->setBackgroundColor(vto_viewBackgroundColor());
    table_ = ui::UIView::make<ui::UITableView>(ui::UITableViewStyle::Plain);
    table_->registerClass<RecentSearchHeaderCell>(RecentSearchHeaderCell::kReuseIdentifier);
    table_->registerClass<ui::UITableViewCell>(kRecentSearchCellIdentifier);
    table_->setDataSource(self);
    table_->setDelegate(self);
    table_->setBackgroundColor(vto_viewBackgroundColor());
    table_->setAccessibilityLabel("latest searches");
    root->addSubview(table_);

    auto& bar = searchController_->searchBar();
    bar.setScopeButtonTitles({ns::localized(kScopes[0].titleKey), ns::localized(kScopes[1].titleKey),
                              ns::localized(kScopes[2].titleKey)});
    bar.setShowsScopeBar(true);
    bar.setTintColor(ui::UIColor::darkGrayColor());
    bar.setBarTintColor(searchBarGrey());
    bar.setDelegate(self);
    // The bar gets the view's width and its own fitting height before it becomes the table header;
    // viewDidLayoutSubviews repeats this whenever that size changes.
    bar.setFrame({0, 0, root->bounds().width(), bar.sizeThatFits({root->bounds().width(), 0}).height});
    table_->setTableHeaderView(searchController_->searchBarPtr());
    styleScopeBar();

    // Taps beside the rows hide the confirmation; rows and buttons keep theirs.
    std::weak_ptr<SegmentedSearchTVC> weak = self;
    auto tap = std::make_shared<ui::UITapGestureRecognizer>([weak](ui::UIGestureRecognizer& g) {
        // Only a finished tap counts; began and changed states are ignored.
        if (g.state() != ui::UIGestureRecognizerState::Ended) return;
        if (auto me = weak.lock()) me->cancelClearAction();
    });
    // Touches still reach the rows, so a row tap both hides the confirmation here and selects the
    // row.
    tap->setCancelsTouchesInView(false);
    // The delegate's shouldReceiveTouch turns away touches that land on controls.
    tap->setDelegate(self);
    table_->addGestureRecognizer(tap);

    auto& center = ns::NotificationCenter::defaultCenter();
    const auto main = ns::DispatchQueue::main();
    // Every observer runs on the main queue and holds only a weak reference; the tokens are kept
    // in observers_.
    observers_.push_back(center.addObserver(kSearchRefreshNotification, nullptr, main, [weak](const ns::Notification&) {
        // A pull to refresh in the results list repeats the search with the bar's current text.
        if (auto me = weak.lock()) me->searchWithUserInput();
    }));
    observers_.push_back(center.addObserver(kSearchTermNotification, nullptr, main, [weak](const ns::Notification&) {
        // A successful search reported by the results list puts the bar's text in the latest
        // terms; recording a term twice is harmless because recordSearchTerm removes equal entries
        // first.
        if (auto me = weak.lock()) me->updateRecentSearchesWithTerm(me->searchController_->searchBar().text());
    }));
    observers_.push_back(center.addObserver(kStationTapNotification, nullptr, main, [weak](const ns::Notification&) {
        // A tapped station closes the keyboard.
        if (auto me = weak.lock()) me->searchController_->searchBar().resignFirstResponder();
    }));
    observers_.push_back(center.addObserver(kAutomaticSearchNotification, nullptr, main, [weak](const ns::Notification& n) {
        auto me = weak.lock();
        // A userInfo without a string term is ignored.
        const auto term = n.userInfo.get(kAutomaticSearchTermKey);
        if (me && term.isString()) me->automaticSearch(term.asString());
    }));
}

void SegmentedSearchTVC::viewDidLayoutSubviews() {
    ui::UIViewController::viewDidLayoutSubviews();
    const auto& root = viewIfLoaded();
    // Nothing is laid out until both the view and the table exist.
    if (!root || !table_) return;
    const auto b = root->bounds();
    // The list starts under the status bar, which a cover in the bar's grey hides.
    const double top = ui::UIApplication::sharedApplication().statusBarFrame().height();
    // The height is clamped at zero so a view shorter than the status bar gives no negative frame;
    // a 20-point status bar in a 640-point view gives a table at y 20, 620 high.
    table_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top)});
    auto& bar = searchController_->searchBar();
    const double barHeight = bar.sizeThatFits({b.width(), 0}).height;
    // The header is reassigned only when the bar's size changed, so the table lays it out again
    // without doing so on every pass.
    if (bar.frame().width() != b.width() || bar.frame().height() != barHeight) {
        bar.setFrame({0, 0, b.width(), barHeight});
        table_->setTableHeaderView(searchController_->searchBarPtr());
    }
}

void SegmentedSearchTVC::styleScopeBar() {
    auto& scope = searchController_->searchBar().scopeBar();
    // Solid images, 1 by 60 points, in the item and selection colours.
    const auto item = vto_imageWithColor(*vto_itemBackgroundColor(), {1, 60});
    const auto selection = vto_imageWithColor(*vto_selectionBackgroundColor(), {1, 60});
    // If either image cannot be made, the bar keeps its default look.
    if (!item || !selection) return;
    using ui::UIControlStateNormal, ui::UIControlStateSelected;
    // One divider per pair of neighbour states (left state, right state), drawn as the left
    // segment's colour, a gap and the right segment's colour, so a divider matches both sides.
    scope.setDividerImage(createDividerImage(*item, *item), UIControlStateNormal, UIControlStateNormal);
    scope.setDividerImage(createDividerImage(*selection, *item), UIControlStateSelected, UIControlStateNormal);
    scope.setDividerImage(createDividerImage(*item, *selection), UIControlStateNormal, UIControlStateSelected);
    scope.setBackgroundImage(item, UIControlStateNormal);
    scope.setBackgroundImage(selection, UIControlStateSelected);
    ui::TextAttributes normal;
    normal.font = vto_bodyTextFont();
    normal.foregroundColor = vto_bodyTextColor();
    ui::TextAttributes selected = normal;
    selected.foregroundColor = vto_headerTextColor();
    // Every segmented control of the application takes these titles.
    ui::UISegmentedControl::appearance().setTitleTextAttributes(normal, UIControlStateNormal);
    ui::UISegmentedControl::appearance().setTitleTextAttributes(selected, UIControlStateSelected);
    scope.setTitleTextAttributes(normal, UIControlStateNormal);
    scope.setTitleTextAttributes(selected, UIControlStateSelected);
}

// Draws left and right side by side with one undrawn point between them, at scale 1 and not
// opaque, as high as the left image; two 1×60 images give a 3×60 divider.
ui::UIImagePtr SegmentedSearchTVC::createDividerImage(const ui::UIImage& left, const ui::UIImage& right) {
    const ui::CGSize l = left.size(), r = right.size();
    return ui::UIImage::imageWithDrawing({l.width + 1 + r.width, l.height}, 1, false, [&](cairo_t* cr) {
        left.drawInRect(cr, {0, 0, l.width, l.height});
        right.drawInRect(cr, {l.width + 1, 0, r.width, r.height});
    });
}

void SegmentedSearchTVC::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        // Hidden without animation; the search bar, as the table header, takes the bar's place.
        nav->setNavigationBarHidden(true, false);
        // The status bar is covered in the search bar's grey.
        if (statusBarCover_) statusBarCover_->setHidden(false);
        // Made once from the status bar frame at that moment plus one point and added to the
        // navigation controller's view; later appearances only unhide it.
        if (!statusBarCover_) {
            const auto status = ui::UIApplication::sharedApplication().statusBarFrame();
            statusBarCover_ = ui::UIView::make<ui::UIView>(ui::CGRect{0, 0, status.width(), status.height() + 1});
            statusBarCover_->setBackgroundColor(searchBarGrey());
            statusBarCover_->setAutoresizingMask(ui::UIViewAutoresizingFlexibleWidth);
            nav->view()->addSubview(statusBarCover_);
        }
    }
    // Reloaded on each appearance, but only once the results list has a table.
    if (results_->tableView()) results_->tableView()->reloadData();
    sdk::EventAnalytics::shared()->logContentView({title(), "station list", "Segmented Search", {}});
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(kSearchResultsScreenName);
}

void SegmentedSearchTVC::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    if (recentSearchTerms_->empty()) {
        // The keyboard opens on an empty screen.
        std::weak_ptr<SegmentedSearchTVC> weak = std::static_pointer_cast<SegmentedSearchTVC>(shared_from_this());
        // Delayed by kFocusDelay; the visibility check skips focusing if the screen went away
        // meanwhile.
        ns::DispatchQueue::main()->after(kFocusDelay, [weak] {
            auto me = weak.lock();
            if (me && me->isVisible()) me->searchController_->searchBar().becomeFirstResponder();
        });
    }
    // Applies a one-shot scope stored under kSearchScopeKey, if any, on each appearance.
    switchToPredefinedSearchScope();
}

void SegmentedSearchTVC::viewWillDisappear(bool animated) {
    ui::UIViewController::viewWillDisappear(animated);
    // Saved on every disappearance, so terms recorded since the last save persist.
    saveRecentSearchTerms();
    // A page pushed over the search (a found station, a podcast's episodes)
    // has its own bar with its title and Back, and nothing over its top.
    auto* nav = navigationController();
    // Only when another controller was pushed over this one; while this screen is still on top,
    // the bar stays hidden and the cover stays.
    if (nav && nav->topViewController() != this) {
        nav->setNavigationBarHidden(false, animated);
        if (statusBarCover_) statusBarCover_->setHidden(true);
    }
}

void SegmentedSearchTVC::reload() {
    if (table_) table_->reloadData();
}

// ------------------------------------------------------------------ search

std::optional<std::string> SegmentedSearchTVC::selectedSegment() const {
    const long index = searchController_->searchBar().selectedScopeButtonIndex();
    // Any index outside kScopes gives nullopt, and searchWithUserInput then stops after posting
    // its notification.
    if (index < 0 || index >= static_cast<long>(std::size(kScopes))) return std::nullopt;
    return std::string(kScopes[index].segment);
}

// Each call restarts the pause: the old timer is dropped and pending requests on the search queue
// are cancelled, so only the text present once typing stops for kTypingPause is searched.
void SegmentedSearchTVC::searchAfterPause() {
    if (typingPause_) typingPause_->invalidate();
    if (auto api = RadioRestAPI::sharedInstance()) RadioRestAPI::cancelDownloads(api->searchQueue());
    std::weak_ptr<SegmentedSearchTVC> weak = std::static_pointer_cast<SegmentedSearchTVC>(shared_from_this());
    // Non-repeating; the weak capture lets the screen go away while the timer waits.
    typingPause_ = ns::Timer::scheduled(kTypingPause, false, [weak](ns::Timer&) {
        if (auto me = weak.lock()) me->searchWithUserInput();
    });
}

void SegmentedSearchTVC::searchWithUserInput(const std::optional<std::string>& input) {
    // A direct search makes the pending pause search pointless, so its timer is dropped.
    if (typingPause_) {
        typingPause_->invalidate();
        typingPause_.reset();
    }
    cancelClearAction();
    // Without an explicit input the bar's current text is used; refresh and the pause timer take
    // that path.
    const std::string term = input.value_or(searchController_->searchBar().text());
    // Posted before the segment and length checks, so it goes out even when no request follows.
    ns::NotificationCenter::defaultCenter().post(kSearchStartedNotification);
    const auto segment = selectedSegment();
    if (!segment) return;
    // The results list switches to what is stored for this term and segment before the length
    // check, so a short term still shows that.
    results_->changeSearchTerm(term, *segment);
    // Counted in characters, so "Köln" counts as four although it is five bytes.
    if (searchTermLength(term) < kMinimumSearchLength) return;
    auto api = RadioRestAPI::sharedInstance();
    if (!api) return;
    // Always page 1 with kSearchPageSize; any segment other than stations and songs is searched as
    // podcasts.
    if (*segment == kStationSegment)
        api->searchStationsQuery(term, 1, kSearchPageSize);
    else if (*segment == kSongSegment)
        api->searchSongsQuery(term, 1, kSearchPageSize);
    else
        api->searchPodcastsQuery(term, 1, kSearchPageSize);
}

void SegmentedSearchTVC::searchWithRecentSearchTerm(const std::string& term) {
    // The tapped term moves to the newest place at once.
    updateRecentSearchesWithTerm(term);
    auto& bar = searchController_->searchBar();
    // The bar is focused now and gets its text after kRecentTermTextDelay; the search below does
    // not wait, because it passes the term explicitly.
    bar.becomeFirstResponder();
    std::weak_ptr<SegmentedSearchTVC> weak = std::static_pointer_cast<SegmentedSearchTVC>(shared_from_this());
    ns::DispatchQueue::main()->after(kRecentTermTextDelay, [weak, term] {
        if (auto me = weak.lock()) me->searchController_->searchBar().setText(term);
    });
    searchWithUserInput(term);
    const auto segment = selectedSegment();
    // Analytics get the segment only when one is selected.
    if (segment)
        VTOAnalyticsHelper::sharedInstance().pushSearchEvent(term, *segment);
    else
        VTOAnalyticsHelper::sharedInstance().pushSearchEvent(term);
}

void SegmentedSearchTVC::updateRecentSearchesWithTerm(const std::optional<std::string>& term) {
    // A missing text records nothing.
    if (!term) return;
    recordSearchTerm(*recentSearchTerms_, *term);
    // Redraws the list so the moved term shows on top.
    reload();
}

// Writes the whole list, oldest first, replacing the stored array.
void SegmentedSearchTVC::saveRecentSearchTerms() const {
    ns::Array terms;
    for (const auto& term : *recentSearchTerms_) terms.push_back(ns::Value(term));
    ns::UserDefaults::standard().set(kRecentSearchTermsKey, ns::Value(std::move(terms)));
}

void SegmentedSearchTVC::switchToPredefinedSearchScope() {
    auto& defaults = ns::UserDefaults::standard();
    const auto value = defaults.objectForKey(kSearchScopeKey);
    if (!value) return;
    // One shot, whatever it holds; selecting from code starts no search.
    defaults.removeObjectForKey(kSearchScopeKey);
    if (!value->isString()) return;
    // An unknown string leaves the selection as it was.
    if (const auto index = scopeIndexOfSegment(value->asString()))
        searchController_->searchBar().setSelectedScopeButtonIndex(*index);
    else
        ns::Log::info(kSearchLog, "unknown search scope ignored");
}

void SegmentedSearchTVC::automaticSearch(const std::string& term) {
    // Pops any page pushed over the search so the results show on this screen.
    if (auto* nav = navigationController()) nav->popToRootViewControllerAnimated(false);
    auto& bar = searchController_->searchBar();
    bar.becomeFirstResponder();
    // Index 1 is the songs scope in kScopes.
    bar.setSelectedScopeButtonIndex(1);
    std::weak_ptr<SegmentedSearchTVC> weak = std::static_pointer_cast<SegmentedSearchTVC>(shared_from_this());
    // Text and search wait kAutomaticSearchDelay after the bar is focused; the term is captured by
    // value so it outlives the caller's string.
    ns::DispatchQueue::main()->after(kAutomaticSearchDelay, [weak, term] {
        auto me = weak.lock();
        if (!me) return;
        me->searchController_->searchBar().setText(term);
        me->searchWithUserInput(term);
    });
}

// --------------------------------------------------------- latest searches

void SegmentedSearchTVC::clearRecentSearchItems() {
    // A new vector rather than clearing the old one; the results list gets the new pointer so both
    // screens keep sharing one list.
    recentSearchTerms_ = std::make_shared<std::vector<std::string>>();
    results_->setRecentSearchTerms(recentSearchTerms_);
    // The empty list is saved at once rather than at the next disappearance.
    saveRecentSearchTerms();
    confirmationButtonVisible_ = false;
    reload();
}

void SegmentedSearchTVC::cancelClearAction() {
    // No reload when the confirmation was not showing, so taps, edits and searches can all call
    // this freely.
    if (!confirmationButtonVisible_) return;
    confirmationButtonVisible_ = false;
    reload();
}

int SegmentedSearchTVC::numberOfRowsInSection(ui::UITableView&, int) {
    // One header row plus one row per term.
    return static_cast<int>(recentSearchTerms_->size()) + 1;
}

ui::CGFloat SegmentedSearchTVC::heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) {
    return indexPath.row == 0 ? RecentSearchHeaderCell::kHeight : kRecentRowHeight;
}

ui::UITableViewCellPtr SegmentedSearchTVC::cellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    if (indexPath.row == 0) {
        auto cell = table.dequeueReusableCellWithIdentifier(RecentSearchHeaderCell::kReuseIdentifier, indexPath);
        auto* header = dynamic_cast<RecentSearchHeaderCell*>(cell.get());
        // A dequeued cell that is not the header type is returned without configuration.
        if (!header) return cell;
        auto* field = header->recentSearchesHeaderTextField();
        field->setText(ns::localized("vto_label_latestSearches"));
        // The field's delegate calls, textFieldShouldBeginEditing and textFieldShouldClear, come
        // back to this screen.
        field->setDelegate(std::static_pointer_cast<SegmentedSearchTVC>(shared_from_this()));
        // The clear button shows only while there are terms and the confirmation is hidden;
        // tapping it swaps it for the confirmation button.
        field->setClearButtonMode(!confirmationButtonVisible_ && !recentSearchTerms_->empty()
                                      ? ui::UITextFieldViewMode::Always
                                      : ui::UITextFieldViewMode::Never);
        auto* button = header->confirmationButton();
        button->setTitle(ns::localized("reset recent search terms"), ui::UIControlStateNormal);
        button->setHidden(!confirmationButtonVisible_);
        button->setAccessibilityLabel(ns::localized("reset recent search terms"));
        // Cells are reused, so this screen's old target is removed before the new one is added;
        // otherwise one tap would run several clear actions.
        button->removeTarget(this);
        std::weak_ptr<SegmentedSearchTVC> weak = std::static_pointer_cast<SegmentedSearchTVC>(shared_from_this());
        button->addTarget(
            this,
            [weak](ui::UIControl&, ui::UIEvent*) {
                if (auto me = weak.lock()) me->clearRecentSearchItems();
            },
            ui::UIControlEventTouchUpInside);
        header->setBackgroundColor(vto_viewBackgroundColor());
        header->setNeedsLayout();
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier(kRecentSearchCellIdentifier, indexPath);
    const auto count = recentSearchTerms_->size();
    const auto index = static_cast<std::size_t>(indexPath.row);
    // Row r shows terms[count - r]: with terms [a, b, c], row 1 shows c and row 3 shows a.
    if (index <= count) {
        // The newest term on top.
        auto& label = cell->textLabel();
        label.setText((*recentSearchTerms_)[count - index]);
        label.setFont(vto_bodyTextFont());
        label.setTextColor(vto_bodyTextColor());
        cell->setAccessibilityLabel(label.text());
    }
    cell->setBackgroundColor(vto_viewBackgroundColor());
    return cell;
}

void SegmentedSearchTVC::didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    cancelClearAction();
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row == 0) return;
    const auto count = recentSearchTerms_->size();
    const auto index = static_cast<std::size_t>(indexPath.row);
    // Rows past the end of the list are ignored.
    if (index > count) return;
    // Copied, because searchWithRecentSearchTerm reorders the list this would point into.
    const std::string term = (*recentSearchTerms_)[count - index];
    searchWithRecentSearchTerm(term);
}

bool SegmentedSearchTVC::textFieldShouldBeginEditing(ui::UITextField&) {
    cancelClearAction();
    // The header field is never editable; a tap only hides the confirmation.
    return false;
}

bool SegmentedSearchTVC::textFieldShouldClear(ui::UITextField&) {
    // The clear button does not clear: it shows the confirmation button, and only that button's
    // tap calls clearRecentSearchItems.
    confirmationButtonVisible_ = true;
    reload();
    return false;
}

bool SegmentedSearchTVC::shouldReceiveTouch(ui::UIGestureRecognizer&, ui::UITouch& touch) {
    // Walks up from the touched view; if any view on the way is a control, the touch is refused,
    // so tapping the confirmation button does not also hide it.
    for (ui::UIView* v = touch.view(); v; v = v->superview())
        if (dynamic_cast<ui::UIControl*>(v)) return false;
    return true;
}

// ---------------------------------------------------------- search controller

bool SegmentedSearchTVC::searchBarShouldBeginEditing(ui::UISearchBar&) {
    cancelClearAction();
    return true;
}

void SegmentedSearchTVC::searchBarSearchButtonClicked(ui::UISearchBar& bar) {
    // The search button records the bar's text and searches at once, skipping the pause.
    updateRecentSearchesWithTerm(bar.text());
    searchWithUserInput();
}

void SegmentedSearchTVC::didPresentSearchController(ui::UISearchController& controller) {
    controller.searchBar().setShowsCancelButton(true, true);
}

void SegmentedSearchTVC::didDismissSearchController(ui::UISearchController&) {
    // Takes the results list's pointer, so a list it replaced while presented is the one shown
    // here.
    recentSearchTerms_ = results_->recentSearchTerms();
    reload();
    // Sends the screen event for the latest searches shown again.
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(kLatestSearchesScreenName);
}

}  // namespace vantuo
