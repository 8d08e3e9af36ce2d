/*
 * Runs the full-screen player: shows the station on air with its labels, song title and logo
 * colour, and a rotary carousel over the station list it came from, either stored stations through
 * a fetched results controller or an array data source. On load it takes the session's station,
 * builds and constrains the views, and subscribes to the session's radio changes. Each change goes
 * through radioChangeStep, which records the list and reloads the carousel, and queues
 * radioChangeFollowUp; settlePendingUpdates later runs that and fills the labels, on the next
 * run-loop turn or before a picture is taken. Carousel moves set the current station and the
 * background colour; taps and settled moves post play and pause requests. Closures hold a raw this
 * and act only while the shared alive_ flag is true.
 */
#include "ui/player/VTOFullscreenPlayerController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "media/NowPlayingInfoCenter.h"
#include "model/EntityManager.h"
#include "model/PlayRequest.h"
#include "model/StoredStation.h"
#include "model/VTOImageCache.h"
#include "model/VTOStation.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/GoogleCastManager.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "sdk/EventAnalytics.h"
#include "sdk/views/CastViews.h"
#include "service/VTOStationStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/controllers/UIAlertController.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/KeptPicture.h"
#include "ui/core/UILayoutGuide.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/host/Screen.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIDevice+VTODeviceModel.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImageView+Radio.h"
#include "ui/kit/VTOArrayDataSource.h"
#include "ui/player/VTOAddRemoveButton.h"
#include "ui/player/VTOLikeSongButton.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {

// Scales each component of the logo's average colour, e.g. 0.4 becomes 0.54.
constexpr double kColourFactor = 1.35;
// How much the shading image (and the band) darkens the background behind
// the station's labels over the logo, and behind the song title under it.
constexpr double kShadeBehindInfo = 0.2;
constexpr double kShadeBehindTitle = 0.45;
// The relative luminance at which dark and light text stand out alike.
constexpr double kDarkTextLuminance = 0.21;

// True on an iPad held in landscape; only the analytics attribute in viewWillAppear reads it.
bool padInLandscape() {
    const ui::Screen& s = ui::Screen::main();
    return s.idiom() == ui::UIUserInterfaceIdiom::Pad && s.isLandscape();
}

// Treats a null container, a missing key and a null value alike: each gives no value, so callers
// test one case.
std::optional<ns::Value> keyOf(const ns::Value& v, std::string_view key) {
    if (v.isNull()) return std::nullopt;
    auto r = v.valueForKey(key);
    if (r && r->isNull()) return std::nullopt;
    return r;
}

// An empty string when the key is missing or null.
std::string stringOf(const ns::Value& v, std::string_view key) {
    auto r = keyOf(v, key);
    return r ? r->asString() : std::string();
}

// Empty when the key is missing or not an array; each element is turned into a string in order.
std::vector<std::string> fullscreenNamesOf(const ns::Value& v, std::string_view key) {
    auto r = keyOf(v, key);
    if (!r || !r->isArray()) return {};
    std::vector<std::string> out;
    for (const auto& item : *r->getArray()) out.push_back(item.asString());
    return out;
}

// Null when the value holds no array data source; callers then try the dictionary form.
std::shared_ptr<const VTOArrayDataSource> arraySourceOf(const ns::Value& dataSource) {
    return dataSource.getObjectAs<VTOArrayDataSource>();
}

// One handler shared by every player, replaced by setShareHandler; while none is set, the menu's
// share action does nothing.
std::function<void(const ns::Value&, ui::UIViewController&, ui::CGRect)>& shareHandlerSlot() {
    static std::function<void(const ns::Value&, ui::UIViewController&, ui::CGRect)> handler;
    return handler;
}

}  // namespace

bool VTOFullscreenPlayerController::padInPortrait() {
    const ui::Screen& s = ui::Screen::main();
    return s.idiom() == ui::UIUserInterfaceIdiom::Pad && !s.isLandscape();
}

// Non-phones report the screen as it stands; a phone's is put upright, e.g. 812 by 375 becomes 375
// by 812, so the size checks agree in either orientation.
ui::CGSize VTOFullscreenPlayerController::deviceBounds() {
    const ui::Screen& s = ui::Screen::main();
    if (s.idiom() != ui::UIUserInterfaceIdiom::Phone) return s.size();
    // The phone's player stands in portrait whichever way the phone is held.
    return {std::min(s.size().width, s.size().height), std::max(s.size().width, s.size().height)};
}

// Checks the smallest class first, so a screen matching both class tests takes the small value.
double VTOFullscreenPlayerController::bySize(double small, double medium, double large) {
    if (isIphone4(deviceBounds())) return small;
    if (isIphone5(deviceBounds())) return medium;
    return large;
}

void VTOFullscreenPlayerController::setShareHandler(ShareHandler handler) { shareHandlerSlot() = std::move(handler); }

std::shared_ptr<VTOFullscreenPlayerController> VTOFullscreenPlayerController::init() {
    return ui::UIViewController::make<VTOFullscreenPlayerController>();
}

VTOFullscreenPlayerController::VTOFullscreenPlayerController() = default;

// The flag goes false first, so timers, observers and closures still queued skip their work; the
// kept-picture hook, which captured this, is removed from the view.
VTOFullscreenPlayerController::~VTOFullscreenPlayerController() {
    *alive_ = false;
    if (const auto& view = viewIfLoaded()) ui::setKeptPicture(*view, {});
    subscriptions_.dispose();
    titleSubscription_.dispose();
    likeTitleSubscription_.dispose();
}

// Takes 1 to 5, not 0 to 4: n = 1 gives the first slot, and 0 or 6 gives null.
ui::UIView* VTOFullscreenPlayerController::buttonContainerAt(int n) const {
    return n >= 1 && n <= 5 ? buttonContainers_[n - 1].get() : nullptr;
}

// The dictionary form wins; the array source is held weakly, so once it is gone the result is an
// empty value.
ns::Value VTOFullscreenPlayerController::currentDataSource() const {
    if (!currentDataSourceDictionary_.isNull()) return currentDataSourceDictionary_;
    if (auto object = currentDataSourceObject_.lock()) return ns::Value(object);
    return {};
}

ui::UIInterfaceOrientationMask VTOFullscreenPlayerController::supportedInterfaceOrientations() const {
    return ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Phone ? 2u : 30u;
}

// --- loading ----------------------------------------------------------

void VTOFullscreenPlayerController::viewDidLoad() {
    // With no radio the player starts with no station and shows empty labels.
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    setCurrentStation(radio ? radio->station() : ns::Value());
    // Light grey at once, then the logo's colour once the logo is at hand.
    currentStationBackgroundColor();
    // Only a full player on a phone gets the inner view that viewWillLayoutSubviews turns upright.
    if (!stickyPlayer_ && ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Phone) {
        deviceView_ = ui::UIView::make();
        deviceView_->setFrame(view()->bounds());
        view()->addSubview(deviceView_);
    }
    buildViewTree();
    // The labels are made after the colour was set: they take its text colour.
    if (auto colour = view()->backgroundColor()) updateTextColours(*colour);
    makeViewConstraints();
    setupSignals();
    initCastButton();

    auto alive = alive_;
    auto& center = ns::NotificationCenter::defaultCenter();
    auto main = ns::DispatchQueue::main();
    // Any part of the app can close a presented player by this notification; hidePlayer ignores a
    // player not on screen.
    hideToken_ = center.addObserver(kHideFspNotification, nullptr, main, [this, alive](const ns::Notification&) {
        if (*alive) hidePlayer();
    });
    nowPlayingSavedToken_ =
        center.addObserver(kNowPlayingSavedNotification, nullptr, main, [this, alive](const ns::Notification&) {
            if (*alive) updateNowPlayingByFetchedResultsController();
        });
    // Takes the system's now-playing title only when it is present and not empty, so an empty
    // update leaves the shown title as it was.
    nowPlayingInfoToken_ =
        center.addObserver(kNowPlayingInfoUpdatedNotification, nullptr, nullptr, [this, alive](const ns::Notification&) {
            if (!*alive) return;
            auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
            if (!info) return;
            auto it = info->find("title");
            if (it == info->end()) return;
            const std::string title = it->second.asString();
            if (!title.empty()) titleLabel_->setText(title);
        });
}

// When the view is wider than tall yet the player may not turn to landscape, the inner view is
// rotated a quarter turn with its sides swapped, e.g. 812 by 375 bounds give a 375 by 812 view
// centred on the screen.
void VTOFullscreenPlayerController::viewWillLayoutSubviews() {
    ui::UIViewController::viewWillLayoutSubviews();
    if (!deviceView_) return;
    const ui::CGRect b = view()->bounds();
    const bool turned = b.width() > b.height() && (supportedInterfaceOrientations() & ui::UIInterfaceOrientationMaskLandscape) == 0;
    // The device's top edge is at the window's left in landscape.
    deviceView_->setTransform(turned ? ui::CGAffineTransform::makeRotation(-M_PI / 2) : ui::CGAffineTransform::identity());
    deviceView_->setBounds({{0, 0}, turned ? ui::CGSize{b.height(), b.width()} : b.size});
    deviceView_->setCenter({b.midX(), b.midY()});
}

void VTOFullscreenPlayerController::setupSignals() {
    auto alive = alive_;
    auto session = VTOStreamerSession::sharedInstance();

    // 2. The information labels follow the station on show, one turn later.
    stationObservation_ = currentStation_.observe([this, alive](const ns::Value& station) {
        // Only the last station asked for is kept; stations that change within one turn fill the
        // labels once.
        pendingLabels_ = station;
        ns::RunLoop::main().post([this, alive] {
            if (*alive) settlePendingUpdates();
        });
    });

    // 3. The list and the carousel follow the session's radio.
    subscriptions_.add(session->radioChangedSignal().subscribe([this, alive](const VTOStreamerSession::RadioPtr& radio) {
        // A null radio leaves the list and carousel as they were; the title subscription below
        // still clears the title.
        if (!*alive || !radio) return;
        setCurrentStation(radioChangeStep(radio));
    }));

    // 4. The song title; 5. the like button's title.
    subscriptions_.add(session->radioChangedSignal().subscribe([this, alive](const VTOStreamerSession::RadioPtr& radio) {
        if (!*alive) return;
        // The previous radio's title subscription is dropped before the new one starts, so a late
        // title from the old stream cannot overwrite the new station's.
        titleLabel_->setText("");
        titleSubscription_.set(rx::Disposable());
        radioTitle_.clear();
        // The radio's own titles are kept for a fetched list too: its
        // stored titles come from the web service and lag behind the
        // stream's (the sticky bar shows the stream's).
        if (radio) {
            titleSubscription_.set(radio->titleSignal().subscribe([this, alive](const std::optional<std::string>& t) {
                if (!*alive) return;
                radioTitle_ = t.value_or("");
                // For a fetched list the title goes through
                // updateNowPlayingByFetchedResultsController, which shows it only while the front
                // station is the one on air.
                if (useFetchedResultsController_)
                    updateNowPlayingByFetchedResultsController();
                else
                    titleLabel_->setText(radioTitle_);
            }));
        }
        if (useFetchedResultsController_) updateNowPlayingByFetchedResultsController();
        likeSongTitle_.set("");
        likeTitleSubscription_.set(rx::Disposable());
        // Only a station whose type is 0, or has no type, feeds the like button;
        // shownStoredStation gives podcasts 1.
        if (radio && keyOf(radio->station(), "type").value_or(ns::Value(0)).asInt() == 0) {
            likeTitleSubscription_.set(radio->titleSignal().subscribe([this, alive](const std::optional<std::string>& t) {
                if (*alive) likeSongTitle_.set(t.value_or(""));
            }));
        }
    }));
    // Either a new title or a change of hiding reapplies it; a hidden title label leaves the like
    // button's title empty.
    auto updateLike = [this, alive](const auto&) {
        if (!*alive || !likeButton_) return;
        likeButton_->setTitle(titleHidden_.get() ? std::string() : likeSongTitle_.get());
    };
    likeSongObservation_ = likeSongTitle_.observe(updateLike);
    titleHiddenObservation_ = titleHidden_.observe(updateLike);
}

// Called from posted run-loop tasks, picture() and prepare(), so whichever comes first applies the
// queued changes and the rest find nothing to do.
void VTOFullscreenPlayerController::settlePendingUpdates() {
    // A follow-up may move the carousel, which changes the station on show
    // and asks for its labels again: a few rounds at most.
    for (int round = 0; round < 4 && (pendingFollowUp_ || pendingLabels_); ++round) {
        // Cleared before it runs, so a follow-up may queue another one for the next round.
        if (auto followUp = std::exchange(pendingFollowUp_, nullptr)) followUp();
        if (pendingLabels_) {
            const ns::Value station = std::move(*pendingLabels_);
            pendingLabels_.reset();
            fillStationLabels(station);
        }
    }
}

// Returns null until the view is loaded; the renderer is made once, with the window's kept-picture
// hook that returns null once the screen's scale no longer matches the renderer's, so the window
// then draws the player anew.
cairo_surface_t* VTOFullscreenPlayerController::picture() {
    const auto& view = viewIfLoaded();
    if (!view) return nullptr;
    const double scale = ui::Screen::main().scale();
    if (!pictureRenderer_) {
        pictureRenderer_ = std::make_unique<ui::Renderer>(scale);
        pictureRenderer_->setPictureMode(true);
        // The window the player joins at the end of an opening paints this
        // picture instead of drawing the player anew.
        auto alive = alive_;
        ui::setKeptPicture(*view, [this, alive]() -> cairo_surface_t* {
            if (!*alive || !pictureRenderer_ || pictureRenderer_->scale() != ui::Screen::main().scale()) return nullptr;
            return picture();
        });
    }
    pictureRenderer_->setScale(scale);
    // Queued label and carousel changes are applied first, so the picture shows the current
    // station and not the one before.
    settlePendingUpdates();
    pictureRenderer_->render(*view);
    return pictureRenderer_->surface();
}

// Also drives titleHidden_, which empties the like button's title while the song title is hidden.
void VTOFullscreenPlayerController::setTitleLabelHidden(bool hidden) {
    if (titleLabel_) titleLabel_->setHidden(hidden);
    titleHidden_.set(hidden);
}

// A station without a uid clears all four labels and the add-remove button's station.
void VTOFullscreenPlayerController::fillStationLabels(const ns::Value& station) {
    if (!name_) return;
    if (!keyOf(station, "uid")) {
        name_->setText("");
        location_->setText("");
        info_->setText("");
        datarate_->setText("");
        if (addRemoveButton_) addRemoveButton_->setStation({});
        return;
    }
    name_->setText(stringOf(station, "name"));
    location_->setText(stringOf(station, "city"));
    info_->setText(VTOStation::tagsText(fullscreenNamesOf(station, "genreNames"), fullscreenNamesOf(station, "topicNames")));
    // Stays 128 kbps only when the station lists no streams; else the first stream decides, e.g.
    // 96 gives 96 kbps, a negative rate gives 0 kbps and no rate gives an empty label.
    std::string rate = "128 kbps";
    auto streams = keyOf(station, "streams");
    if (streams && streams->isArray() && !streams->getArray()->empty()) {
        const ns::Value& first = streams->getArray()->front();
        // A stream that does not say its rate (a podcast's episode) shows
        // none rather than "0 kbps".
        auto given = keyOf(first, "bitRate");
        rate = given && !given->isNull() ? std::to_string(std::max<std::int64_t>(0, given->asInt())) + " kbps" : "";
    }
    datarate_->setText(rate);
    if (addRemoveButton_) addRemoveButton_->setStation(station);
}

// --- requests ---------------------------------------------------------

ns::Value VTOFullscreenPlayerController::notificationUserInfo() const { return playRequest().toUserInfo(); }

// Only the station on air has an episode: a station with no uid, another uid, or no radio at all
// gives kNoPodcastEpisode.
std::int64_t VTOFullscreenPlayerController::episodeOnAirFor(const ns::Value& station) {
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    const std::string uid = stringOf(station, "uid");
    if (!radio || uid.empty() || uid != stringOf(radio->station(), "uid")) return VTORadioStreamer::kNoPodcastEpisode;
    return radio->podcastEpisode();
}

// For a station outside a fetched list, the request is the station with its episode on air; for
// one in it, the request is rebuilt from the stored play-info.
PlayRequest VTOFullscreenPlayerController::playRequest() const {
    const ns::Value& station = currentStation();
    // The podcast on air is asked for with its episode: without it a pause
    // and the next play would start the podcast's first episode.
    PlayRequest request(station, episodeOnAirFor(station));
    if (station.isNull() || !useFetchedResultsController_) return request;
    auto em = EntityManager::sharedInstance();
    auto uid = keyOf(station, "uid");
    if (!em || !uid) return request;
    // Stored stations are keyed by number; a play-info's uid is its text,
    // which would find none and make an empty record in the list.
    cd::ManagedObjectPtr object = em->stationForID(ns::Value(uid->asInt()));
    if (!object) return request;
    auto playInfo = playInfoWithStationListName(*object, stationListName_, stationListPredicate_,
                                                stationListSortDescriptors_, false);
    auto stored = playInfo ? PlayRequest::fromPlayInfo(*playInfo) : std::nullopt;
    // What is stored cannot be played now (the play-info said why): the
    // station on show would only play an address the store no longer has.
    if (!stored) return PlayRequest();
    // The episode on air goes onto the stored request too, so a play after a pause resumes it.
    stored->setPodcastEpisode(request.podcastEpisode());
    return *stored;
}

// Posts with the player as sender; only a play without a station is dropped.
void VTOFullscreenPlayerController::postRequest(const char* name) {
    const PlayRequest request = playRequest();
    // Nothing to play: asking would only be refused. A pause needs no station.
    if (!request.hasStation() && std::string_view(name) == kPlayNotification) return;
    request.post(name, this);
}

void VTOFullscreenPlayerController::updateNowPlayingByFetchedResultsController() {
    if (!useFetchedResultsController_ || !titleLabel_) return;
    // A negative index counts as the first item; an index past the fetched rows falls through to
    // the system's now-playing title.
    long index = carouselView_ ? carouselView_->currentItemIndex() : 0;
    if (index < 0) index = 0;
    const auto& frc = fetchedResultsController();
    if (frc && !frc->sections().empty() &&
        static_cast<std::size_t>(index) < frc->sections().front().numberOfObjects()) {
        const auto& object = frc->sections().front().objects[static_cast<std::size_t>(index)];
        auto radio = VTOStreamerSession::sharedInstance()->radio();
        const bool onAir = radio && stringOf(radio->station(), "uid") == object->value("id").asString();
        // The station on air shows the title its stream carries now; the
        // store's is the web service's, which may be a song or more behind.
        if (onAir && !radioTitle_.empty()) {
            titleLabel_->setText(radioTitle_);
            return;
        }
        const std::string stored = StoredStation(*object).nowPlaying();
        // A station whose title neither has yet shows the system's
        // now-playing title, rather than nothing until the next song.
        if (!stored.empty() || !onAir) {
            titleLabel_->setText(stored);
            return;
        }
    }
    if (currentStation().isNull()) return;
    auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    if (!info) return;
    auto it = info->find("title");
    if (it != info->end()) titleLabel_->setText(it->second.asString());
}

// --- hiding -----------------------------------------------------------

void VTOFullscreenPlayerController::hidePlayer() {
    // A player made ahead and not shown yet has nothing to close.
    if (stickyPlayer_ || !presentingViewController()) return;
    // Copied before the dismissal, as the player may be gone when its completion runs; the
    // presenter is held weakly for the same reason.
    const bool docking = dockingMode_;
    ui::UIViewController* presenter = presentingViewController();
    std::weak_ptr<ui::UIViewController> weakPresenter =
        presenter ? presenter->shared_from_this() : std::shared_ptr<ui::UIViewController>();
    dismissViewControllerAnimated(true, [docking, weakPresenter] {
        // The hint shows only after closing in docking mode and only until it has been confirmed
        // once: its OK button stores the key that stops it.
        if (!docking || ns::UserDefaults::standard().boolForKey(kDockingModeHintKey)) return;
        auto presenter = weakPresenter.lock();
        if (!presenter) return;
        auto alert = ui::UIAlertController::alertControllerWithTitle(
            std::nullopt, ns::localized("vto_pref_hint_dockingMode"), ui::UIAlertControllerStyle::Alert);
        alert.addAction(ui::UIAlertAction::actionWithTitle(
            ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default,
            [](const ui::UIAlertAction&) { ns::UserDefaults::standard().set(kDockingModeHintKey, ns::Value(true)); }));
        presenter->presentViewController(alert, true);
    });
}

// --- appearance -------------------------------------------------------

void VTOFullscreenPlayerController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    // The list may have changed while the player was hidden, so scrolling is set again from its
    // item count.
    configureCarouselScrolling();
    ns::Dictionary attributes;
    // The content-view event names the list, or single station when there is none.
    attributes["side player"] = ns::Value(padInLandscape());
    sdk::EventAnalytics::shared()->logContentView(
        {"FullScreenPlayer", "station list", stationListName_.value_or("single station"), attributes});
}

void VTOFullscreenPlayerController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName("Full Screen Player");
}

void VTOFullscreenPlayerController::viewDidDisappear(bool animated) {
    ui::UIViewController::viewDidDisappear(animated);
    // Off the screen the picture is only memory (12 MB on a pad); a player
    // shown again draws it anew.
    releasePicture();
    didDisappearSignal_.sendNext(rx::Unit{});
}

// Called before the transition snapshots the player: its frame and safe area are the window's, the
// layout runs now, and queued updates are applied so the snapshot is current.
void VTOFullscreenPlayerController::prepare(const ui::UIView& window) {
    const auto& root = view();
    // As the transition shows it.
    root->setClipsToBounds(true);
    root->setRootSafeAreaInsets(window.safeAreaInsets());
    root->setFrame(window.bounds());
    root->layoutIfNeeded();
    settlePendingUpdates();
}


// --- the station list and the carousel ---------------------------------

namespace {

// What the carousel shows of a stored station that has no play-info (no
// stream): its name, place and logo, so that it is no blank tile.
ns::Value shownStoredStation(const cd::ManagedObject& row) {
    // A null id gives an empty uid; any number gives its text, e.g. 1234 gives a uid of 1234.
    const ns::Value id = row.value("id");
    ns::Dictionary shown{{"uid", ns::Value(id.isNull() ? std::string() : std::to_string(id.asInt()))},
                         {"name", row.value("name")},
                         {"subdomain", row.value("subdomain")},
                         {"type", ns::Value(row.value("type") == ns::Value("podcast") ? 1 : 0)}};
    // The city is added only when the row has one, so a missing city leaves the key absent and not
    // null.
    if (const ns::Value city = row.value("city"); !city.isNull()) shown["city"] = city;
    StoredStation(row).addLogo175(shown);
    return ns::Value(std::move(shown));
}

// Absent when the source has no predicate, or holds some other object under the key.
std::optional<cd::Predicate> predicateOf(const ns::Value& dataSource) {
    auto v = keyOf(dataSource, kDataSourceStationListPredicateKey);
    if (!v) return std::nullopt;
    if (auto p = v->getObjectAs<VTOStationListPredicate>()) return p->predicate;
    return std::nullopt;
}

// Absent when missing or of another kind; fetchedResultsController then falls back to ordering by
// name.
std::optional<std::vector<cd::SortDescriptor>> sortDescriptorsOf(const ns::Value& dataSource) {
    auto v = keyOf(dataSource, kDataSourceStationListSortDescriptorsKey);
    if (!v) return std::nullopt;
    if (auto d = v->getObjectAs<VTOStationListSortDescriptors>()) return d->descriptors;
    return std::nullopt;
}

// An array source's own list name wins; a dictionary gives the text under its key, or nothing.
std::optional<std::string> listNameOf(const ns::Value& dataSource) {
    if (auto array = arraySourceOf(dataSource)) return array->stationListName();
    auto v = keyOf(dataSource, kDataSourceStationListNameKey);
    if (!v) return std::nullopt;
    return v->asString();
}

// Only a dictionary source can ask for a fetched list; an array source or none gives false.
bool fetchedFlagOf(const ns::Value& dataSource) {
    if (!dataSource.isDictionary()) return false;
    auto v = keyOf(dataSource, kDataSourceUseFetchedResultsControllerKey);
    return v && v->asBool();
}

}  // namespace

// Built at most once until a caller resets it, from the current data source; without an entity
// manager or main context it stays null and null is returned.
const std::shared_ptr<cd::FetchedResultsController>& VTOFullscreenPlayerController::fetchedResultsController() {
    if (fetchedResultsController_) return fetchedResultsController_;
    auto em = EntityManager::sharedInstance();
    if (!em || !em->mainContext()) return fetchedResultsController_;
    const ns::Value source = currentDataSource();
    cd::FetchRequest request("Station");
    auto sorts = sortDescriptorsOf(source);
    if (!sorts || sorts->empty()) sorts = std::vector<cd::SortDescriptor>{cd::SortDescriptor("name", false)};
    request.sortDescriptors = *sorts;
    // The sorts and predicate used are kept, so playRequest later finds the play-info under the
    // same list.
    stationListSortDescriptors_ = sorts;
    stationListPredicate_ = predicateOf(source);
    request.predicate = stationListPredicate_;
    fetchedResultsController_ = std::make_shared<cd::FetchedResultsController>(request, em->mainContext());
    fetchedResultsController_->setDelegate(
        std::dynamic_pointer_cast<cd::FetchedResultsControllerDelegate>(shared_from_this()));
    // A failed fetch leaves the list empty.
    fetchedResultsController_->performFetch();
    return fetchedResultsController_;
}

void VTOFullscreenPlayerController::useStationListName(const std::optional<std::string>& name) {
    // The cached controller is dropped whenever no name is stored yet or the name differs.
    if (!stationListName_ || stationListName_ != name) {
        stationListName_ = name;
        fetchedResultsController_.reset();
    }
}

// Sets the list from the radio's station in one of three ways: a dictionary source rebuilds the
// fetched list, an array source is kept unless its data changed, anything else clears both; the
// carousel index is chosen later by the queued follow-up.
ns::Value VTOFullscreenPlayerController::radioChangeStep(const std::shared_ptr<VTORadioStreamer>& radio) {
    const ns::Value station = radio->station();
    const ns::Value dataSource = keyOf(station, kPlayInfoDataSourceKey).value_or(ns::Value());
    const std::optional<std::string> listName = listNameOf(dataSource);
    useFetchedResultsController_ = false;
    ns::Array array;
    bool hasArray = false;
    std::size_t count = 0;
    if (dataSource.isDictionary()) {
        useFetchedResultsController_ = fetchedFlagOf(dataSource);
        currentDataSourceDictionary_ = dataSource;
        currentDataSourceObject_.reset();
        fetchedResultsController_.reset();
        const auto& frc = fetchedResultsController();
        count = frc ? frc->fetchedObjects().size() : 0;
    } else if (auto source = arraySourceOf(dataSource)) {
        array = source->dataArray().value_or(ns::Array{});
        hasArray = true;
        count = array.size();
        auto current = arraySourceOf(currentDataSource());
        // The same data in a new source object keeps the old one, so the carousel's list stays as
        // it is.
        if (!current || current->dataArray() != source->dataArray()) {
            currentDataSourceObject_ = source;
            currentDataSourceDictionary_ = ns::Value();
        }
    } else {
        currentDataSourceObject_.reset();
        currentDataSourceDictionary_ = ns::Value();
    }
    if (stationListLabel_ && stationListLabel_->text() != listName.value_or(""))
        stationListLabel_->setText(listName.value_or(""));

    auto alive = alive_;
    // The count goes with the follow-up: radioChangeFollowUp enables scrolling only for two items
    // or more.
    pendingFollowUp_ = [this, station, array, hasArray, count] { radioChangeFollowUp(station, array, hasArray, count); };
    ns::RunLoop::main().post([this, alive] {
        if (*alive) settlePendingUpdates();
    });
    // Tells the follow-up to reload once more, after the index is known.
    reloadPending_ = true;
    // The carousel's items come from the list of the station on show: the
    // radio's station is on show before they are asked for. (Asked while
    // the previous station still was, a player that outlives radio changes
    // (the side column) built the old list's items and took its kind of
    // list for the new one, and so stood on the new list's first station.)
    setCurrentStation(station);
    if (carouselView_) carouselView_->reloadData();
    return station;
}

// Finds where the radio's station sits in its list and moves the carousel there without animation,
// reloading first when a reload is pending.
void VTOFullscreenPlayerController::radioChangeFollowUp(const ns::Value& station, const ns::Array& array,
                                                        bool hasArray, std::size_t count) {
    std::optional<long> index;
    // The kind of list is the station's own, whatever the items asked since.
    auto ds = keyOf(station, kPlayInfoDataSourceKey);
    useFetchedResultsController_ = ds && fetchedFlagOf(*ds);
    if (useFetchedResultsController_) {
        useStationListName(ds ? listNameOf(*ds) : std::nullopt);
        index = 0;
        auto uid = keyOf(station, "uid");
        const auto& frc = fetchedResultsController();
        if (uid && frc) {
            // A uid given as text is read as a number, e.g. 1234 in text matches a row whose id is
            // 1234; with no match the index stays 0.
            const std::int64_t id = uid->isString() ? std::atoll(uid->getString()->c_str()) : uid->asInt();
            const auto& objects = frc->fetchedObjects();
            for (std::size_t i = 0; i < objects.size(); ++i)
                if (objects[i]->value("id").asInt() == id) {
                    index = static_cast<long>(i);
                    break;
                }
        }
    } else if (hasArray) {
        auto uid = keyOf(station, "uid");
        for (std::size_t i = 0; i < array.size(); ++i) {
            auto other = keyOf(array[i], "uid");
            // With no matching uid in the array the index stays empty, and the carousel keeps its
            // place.
            if (uid && other && *uid == *other) {
                index = static_cast<long>(i);
                break;
            }
        }
    } else {
        index = 0;
    }
    if (!carouselView_) return;
    bool reloaded = false;
    if (reloadPending_) {
        reloadPending_ = false;
        carouselView_->reloadData();
        carouselView_->setScrollEnabled(count >= 2);
        reloaded = true;
    }
    if (index && *index != carouselView_->currentItemIndex()) {
        carouselView_->scrollToItemAtIndex(*index, false);
    } else if (reloaded && index) {
        // A reload reports no index, yet the front may show another station
        // now (a new list at the same index): its colour and title, as for a
        // move.
        carouselCurrentItemIndexDidChange(*carouselView_);
    }
}

// The cached controller is dropped first, so each count is fetched afresh from the current data
// source.
std::size_t VTOFullscreenPlayerController::numberOfItemsInCarousel(ui::CarouselView&) {
    fetchedResultsController_.reset();
    const ns::Value source = currentDataSource();
    useFetchedResultsController_ = fetchedFlagOf(source);
    std::size_t count = 0;
    if (useFetchedResultsController_) {
        stationListName_ = listNameOf(source);
        stationListPredicate_ = predicateOf(source);
        stationListSortDescriptors_ = sortDescriptorsOf(source);
        const auto& frc = fetchedResultsController();
        count = frc && !frc->sections().empty() ? frc->sections().front().numberOfObjects() : 0;
    } else if (auto array = arraySourceOf(source)) {
        count = array->dataArray() ? array->dataArray()->size() : 0;
    }
    // An empty list with a station on show still counts one item, which viewForItemAtIndex fills
    // with the current station.
    if (count == 0 && !currentStation().isNull()) count = 1;
    return count;
}

// Matches the carousel's height in the tall iPad layout, and is also the size logos are fetched at
// in colourFromStationLogo.
double VTOFullscreenPlayerController::carouselItemSize() const {
    if (padInPortrait() && !stickyPlayer_) return 340;
    return bySize(130, 150, 180);
}

ui::UIViewPtr VTOFullscreenPlayerController::viewForItemAtIndex(ui::CarouselView&, std::size_t index,
                                                                ui::UIViewPtr reusing) {
    // The list comes from the data source in the current station's play-info, which
    // radioChangeStep set before reloading.
    const ns::Value dataSource = keyOf(currentStation(), kPlayInfoDataSourceKey).value_or(ns::Value());
    useFetchedResultsController_ = fetchedFlagOf(dataSource);
    ns::Value listStation;
    std::size_t n = 0;
    if (useFetchedResultsController_) {
        const auto& frc = fetchedResultsController();
        n = frc ? frc->fetchedObjects().size() : 0;
        if (n != 0 && index < n) {
            const cd::ManagedObject& row = *frc->fetchedObjects()[index];
            // Laying the carousel out asks for nothing: a station that cannot
            // play is said so when the listener settles on it.
            PlayInfoShownOnly shownOnly;
            auto playInfo = playInfoWithStationListName(row, stationListName_, stationListPredicate_);
            if (auto request = playInfo ? PlayRequest::fromPlayInfo(*playInfo) : std::nullopt)
                listStation = request->station();
            else
                listStation = shownStoredStation(row);
        }
    } else if (auto array = arraySourceOf(dataSource)) {
        n = array->dataArray() ? array->dataArray()->size() : 0;
        if (index < n) listStation = (*array->dataArray())[index];
    }
    auto item = std::dynamic_pointer_cast<VTOStationCarouselItem>(reusing);
    if (item) {
        item->prepareForReuse();
    } else {
        const double side = carouselItemSize();
        item = ui::UIView::make<VTOStationCarouselItem>(ui::CGRect{0, 0, side, side});
        // No background of its own: a grey square would show around a logo
        // with rounded or transparent corners.
        item->setDelegate(std::dynamic_pointer_cast<VTOStationCarouselItemDelegate>(shared_from_this()));
    }
    // An index past the list, or an empty list, shows the current station.
    item->setStation(n != 0 && index < n ? listStation : currentStation());
    // Only the item showing the station on air gets its episode.
    item->setPodcastEpisode(episodeOnAirFor(item->station()));
    item->setItemIndex(static_cast<std::int64_t>(index));
    item->setAccessibilityLabel(stringOf(item->station(), "name"));
    return item;
}

double VTOFullscreenPlayerController::valueForOption(ui::CarouselView&, ui::CarouselOption option, double value) {
    switch (option) {
    case ui::CarouselOption::VisibleItems:
        return 3;
    case ui::CarouselOption::Radius:
        // The radius is at least 300, else enlarged by a fifth, e.g. 250 gives 300 and 400 gives
        // 480.
        return value < 300 ? 300 : value * 1.2;
    case ui::CarouselOption::Spacing:
        // Items stand 20% further apart in the sticky layout and 30% in the full one.
        return value * (stickyPlayer_ ? 1.2 : 1.3);
    case ui::CarouselOption::FadeMin:
    case ui::CarouselOption::FadeMax:
        return 0;
    case ui::CarouselOption::FadeMinAlpha:
        return 0.4;
    default:
        return value;
    }
}

void VTOFullscreenPlayerController::didSelectItemAtIndex(ui::CarouselView& carousel, std::size_t index) {
    // Only a tap on the front item counts; a tap on a side item is ignored.
    if (static_cast<long>(index) != carousel.currentItemIndex()) return;
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    // Without a radio the state counts as 0, so a tap plays.
    const int state = radio ? radio->playState() : 0;
    auto item = std::dynamic_pointer_cast<VTOStationCarouselItem>(
        carousel.currentItemView() ? carousel.currentItemView()->shared_from_this() : nullptr);
    auto alive = alive_;
    if (state == 0) {
        if (!item) return;
        std::weak_ptr<VTOStationCarouselItem> weakItem = item;
        item->animatePlay([this, alive, weakItem](bool) {
            if (auto i = weakItem.lock()) i->startSpinner();
            // The play request follows 0.1 s after the animation ends, once the spinner has
            // started.
            ns::RunLoop::main().scheduleTimer(ns::Clock::current().monotonic() + 0.1, 0, [this, alive] {
                if (*alive) postRequest(kPlayNotification);
            });
        });
    } else if (state == 1 || state == 2 || state == 3) {
        if (!item) return;
        item->animatePause([this, alive](bool) {
            if (*alive) postRequest(kPauseNotification);
        });
    }
}

void VTOFullscreenPlayerController::carouselDidEndScrollingAnimation(ui::CarouselView& carousel) {
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    const int state = radio ? radio->playState() : 0;
    // Once a move settles while the radio is in state 1 to 4, a front station other than the one
    // on air is played.
    if (radio && state >= 1 && state <= 4 &&
        stringOf(currentStation(), "uid") != stringOf(radio->station(), "uid")) {
        auto item = std::dynamic_pointer_cast<VTOStationCarouselItem>(
            carousel.currentItemView() ? carousel.currentItemView()->shared_from_this() : nullptr);
        if (item) {
            auto alive = alive_;
            std::weak_ptr<VTOStationCarouselItem> weakItem = item;
            item->animatePlay([this, alive, weakItem](bool) {
                if (auto i = weakItem.lock()) i->startSpinner();
                if (*alive) postRequest(kPlayNotification);
            });
        }
    }
    updateNowPlayingByFetchedResultsController();
}

void VTOFullscreenPlayerController::carouselCurrentItemIndexDidChange(ui::CarouselView& carousel) {
    // Sets the index, and the station and colour of the front item when it is a station item.
    setCurrentItemIndex(carousel.currentItemIndex());
    if (auto* item = dynamic_cast<VTOStationCarouselItem*>(carousel.currentItemView())) {
        setCurrentStation(item->station());
        applyFrontColour(*item, true);
    }
    updateNowPlayingByFetchedResultsController();
}

void VTOFullscreenPlayerController::carouselItemLogoDidChange(VTOStationCarouselItem& item) {
    // A logo arriving for a side item leaves the colour alone.
    if (carouselView_ && carouselView_->currentItemView() == &item) applyFrontColour(item, true);
}

void VTOFullscreenPlayerController::configureCarouselScrolling() {
    if (carouselView_) carouselView_->setScrollEnabled(carouselView_->numberOfItems() > 1);
}

// --- the background colour ---------------------------------------------

ui::UIColorPtr VTOFullscreenPlayerController::backgroundColorForImage(const ui::UIImagePtr& image) {
    // No image, or no average colour, gives null, which applyColour ignores.
    if (!image) return nullptr;
    auto average = vto_averageColorFromImage(*image);
    if (!average) return nullptr;
    // Brightened; components above 1 are passed on as they are.
    return ui::UIColor::colorWithRGBA(average->red() * kColourFactor, average->green() * kColourFactor,
                                      average->blue() * kColourFactor, 1);
}

// Text colours change at once; only the background fades, over 0.4 s.
void VTOFullscreenPlayerController::applyColour(const ui::UIColorPtr& colour, bool animated) {
    if (!colour) return;
    updateTextColours(*colour);
    auto apply = [this, colour] { view()->setBackgroundColor(colour); };
    // The fade is the whole player's: a tap on its buttons meanwhile (the
    // logo of the station shown arrives whenever its picture is decoded)
    // still lands.
    if (animated)
        ui::animateWithDuration(0.4, 0, ui::UIViewAnimationOptionAllowUserInteraction, apply);
    else
        apply();
}

void VTOFullscreenPlayerController::setBackgroundColorFromImage(const ui::UIImagePtr& image) {
    applyColour(backgroundColorForImage(image), false);
}

double VTOFullscreenPlayerController::luminanceAsDrawn(const ui::UIColor& background, double shade) {
    auto linear = [shade](double c) {
        // Held at full intensity, then darkened by the shading.
        c = std::clamp(c, 0.0, 1.0) * (1 - shade);
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(background.red()) + 0.7152 * linear(background.green()) + 0.0722 * linear(background.blue());
}

ui::UIColorPtr VTOFullscreenPlayerController::textColourOver(double luminance) {
    // Light text over a dark colour, dark text over a light one: whichever
    // stands out more (a light logo, or the light grey of no station, would
    // leave light text unreadable).
    return luminance > kDarkTextLuminance ? vto_bodyTextColor() : vto_boxTextColor();
}

// Applies to the four station labels and the list title; the song title is set apart in
// updateTextColours.
void VTOFullscreenPlayerController::updateTextColorFromBrightness(double brightness) {
    const ui::UIColorPtr colour = textColourOver(brightness);
    for (auto* label : {name_.get(), info_.get(), location_.get(), datarate_.get(), stationListLabel_.get()})
        if (label) label->setTextColor(colour);
}

void VTOFullscreenPlayerController::updateTextColours(const ui::UIColor& background) {
    // The shading darkens towards the bottom: the song title sits on a
    // darker shade than the labels over the logo.
    updateTextColorFromBrightness(luminanceAsDrawn(background, kShadeBehindInfo));
    if (titleLabel_) titleLabel_->setTextColor(textColourOver(luminanceAsDrawn(background, kShadeBehindTitle)));
}

// A logo already at hand sets the colour at once; without one, the logo is fetched.
void VTOFullscreenPlayerController::applyFrontColour(const VTOStationCarouselItem& item, bool animated) {
    if (auto logo = item.logoImage()) {
        // Whatever a lookup for an earlier station brings is late now.
        ++colourRequest_;
        applyColour(backgroundColorForImage(logo), animated);
        return;
    }
    colourFromStationLogo(item.station());
}

// Light grey stands in until the logo arrives; with no station or no logo address it stays grey.
void VTOFullscreenPlayerController::currentStationBackgroundColor() {
    view()->setBackgroundColor(ui::UIColor::lightGrayColor());
    colourFromStationLogo(currentStation());
}

void VTOFullscreenPlayerController::colourFromStationLogo(const ns::Value& station) {
    if (station.isNull()) return;
    const std::string address = stringOf(station, "logo175URL");
    if (address.empty()) return;
    // Each answer is for the station shown when it was asked for: a late
    // answer after the carousel moved on is dropped.
    const std::uint64_t ticket = ++colourRequest_;
    // A cached logo sets the colour at once, without fading.
    if (auto image = VTOImageCache::instance().imageForUrl(address)) {
        setBackgroundColorFromImage(image);
        return;
    }
    auto url = ns::URL::parse(address);
    if (!url) return;
    const std::string uid = stringOf(station, "uid");
    auto alive = alive_;
    // Read and decoded on a worker: a first logo must not hold up a frame.
    // At the carousel's box: the carousel shows the same logo, and the two
    // asks are one.
    fetchVTOImage(*url, ui::UIImage::shownPixelsFor(carouselItemSize()),
                  [this, alive, ticket, uid](const ui::UIImagePtr& image) {
                      // Dropped when the player is gone, a newer ask was made, or another station
                      // is on show.
                      if (!image || !*alive || ticket != colourRequest_ || stringOf(currentStation(), "uid") != uid)
                          return;
                      setBackgroundColorFromImage(image);
                  });
}

// --- the station menu ---------------------------------------------------

void VTOFullscreenPlayerController::showStationMenu() {
    auto sheet = ui::UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt,
                                                                 ui::UIAlertControllerStyle::ActionSheet);
    auto alive = alive_;
    auto store = VTOStationStore::sharedStore();
    // The save action appears only while the station on show is not a favourite.
    if (!store->isFavoriteStation(currentStation())) {
        sheet.addAction(ui::UIAlertAction::actionWithTitle(
            ns::localized("vto_btn_saveStation"), ui::UIAlertActionStyle::Default,
            [](const ui::UIAlertAction&) { savePlayingStation(); }));
    }
    sheet.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_setSleepTimer"),
                                                       ui::UIAlertActionStyle::Default,
                                                       [this, alive](const ui::UIAlertAction&) {
                                                           if (*alive) timerTapSignal_.sendNext(rx::Unit{});
                                                       }));
    sheet.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_setAlarm"),
                                                       ui::UIAlertActionStyle::Default,
                                                       [this, alive](const ui::UIAlertAction&) {
                                                           if (*alive) alarmTapSignal_.sendNext(rx::Unit{});
                                                       }));
    sheet.addAction(ui::UIAlertAction::actionWithTitle(
        ns::localized("vto_btn_shareStation"), ui::UIAlertActionStyle::Default, [this, alive](const ui::UIAlertAction&) {
            if (!*alive) return;
            // The sheet points at the menu button, in this screen's own space.
            if (auto& share = shareHandlerSlot())
                share(currentStation(), *this, menuButton_->convertRectToView(menuButton_->bounds(), view().get()));
        }));
    sheet.addAction(ui::UIAlertAction::actionWithTitle(
        ns::localized("vto_label_stationDetails"), ui::UIAlertActionStyle::Default,
        [this, alive](const ui::UIAlertAction&) {
            if (!*alive) return;
            // The station on show is posted as a tap on it, which asks for its details.
            PlayRequest(currentStation()).post(kStationTapNotification, this);
        }));
    sheet.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_cancel"), ui::UIAlertActionStyle::Cancel));
    // Where the sheet shows as a popover, it points at the menu button within its slot.
    if (auto* popover = sheet.popoverPresentationController()) {
        popover->sourceView = buttonContainers_[4];
        popover->sourceRect = menuButton_->frame();
        popover->permittedArrowDirections = ui::UIPopoverArrowDirectionAny;
    }
    presentViewController(sheet, true);
}

// Saves the station on air, which may differ from the one the carousel shows.
void VTOFullscreenPlayerController::savePlayingStation() {
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    if (!radio) return;
    const ns::Value station = radio->station();
    auto uid = keyOf(station, "uid");
    auto store = VTOStationStore::sharedStore();
    store->addStationBookmark(uid ? std::optional<std::string>(uid->asString()) : std::nullopt)
        .subscribe([](const bool&) {},
                   [](const rx::Error&) {
                       MessageBanner::showNotificationWithTitle(ns::localized("vto_msg_error_favouritesStoringBroken"),
                                                                MessageBannerTypeError, MessageBannerPositionTopFlat);
                   },
                   [station] {
                       MessageBanner::showNotificationWithTitle(
                           player::favouriteChangedMessage(station, true),
                           MessageBannerTypeSuccess, MessageBannerPositionTopFlat);
                       VTOPushMessagingTracking::trackPushMessagingCustomEventAddStationToFavorites(station);
                       VTOStationStore::sharedStore()->fetchBookmarkedStationsAndPodcasts().subscribe(
                           [](const auto&) {});
                   });
}

}  // namespace vantuo
