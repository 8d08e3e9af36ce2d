/*
 * Builds one screen: a black bar holding the navigation bar, a header with the list name, a scroll
 * view of tappable station rows, and a bottom strip showing the current radio and its play state.
 * viewDidLoad creates the views and subscribes to the streamer session's radio changes.
 * viewDidAppear handles a link left pending on the app delegate and, on the first appearance only,
 * fetches the editor's picks. A fetched list goes through showStations, which caps and stores it;
 * rebuildRows then recreates the row views, and viewDidLayoutSubviews stacks everything from top
 * to bottom. Links either make a fetched station current or load a filtered list, and a row tap
 * posts a play notification.
 */
#include "app/VTOFirstScreenController.h"

#include "ui/shell/VTONavigationBar.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "playback/VTOAdScheduler.h"
#include "playback/VTOStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "service/VTOStationFilter.h"
#include "service/VTOStationStore.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"
#include "ui/core/UIGestureRecognizer.h"

namespace {

constexpr const char* kLog = "screen";

// Body text and separators share one dark grey; the separator is the same colour at 20% opacity.
ui::UIColorPtr bodyTextColor() { return ui::UIColor::colorWithRGBA(41 / 255.0, 43 / 255.0, 47 / 255.0, 1); }
ui::UIColorPtr separatorColor() { return ui::UIColor::colorWithRGBA(41 / 255.0, 43 / 255.0, 47 / 255.0, 0.2); }

// Falls back to the system font of the same size when the named font is not available.
ui::UIFontPtr font(const char* name, double size) {
    auto f = ui::UIFont::fontWithName(name, size);
    return f ? f : ui::UIFont::systemFontOfSize(size);
}

// Any state not listed here reads "error" in the now-playing strip.
std::string stateName(int state) {
    switch (state) {
    case kRadioStateStopped: return "stopped";
    case kRadioStateConnecting: return "connecting";
    case kRadioStateBuffering: return "buffering";
    case kRadioStatePlaying: return "playing";
    default: return "error";
    }
}

// Gives an empty string when the station has no "name" key or its value is not a string.
std::string stationName(const ns::Value& station) {
    auto name = station.valueForKey("name");
    return name && name->isString() ? name->asString() : std::string();
}

// The list kinds of the application's own links and their filter types.
struct ListLink {
    const char* host;
    VTOStationFilterType type;
};
// performDeepLinkingWithUrl compares a link's host with each entry in order and uses the first
// exact match.
constexpr ListLink kListLinks[] = {
    {"list.stations.genre", VTOStationFilterTypeGenre},       {"list.stations.language", VTOStationFilterTypeLanguage},
    {"list.stations.topic", VTOStationFilterTypeTopic},       {"list.stations.city", VTOStationFilterTypeCity},
    {"list.stations.country", VTOStationFilterTypeCountry},
};

// Splits on '/' and drops empty segments, so "/a//b" gives {"a","b"}, while "" and "/" give
// nothing. The `start <= size` condition still reads the segment after the last slash; a trailing
// slash yields an empty part, and the loop ends at npos.
std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

// The localized lookup uses "Vantuo" both as the key and as the fallback title.
VTOFirstScreenController::VTOFirstScreenController() { setTitle(ns::Bundle::main().localizedString("Vantuo", "Vantuo")); }

// Both subscriptions are ended here. Their callbacks hold only weak pointers, so a late event
// after destruction finds no controller anyway.
VTOFirstScreenController::~VTOFirstScreenController() {
    subscriptions_.dispose();
    radioState_.dispose();
}

void VTOFirstScreenController::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(ui::UIColor::colorWithWhite(245 / 255.0, 1));

    bar_ = ui::UIView::make<ui::UIView>();
    bar_->setBackgroundColor(ui::UIColor::blackColor());
    // The application's bar below the status bar's black strip.
    navigationBar_ = vantuo::VTONavigationBar::make({0, 0, root->bounds().width(), kBarHeight}, false);
    bar_->addSubview(navigationBar_);
    root->addSubview(bar_);

    list_ = ui::UIView::make<ui::UIScrollView>();
    root->addSubview(list_);

    listHeader_ = ui::UIView::make<ui::UILabel>();
    listHeader_->setFont(font("RadioSans-Bold", 14));
    listHeader_->setTextColor(bodyTextColor());
    root->addSubview(listHeader_);

    nowPlaying_ = ui::UIView::make<ui::UIView>();
    nowPlaying_->setBackgroundColor(ui::UIColor::colorWithRGBA(55 / 255.0, 59 / 255.0, 61 / 255.0, 1));
    nowPlayingLabel_ = ui::UIView::make<ui::UILabel>();
    nowPlayingLabel_->setFont(font("RadioSans", 14));
    nowPlayingLabel_->setTextColor(ui::UIColor::whiteColor());
    nowPlayingLabel_->setAccessibilityLabel("now playing");
    nowPlaying_->addSubview(nowPlayingLabel_);
    root->addSubview(nowPlaying_);

    // shared_from_this needs the controller to be owned by a shared_ptr when the view loads. The
    // weak capture keeps the session's signal from keeping the screen alive.
    std::weak_ptr<VTOFirstScreenController> weak =
        std::static_pointer_cast<VTOFirstScreenController>(shared_from_this());
    subscriptions_.add(VTOStreamerSession::sharedInstance()->radioChangedSignal().subscribe(
        [weak](const VTOStreamerSession::RadioPtr& radio) {
            auto self = weak.lock();
            if (!self || !radio) return;
            // Setting the serial disposable drops the previous radio's play-state subscription, so
            // only the newest radio's changes refresh the strip.
            self->radioState_.set(radio->playStateSignal().subscribe([weak](int) {
                if (auto self = weak.lock()) self->updateNowPlaying();
            }));
            self->updateNowPlaying();
        }));
    // Builds rows from any list that showStations stored before the view existed, since that
    // method skips the rebuild until the view is loaded.
    rebuildRows();
    // Fills the strip now instead of waiting for the first radio change.
    updateNowPlaying();
}

void VTOFirstScreenController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    ns::Log::info(kLog, "shown: first screen \"" + title() + "\"");
    // Links that arrived before this screen existed, as the tab interface
    // does on its appearance.
    auto delegate = VTOAppDelegate::shared();
    // The pending link is cleared before it is performed, so it is handled once.
    if (auto link = delegate->deepLink()) {
        delegate->setDeepLink(std::nullopt);
        performDeepLinkingWithUrl(*link);
    }
    // The editor's picks are still requested after a list link on the same first appearance;
    // whichever result arrives later replaces the rows.
    if (!listRequested_) {
        listRequested_ = true;
        loadList(VTOStationFilter::filterWithType(VTOStationFilterTypeEditorTips), ns::localized("vto_label_editorialPicks"));
    }
}

// Fetches page 1 of the filter. A missing result is ignored and an error is only logged. Every
// subscription stays in subscriptions_ until the destructor.
void VTOFirstScreenController::loadList(const std::shared_ptr<VTOStationFilter>& filter, std::string name) {
    std::weak_ptr<VTOFirstScreenController> weak =
        std::static_pointer_cast<VTOFirstScreenController>(shared_from_this());
    subscriptions_.add(VTOStationStore::sharedStore()->fetchStationsWithFilter(filter, 1).subscribe(
        [weak, name](const std::optional<VTOStationList>& list) {
            if (auto self = weak.lock(); self && list) self->showStations(*list, name);
        },
        [name](const ns::Error& error) {
            ns::Log::warning(kLog, "list \"" + name + "\" not loaded: " + error.localizedDescription());
        }));
}

void VTOFirstScreenController::showStations(std::vector<VTOStation> stations, std::string name) {
    stations_ = std::move(stations);
    // Keeps at most kMaximumRows, so a list of 250 stations shows its first 100.
    if (stations_.size() > kMaximumRows) stations_.resize(kMaximumRows);
    listName_ = std::move(name);
    ns::Log::info(kLog, "list \"" + listName_ + "\" with " + std::to_string(stations_.size()) + " stations");
    // Rows need list_ and listHeader_, which exist only after viewDidLoad.
    if (isViewLoaded()) rebuildRows();
}

void VTOFirstScreenController::rebuildRows() {
    // Row views are thrown away and recreated on every call, not reused.
    for (auto& row : rows_) row->removeFromSuperview();
    rows_.clear();
    listHeader_->setText(listName_);
    std::weak_ptr<VTOFirstScreenController> weak =
        std::static_pointer_cast<VTOFirstScreenController>(shared_from_this());
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        auto row = ui::UIView::make<ui::UIView>();
        row->setBackgroundColor(ui::UIColor::whiteColor());
        auto label = ui::UIView::make<ui::UILabel>();
        // Falls back to the station's uid, then to an empty string, when the name is missing.
        const std::string name = stations_[i].name().value_or(stations_[i].uid().value_or(""));
        label->setText(name);
        label->setFont(font("RadioSans", 15));
        label->setTextColor(bodyTextColor());
        row->setAccessibilityLabel(name);
        // The label goes in before the separator; layout relies on that order, with subview 0 as
        // the label and subview 1 as the separator.
        row->addSubview(label);
        auto separator = ui::UIView::make<ui::UIView>();
        separator->setBackgroundColor(separatorColor());
        row->addSubview(separator);
        auto tap = std::make_shared<ui::UITapGestureRecognizer>();
        // The tap captures the row index, not the station, so playRow checks it again against the
        // current list.
        tap->addTarget([weak, i](ui::UIGestureRecognizer&) {
            if (auto self = weak.lock()) self->playRow(i);
        });
        row->addGestureRecognizer(tap);
        list_->addSubview(row);
        rows_.push_back(row);
    }
    // Frames are set only in the layout pass.
    view()->setNeedsLayout();
}

void VTOFirstScreenController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    auto root = view();
    const auto bounds = root->bounds();
    // With top 20, width 375 and height 667, the bar spans 0–64, the header 64–100, the list
    // 100–615 and the strip 615–667. The black bar reaches up under the status bar.
    const double top = root->safeAreaInsets().top;
    const double width = bounds.width();
    bar_->setFrame({0, 0, width, top + kBarHeight});
    navigationBar_->setFrame({0, top, width, kBarHeight});
    double y = top + kBarHeight;
    listHeader_->setFrame({15, y, width - 30, kListHeaderHeight});
    y += kListHeaderHeight;
    const double bottom = bounds.height() - kNowPlayingHeight;
    // The max keeps the list height at 0 or more when the screen is shorter than the fixed parts.
    list_->setFrame({0, y, width, std::max(0.0, bottom - y)});
    double rowY = 0;
    for (auto& row : rows_) {
        row->setFrame({0, rowY, width, kRowHeight});
        auto& parts = row->subviews();
        // Inner frames are set only for rows with exactly the label and the separator.
        if (parts.size() == 2) {
            parts[0]->setFrame({15, 0, width - 30, kRowHeight});
            // The separator is a 0.5-point line along the row's bottom edge, inset 15 on the left
            // and running to the right edge.
            parts[1]->setFrame({15, kRowHeight - 0.5, width - 15, 0.5});
        }
        rowY += kRowHeight;
    }
    // The content height is rows × 44, so 100 rows scroll over 4400 points.
    list_->setContentSize({width, rowY});
    nowPlaying_->setFrame({0, bottom, width, kNowPlayingHeight});
    nowPlayingLabel_->setFrame({15, 0, width - 30, kNowPlayingHeight});
}

void VTOFirstScreenController::updateNowPlaying() {
    // Returns early when a radio change arrives before the view has loaded.
    if (!nowPlayingLabel_) return;
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    if (!radio) {
        nowPlayingLabel_->setText("");
        return;
    }
    // Reads, for example, "Station name  ·  playing".
    nowPlayingLabel_->setText(stationName(radio->station()) + "  ·  " + stateName(radio->playState()));
}

void VTOFirstScreenController::playRow(std::size_t index) {
    if (index >= stations_.size()) return;
    // The station is copied, so the notification payload owns its own VTOStation, independent of
    // later list changes.
    VTOStation station = stations_[index];
    ns::NotificationCenter::defaultCenter().post(
        kPlayNotification, this,
        ns::Value::dict({{kPlayNotificationStationKey, ns::Value(std::make_shared<VTOStation>(station))}}));
}

// Host "station" uses the first path segment as the identifier. List hosts need two segments: for
// "list.stations.genre" with path "/rock/Rock", a genre filter gets "rock" and "Rock", and the
// list is titled "Rock". With fewer than two segments the link does nothing; any other host is
// only logged.
void VTOFirstScreenController::performDeepLinkingWithUrl(const ns::URL& url) {
    const std::string host = url.host();
    const auto parts = pathComponents(url.path());
    if (host == "station") {
        if (!parts.empty()) showStationForIdentifier(parts.front());
        return;
    }
    for (const auto& link : kListLinks) {
        if (host != link.host) continue;
        if (parts.size() < 2) return;
        auto filter = VTOStationFilter::filterWithType(link.type, parts[0], parts[1]);
        filter->setQueryLocalized(true);
        loadList(filter, parts[1]);
        return;
    }
    ns::Log::info(kLog, "link form not shown by the first screen");
}

// Errors are dropped and a missing result is ignored. A found station becomes the session's
// current radio but does not start playing.
void VTOFirstScreenController::showStationForIdentifier(const std::string& identifier) {
    subscriptions_.add(VTOStationStore::sharedStore()->fetchStationInfo(identifier).subscribe(
        [](const std::optional<VTOStation>& station) {
            if (!station) return;
            // The station page comes with the station screens; the station
            // is made current so that play starts it.
            VTOStreamerSession::sharedInstance()->radioWithStation(ns::Value(std::make_shared<VTOStation>(*station)));
            ns::Log::info(kLog, "station from link: " + station->name().value_or(""));
        },
        [](const ns::Error&) {}));
}
