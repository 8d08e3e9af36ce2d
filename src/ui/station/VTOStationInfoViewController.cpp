/*
 * Builds the page of one station or podcast and keeps it current. The constructor turns the given
 * value into a VTOStation when it can. loadView stacks the header, a hidden partner button, the
 * description and the type's list sections in one scrolling column, in that order. viewDidLoad
 * then fetches a fuller record for the header and description. It also refetches the playlist when
 * this station's radio changes title. In portrait it may pin a mini player above the scroll view;
 * the header's top constraint moves by that player's height. The appearance callbacks handle the
 * partner picture, analytics, notifications and the user activity.
 */
#include "ui/station/VTOStationInfoViewController.h"

#include <map>

#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/UserDefaults.h"
#include "mapping/ModelObject.h"
#include "model/VTOStation.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "sdk/EventAnalytics.h"
#include "service/RadioRestAPI.h"
#include "service/VTOAdvertising.h"
#include "service/VTOStationFilter.h"
#include "service/VTOStationStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controls/UIBarButtonItem.h"
#include "ui/core/UIImage.h"
#include "ui/core/VisualFormat.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/VTOPlayButton.h"
#include "ui/kit/VTOPlayerSupport.h"
#include "ui/browse/VTOScrollingColumn.h"
#include "playback/UIViewController+ChromeCast.h"
#include "ui/player/VTOStickyPlayerViewController.h"
#include "ui/podcasts/VTOPodcastEpisodeListViewController.h"
#include "ui/songs/VTOSongListViewController.h"

namespace vantuo {

namespace {

// Reads one key of the station. Text comes back as it is, and a number comes back as its decimal
// text (a uid of 1234 gives "1234"). Any other value, or a missing key, gives nullopt.
std::optional<std::string> stationText(const ns::Value& station, std::string_view key) {
    const ns::Value value = player::valueOf(station, key);
    if (const auto* text = value.getString()) return *text;
    if (value.isNumber()) return std::to_string(value.asInt());
    return std::nullopt;
}

// The station as a VTOStation value: a dictionary of a play-info is read
// by its property names.
ns::Value asStationObject(const ns::Value& station) {
    // A value that already holds a VTOStation is kept. A dictionary is mapped to a new VTOStation.
    // If the mapping gives nothing, or the value is of another kind, the value is returned
    // unchanged.
    if (station.getObjectAs<VTOStation>()) return station;
    if (const auto* dict = station.getDictionary())
        if (auto object = mapping::modelWithDictionary<VTOStation>(*dict)) return ns::Value(ns::ObjectPtr(object));
    return station;
}

// The playlist's title names the station ("Played on %s").
std::string playlistTitle(const std::string& name) { return player::localizedWithName("vto_label_playlist_s", name); }

// Only the two landscape orientations count here, so face-up, face-down and unknown orientations
// are treated as portrait.
bool isLandscape() {
    const auto orientation = device::Device::orientation();
    return orientation == device::DeviceOrientation::LandscapeLeft ||
           orientation == device::DeviceOrientation::LandscapeRight;
}

}  // namespace

std::shared_ptr<VTOStationInfoViewController> VTOStationInfoViewController::initWithStation(const ns::Value& station) {
    return ui::UIViewController::make<VTOStationInfoViewController>(station);
}

VTOStationInfoViewController::VTOStationInfoViewController(ns::Value station)
    : station_(asStationObject(station)), openedStation_(station_) {
    // A value that is not a VTOStation keeps the default radio-station type.
    if (auto object = station_.getObjectAs<VTOStation>()) type_ = object->type();
    setTitle(stationText(station_, "name").value_or(""));
}

VTOStationInfoViewController::~VTOStationInfoViewController() {
    subscriptions_.dispose();
    titleSubscription_.dispose();
    enrichment_.dispose();
}

std::optional<std::string> VTOStationInfoViewController::stationUid() const { return stationText(station_, "uid"); }

double VTOStationInfoViewController::innerStickyPlayerHeight() {
    return device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Pad
               ? VTOStationListViewController::kInnerStickyPlayerPadHeight
               : VTOStationListViewController::kInnerStickyPlayerPhoneHeight;
}

double VTOStationInfoViewController::headerTopOffset() const {
    // The player's height counts only while a player exists and is wanted. Without it the offset
    // is just minus the bleed; on a phone with the player it is 50 less the bleed.
    const double h = innerStickyPlayer_ && needsInnerStickyPlayer_ ? innerStickyPlayerHeight() : 0;
    return h - VTOStationHeaderView::topBleed();
}

std::string VTOStationInfoViewController::analyticsScreenName() const {
    if (type_ == VTOStationTypeRadioStation) return "Radio Station Detail";
    if (type_ == VTOStationTypePodcast) return "Podcast Detail";
    // Every other type gives "", and viewDidAppear then sends no screen event.
    return "";
}

void VTOStationInfoViewController::loadView() {
    // Views of this toolkit never extend under the bars, so nothing is
    // asked for their extended layout.
    auto root = ui::UIView::make<ui::UIView>();
    root->setBackgroundColor(vto_viewBackgroundColor());
    root->setOpaque(true);
    // The column's height (header, description and sections) is the
    // scrolled height, also once the sections' lists have come.
    auto column = VTOScrollingColumn::addToRoot(*root, 900);
    scrollView_ = column.scrollView;
    contentView_ = column.contentView;
    setView(root);

    // contentView_ must be set before this point, because this call and buildSections both add
    // child views to it.
    headerController_ = VTOStationHeaderViewController::controller();
    addViewForController(headerController_, *contentView_);
    {
        std::vector<std::string> genres, topics;
        if (auto object = station_.getObjectAs<VTOStation>()) {
            genres = object->genreNames();
            topics = object->topicNames();
        }
        const std::string tags = VTOStation::tagsText(genres, topics);
        // An empty tag text becomes nullopt, so the header gets no description at all rather than
        // an empty one.
        headerController_->headerView()->setContentDescription(tags.empty() ? std::nullopt
                                                                             : std::optional<std::string>(tags));
    }

    // The partner button is laid out without height: it is never seen, also
    // when the native-ad chain brings a partner picture.
    partnerButton_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    partnerButton_->setHidden(true);
    contentView_->addSubview(partnerButton_);
    descriptionView_ = VTOStationDescriptionView::view();
    contentView_->addSubview(descriptionView_);

    // Sections are built before the constraints because the stacking below reads sections_.
    buildSections();

    ui::UIView& content = *contentView_;
    auto* header = headerController_->headerView();
    ui::makeConstraints(*header, [&](ui::ConstraintMaker& make) {
        // The handle is kept so that updateOffsets can later move the header when the inner player
        // comes or goes.
        headerTop_ = make.top().equalTo(content).offset(headerTopOffset()).handle();
        make.left().right().equalTo(content);
    });
    ui::makeConstraints(*partnerButton_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(header->bottomAnchor());
        make.left().right().equalTo(content);
        make.height().equalTo(0);
    });
    ui::makeConstraints(*descriptionView_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(partnerButton_->bottomAnchor());
        make.left().right().equalTo(content);
    });
    std::vector<ui::UIView*> sectionViews;
    for (const auto& section : sections_) sectionViews.push_back(section->view().get());
    vto_stackSections(content, descriptionView_.get(), sectionViews, kBottomMargin);
    // With no sections, the description is the lowest view and must pin the content's bottom
    // itself. Without this the column would have no bottom edge.
    if (sections_.empty())
        ui::makeConstraints(*descriptionView_, [&](ui::ConstraintMaker& make) {
            make.bottom().equalTo(content).offset(-kBottomMargin);
        });
}

void VTOStationInfoViewController::buildSections() {
    // Sections are named and filtered from the opened station, never from the enriched one.
    const std::string name = stationText(openedStation_, "name").value_or("");
    const bool radio = type_ == VTOStationTypeRadioStation;
    // A title "Similar" and a name "Foo" give "Similar (Foo)".
    const auto listName = [&](const std::string& title) { return ns::formatv("%@ (%@)", title, name); };
    const auto stationList = [&](VTOStationFilterType filterType, const char* titleKey, const char* emptyKey,
                                 bool handsOnPlayer) {
        const std::string title = ns::localized(titleKey);
        auto list = VTOStationListViewController::initWithType(
            VTOContentTypeSection, VTOStationFilter::stationFilterWithType(filterType, openedStation_), title, "", "");
        list->setPlaceholderText(ns::localized(emptyKey));
        list->setFailureText(ns::localized("vto_msg_error_listNotLoaded"));
        // The family's lists are the other stations of the family.
        if (filterType == VTOStationFilterTypeFamily || filterType == VTOStationFilterTypeFamilyPodcasts)
            list->setLeftOutStationUid(stationText(openedStation_, "uid"));
        list->dataSource()->setStationListName(listName(title));
        // The flag's value at build time is passed on. A later setNeedsInnerStickyPlayer call on
        // this page does not reach the lists.
        if (handsOnPlayer) list->setNeedsInnerStickyPlayer(needsInnerStickyPlayer_);
        return list;
    };
    similarList_ = stationList(VTOStationFilterTypeSimilarStations,
                               radio ? "vto_label_similarStations" : "vto_label_similarPodcasts",
                               radio ? "vto_label_similarStationsEmpty" : "vto_label_similarPodcastsEmpty", true);
    familyStationsList_ = stationList(VTOStationFilterTypeFamily,
                                      radio ? "vto_label_familyStations" : "vto_label_stationPodcasts",
                                      radio ? "vto_label_familyStationsEmpty" : "vto_label_stationPodcastsEmpty", true);
    // Every type except podcast gets the family's podcast list; radio stations also get the
    // playlist below.
    if (type_ != VTOStationTypePodcast)
        familyPodcastsList_ = stationList(VTOStationFilterTypeFamilyPodcasts, "vto_label_stationPodcasts",
                                          "vto_label_stationPodcastsEmpty", false);
    if (radio) {
        playList_ = VTOSongListViewController::initWithType(
            VTOContentTypeSection, VTOSongListFilterPlaylist, playlistTitle(name),
            "Playlist see all", "playlists_see_all", openedStation_);
        playList_->setLength(3);
        playList_->setPlaceholderText(ns::localized("vto_label_playlistEmpty"));
        playList_->setFailureText(ns::localized("vto_msg_error_listNotLoaded"));
    }
    // Only podcasts get the episode list and the two store requests.
    if (type_ == VTOStationTypePodcast) {
        // The store gets the podcast and its missing episodes for the show-all
        // list; the page does not wait for them.
        if (auto api = RadioRestAPI::sharedInstance()) {
            const ns::Value uid = player::valueOf(openedStation_, "uid");
            api->fetchStationForNumber(uid);
            api->fetchMissingPodcastEpisodesForStationNumber(uid);
        }
        episodeList_ = VTOPodcastEpisodeListViewController::initWithType(
            VTOContentTypeSection, openedStation_, ns::localized("vto_label_otherEpisodes"),
            "Podcast Episode see all list", "episods_see_all");
        episodeList_->setLength(3);
        episodeList_->setPlaceholderText(ns::localized("vto_label_otherEpisodesEmpty"));
    }
    // addSection skips null lists, so each branch lists only the sections its type built, in their
    // order from top to bottom.
    if (radio) {
        addSection(similarList_);
        addSection(playList_);
        addSection(familyStationsList_);
        addSection(familyPodcastsList_);
    } else if (type_ == VTOStationTypePodcast) {
        addSection(episodeList_);
        addSection(similarList_);
        addSection(familyStationsList_);
    } else {
        addSection(similarList_);
        addSection(familyStationsList_);
        addSection(familyPodcastsList_);
    }
}

void VTOStationInfoViewController::addSection(const std::shared_ptr<VTOContentViewController>& section) {
    // A null section is dropped, so callers need not check which lists exist.
    if (!section) return;
    sections_.push_back(section);
    // Appending first keeps sections_ in the same order as the views that vto_stackSections
    // stacks.
    addViewForController(section, *contentView_);
}

void VTOStationInfoViewController::viewDidLoad() {
    VTOBrowserViewController::viewDidLoad();
    auto weak = weakSelf();
    // The empty back title means a page pushed on top shows no text beside its back arrow.
    navigationItem().setBackBarButtonItem(std::make_shared<ui::UIBarButtonItem>(std::string(), ui::UIBarButtonItemStyle::Plain));
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::UIBarButtonItem>(
        ui::UIImage::imageNamed("header_back"), ui::UIBarButtonItemStyle::Plain, [weak](ui::UIBarButtonItem&) {
            if (auto self = weak.lock())
                if (auto* nav = self->navigationController()) nav->popViewControllerAnimated(true);
        }));
    auto& center = ns::NotificationCenter::defaultCenter();
    const auto main = ns::DispatchQueue::main();
    // The tokens stay in observations_ for the page's lifetime, so both observers last until the
    // page is destroyed.
    observations_.push_back(center.addObserver("noScroll", nullptr, main, [weak](const ns::Notification&) {
        if (auto self = weak.lock()) self->scrollView_->setScrollEnabled(false);
    }));
    observations_.push_back(center.addObserver("goScroll", nullptr, main, [weak](const ns::Notification&) {
        if (auto self = weak.lock()) self->scrollView_->setScrollEnabled(true);
    }));
    setupSignals();
    setupChromeCast(*this);
    // addInnerStickyPlayer does nothing before the view is loaded. A player asked for before that
    // point is added here.
    if (needsInnerStickyPlayer_ && !innerStickyPlayer_) addInnerStickyPlayer();
    startUserActivity();
}

void VTOStationInfoViewController::applyStation() {
    // This is called once at setup and again after enrichment, so the header and the description
    // always show the current station_.
    headerController_->setStation(station_);
    descriptionView_->setStationName(stationText(station_, "name"));
    descriptionView_->setStationDescription(stationText(station_, "longDescription"));
    descriptionView_->setStationUrl(stationText(station_, "website"));
}

void VTOStationInfoViewController::setupSignals() {
    applyStation();
    auto weak = weakSelf();
    const auto object = station_.getObjectAs<VTOStation>();
    // The store is asked only when the value is not a VTOStation or is not yet enriched.
    if (!object || !object->isEnriched()) {
        enrichment_.set(VTOStationStore::sharedStore()->fetchStationInfo(stationUid()).deliverOnMain().subscribe(
            [weak](const std::optional<VTOStation>& full) {
                auto self = weak.lock();
                if (!self || !full) return;
                // Only station_ is replaced; openedStation_, and so every section, keeps the
                // record the page was opened with.
                self->station_ = ns::Value(ns::ObjectPtr(std::make_shared<VTOStation>(*full)));
                self->applyStation();
            },
            [weak](const ns::Error&) {
                // The plain station stays; nothing is shown.
                if (auto self = weak.lock()) self->applyStation();
            }));
    }

    // A new title of this station's radio asks for its playlist again a
    // little later, when the service knows the title.
    if (!playList_) return;
    // This is subscribed only when a playlist exists, that is, only for radio stations.
    subscriptions_.add(VTOStreamerSession::sharedInstance()->radioChangedSignal().subscribe(
        [weak](const VTOStreamerSession::RadioPtr& radio) {
            auto self = weak.lock();
            if (!self) return;
            // Each radio change first drops the last radio's title subscription, so titles from a
            // radio that is no longer current are ignored.
            self->titleSubscription_.set(rx::Disposable());
            // A missing radio, or one playing another station, leaves no title subscription.
            if (!radio || !VTOPlayButton::isSameStationUid(player::valueOf(radio->station(), "uid"),
                                                           player::valueOf(self->openedStation_, "uid")))
                return;
            self->titleSubscription_.set(radio->titleSignal().subscribe([weak](const std::optional<std::string>&) {
                auto page = weak.lock();
                // Titles at 0, 0.5 and 1.9 s cause one fetch at 2 s. A title at 2.1 s sets the
                // flag again, and the next fetch comes at 4.1 s.
                if (!page || page->playlistRefetchPending_) return;
                page->playlistRefetchPending_ = true;
                ns::DispatchQueue::main()->after(kPlaylistRefetchDelay, [weak] {
                    auto s = weak.lock();
                    if (!s) return;
                    s->playlistRefetchPending_ = false;
                    if (s->playList_) s->playList_->fetch();
                });
            }));
        }));
}

void VTOStationInfoViewController::updateOffsets() {
    // headerTop_ is null until loadView has built the constraints, so earlier calls do nothing.
    if (headerTop_) headerTop_->setOffset(headerTopOffset());
}

void VTOStationInfoViewController::addInnerStickyPlayer() {
    // In landscape, with a player already present, or before the view is loaded, this returns
    // without changing needsInnerStickyPlayer_.
    if (isLandscape() || innerStickyPlayer_ || !isViewLoaded()) return;
    const double height = innerStickyPlayerHeight();
    auto sticky = ui::UIViewController::make<VTOStickyPlayerViewController>();
    innerStickyPlayer_ = sticky;
    const auto& stickyView = sticky->view();
    // The frame only gives a first size; the constraints below take over once autoresizing is
    // turned off.
    stickyView->setFrame({0, 0, descriptionView_->bounds().width(), height});
    addChildViewController(sticky);
    stickyView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The player goes into the root view, not the content view, so it stays in place while the
    // column scrolls.
    view()->addSubview(stickyView);
    sticky->didMoveToParentViewController(this);
    needsInnerStickyPlayer_ = true;
    const std::map<std::string, ui::NSLayoutItem> views{{"sticky", ui::NSLayoutItem(stickyView.get())},
                                                        {"container", ui::NSLayoutItem(view().get())}};
    const std::map<std::string, double> metrics{{"heightForInnerSticky", height}};
    innerStickyConstraints_.clear();
    // Kept at the top edge of the page, above the scroll view.
    for (const char* format : {"[sticky(==container)]", "V:[sticky(==heightForInnerSticky)]", "V:|[sticky]", "H:|[sticky]"}) {
        auto made = ui::parseVisualFormat(format, 0, metrics, views);
        innerStickyConstraints_.insert(innerStickyConstraints_.end(), made.constraints.begin(), made.constraints.end());
    }
    ui::NSLayoutConstraint::activateConstraints(innerStickyConstraints_);
    // The header now moves down by the player's height, so the player does not cover it.
    updateOffsets();
}

void VTOStationInfoViewController::removeInnerStickyPlayer() {
    if (auto sticky = innerStickyPlayer_) {
        // The steps run in the reverse order of adding: announce the removal, drop the
        // constraints, take out the view, then detach the child.
        sticky->willMoveToParentViewController(nullptr);
        ui::NSLayoutConstraint::deactivateConstraints(innerStickyConstraints_);
        innerStickyConstraints_.clear();
        if (const auto& v = sticky->viewIfLoaded()) v->removeFromSuperview();
        sticky->removeFromParentViewController();
        innerStickyPlayer_.reset();
    }
    // The flag is cleared even when no player was present, and the header goes back to minus the
    // bleed.
    needsInnerStickyPlayer_ = false;
    updateOffsets();
}

void VTOStationInfoViewController::loadPartnerImage() {
    const auto stored = ns::UserDefaults::standard().objectForKey(VTOAdvertising::kPartnerStationImageKey);
    const auto* bytes = stored ? stored->getData() : nullptr;
    // At most as wide as the page; 0 before it is laid out is the largest
    // any screen shows (one picture).
    const int shown = ui::UIImage::shownPixelsFor(view()->bounds().width());
    // Missing or empty stored data clears the button's image instead of decoding nothing.
    partnerButton_->setImage(bytes && !bytes->empty() ? ui::UIImage::imageWithData(*bytes, 1.0, shown) : nullptr,
                             ui::UIControlStateNormal);
    view()->setNeedsUpdateConstraints();
}

void VTOStationInfoViewController::viewWillAppear(bool animated) {
    VTOBrowserViewController::viewWillAppear(animated);
    auto weak = weakSelf();
    // Assigning replaces the token from any earlier appearance, so only one observer is active at
    // a time.
    partnerImageObservation_ = ns::NotificationCenter::defaultCenter().addObserver(
        VTOAdvertising::kPartnerStationImageUpdatedNotification, nullptr, ns::DispatchQueue::main(),
        [weak](const ns::Notification&) {
            if (auto self = weak.lock()) self->loadPartnerImage();
        });
    // Loading at once picks up a picture stored while the page was hidden.
    loadPartnerImage();
    // The content view is logged only when the shared analytics object exists. Its id is the
    // subdomain, or "" when there is none.
    if (auto analytics = sdk::EventAnalytics::shared()) {
        sdk::EventAnalytics::ContentView content;
        content.name = title();
        content.contentType = "station details";
        content.contentId = stationText(station_, "subdomain").value_or("");
        content.customAttributes = ns::Dictionary{{"subdomain", ns::Value(stationUid().value_or(""))}};
        analytics->logContentView(content);
    }
}

void VTOStationInfoViewController::viewDidAppear(bool animated) {
    VTOBrowserViewController::viewDidAppear(animated);
    // The offset is set again here, after layout, when the player's presence is final.
    updateOffsets();
    const std::string screen = analyticsScreenName();
    if (!screen.empty())
        VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(screen, stationText(station_, "subdomain"));
    // The payload is station_, so observers get the enriched record once it has arrived.
    ns::NotificationCenter::defaultCenter().post(kStationDetailsAppearNotification, nullptr,
                                                 ns::Value(ns::Dictionary{{"station", station_}}));
}

void VTOStationInfoViewController::viewDidDisappear(bool animated) {
    VTOBrowserViewController::viewDidDisappear(animated);
    // Dropping the token stops partner picture updates until the next appearance.
    partnerImageObservation_ = {};
    ns::NotificationCenter::defaultCenter().post(kStationDetailsDisappearNotification, nullptr);
}

void VTOStationInfoViewController::startUserActivity() {
    auto activity = share::UserActivity::create(kUserActivityType);
    activity->setTitle(title());
    // A missing uid or subdomain is stored as "".
    activity->setUserInfo(ns::Dictionary{{kUserActivityUidKey, ns::Value(stationUid().value_or(""))},
                                         {kUserActivitySubdomainKey, ns::Value(stationText(station_, "subdomain").value_or(""))}});
    setUserActivity(activity);
    activity->becomeCurrent();
}

void VTOStationInfoViewController::updateUserActivityState(share::UserActivity& activity) {
    // The entries are written again from the current station_ before the base class handles the
    // activity.
    activity.addUserInfoEntries(ns::Dictionary{{kUserActivityUidKey, ns::Value(stationUid().value_or(""))},
                                               {kUserActivitySubdomainKey, ns::Value(stationText(station_, "subdomain").value_or(""))}});
    VTOBrowserViewController::updateUserActivityState(activity);
}

}  // namespace vantuo
