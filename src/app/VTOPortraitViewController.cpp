/*
 * Builds and runs the tab interface. setup creates the tabs, sends taps on the sticky mini player
 * and on the banners' mini players to presentFullscreenPlayer, and picks the start tab from the
 * user type. A tab change made by a tap (through the delegate hooks) or from code
 * (selectTabFromCode) moves the one sticky player from the old container to the new one while the
 * status bar is portrait. willRotateTo places the player again on rotation. A full-screen player
 * is made ahead at idle moments and used up by the next presentation; its timer and alarm taps
 * lead to screens pushed through pushOnSelectedTab. Station pages and timer screens come from
 * static factories, and without them a request is only logged.
 */
#include "app/VTOPortraitViewController.h"
#include "ui/timer/VTOTimerSettingsViewController.h"

#include "ui/kit/VTOPlayButton.h"
#include "ui/kit/VTOPlayerSupport.h"
#include "ui/station/VTOStationInfoViewController.h"

#include "app/UIViewController+Radio.h"
#include "app/VTOTabContainerController.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/SingletonResets.h"
#include "service/RadioRestAPI.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/UIApplication.h"
#include "ui/browse/VTODiscoveryViewController.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/mystuff/VTOFavoritesViewController.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/core/UIColor.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIImage.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/host/Screen.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/VTOStationBannerView.h"
#include "ui/settings/VTOSettingsScreenController.h"

namespace vantuo {

namespace {

// Log category for router requests whose screens have no factory installed.
constexpr const char* kTabsLog = "tabs";

// Reads the status bar orientation, not the view size; viewWillTransitionToSize passes its own
// flag derived from the new size instead.
bool statusBarPortrait() {
    return ui::UIApplication::sharedApplication().statusBarOrientation() == ui::UIInterfaceOrientation::Portrait;
}

// A tab whose scene is not registered (a test that registers only some):
// the tab's title and a line saying there is nothing here.
class VTOEmptyTabViewController : public ui::UIViewController {
public:
    // The title goes on the controller itself; the text is kept until the view loads.
    VTOEmptyTabViewController(std::string title, std::string text) : text_(std::move(text)) { setTitle(std::move(title)); }

protected:
    // The label is centred vertically and inset 24 points from both sides; zero lines lets a long
    // message wrap.
    void viewDidLoad() override {
        ui::UIViewController::viewDidLoad();
        const auto& root = view();
        root->setBackgroundColor(vantuo::vto_viewBackgroundColor());
        auto label = ui::UIView::make<ui::UILabel>();
        label->setText(text_);
        label->setNumberOfLines(0);
        label->setTextAlignment(ui::NSTextAlignment::Center);
        label->setTextColor(vantuo::vto_bodyTextColor());
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(label);
        ui::NSLayoutConstraint::activateConstraints({
            label->centerYAnchor().constraintEqualToAnchor(root->centerYAnchor()),
            label->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 24),
            label->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -24),
        });
    }

private:
    std::string text_;
};

// The placeholder's message is the localized string for the key vto_label_comingSoon.
ui::UIViewControllerPtr emptyTab(const std::string& title) {
    return ui::UIViewController::make<VTOEmptyTabViewController>(title, ns::localized("vto_label_comingSoon"));
}

// A storyboard scene, or a navigation controller around a plain screen when
// the scene is not registered.
std::shared_ptr<ui::UINavigationController> sceneOrEmpty(const char* identifier, const std::string& title) {
    // An unregistered scene is expected (a test registers only the scenes
    // it drives): its placeholder is no error.
    auto board = ui::UIStoryboard::storyboardWithName("Radio");
    // Both checks must pass: a registered identifier whose scene is not a navigation controller
    // also falls through to the placeholder.
    if (board && board->hasViewController(identifier)) {
        if (auto scene = std::dynamic_pointer_cast<ui::UINavigationController>(
                board->instantiateViewControllerWithIdentifier(identifier)))
            return scene;
    }
    // Wrapped so that the result is a navigation controller either way, as the return type and the
    // two navigation-tab fields require.
    return ui::UIViewController::make<ui::UINavigationController>(emptyTab(title));
}

// The tab item's icon and its selected form ("<name>_pressed"), as the
// storyboard gives the navigation tabs theirs.
void setTabImages(ui::UIViewController& tab, const std::string& name) {
    // For the name "nav_search" the selected image is looked up as "nav_search_pressed".
    tab.tabBarItem().setImage(ui::UIImage::imageNamed(name));
    tab.tabBarItem().setSelectedImage(ui::UIImage::imageNamed(name + "_pressed"));
}

}  // namespace

namespace {

// Function-local statics are built on first use. They are shared by every controller because the
// setters are static.
VTOPortraitViewController::StationPageFactory& stationPageFactory() {
    static VTOPortraitViewController::StationPageFactory factory;
    return factory;
}
VTOPortraitViewController::TimerScreenFactory& timerScreenFactory() {
    static VTOPortraitViewController::TimerScreenFactory factory;
    return factory;
}
// The registration runs while this file's statics are initialized; the flag's value only forces
// the call. The reset sets both factories back to empty, so later requests are only logged.
const bool kResetFactories = ns::SingletonResets::add("VTOPortraitViewController.factories", [] {
    stationPageFactory() = nullptr;
    timerScreenFactory() = nullptr;
});

}  // namespace

// setup runs after make because weakSelf needs the controller to be owned by a shared pointer
// already, which a constructor cannot have.
std::shared_ptr<VTOPortraitViewController> VTOPortraitViewController::initWithUser(const VTOUserPtr& user) {
    auto controller = ui::UIViewController::make<VTOPortraitViewController>();
    controller->setup(user);
    return controller;
}

VTOPortraitViewController::VTOPortraitViewController() = default;

// The delegate holds this controller weakly: its pointer empties by itself.
VTOPortraitViewController::~VTOPortraitViewController() {
    // Ends every subscription held here: the current sticky-tap subscription, each presented
    // player's set, and the general set.
    stickyTaps_.dispose();
    for (const auto& [player, subscriptions] : presentedPlayerSubscriptions_) subscriptions.dispose();
    subscriptions_.dispose();
}

// Valid only once a shared pointer owns the controller, which initWithUser ensures.
std::weak_ptr<VTOPortraitViewController> VTOPortraitViewController::weakSelf() {
    return std::static_pointer_cast<VTOPortraitViewController>(shared_from_this());
}

// The order matters: the tabs exist before lastTabContainer_ is seeded, and stickyPlayer_ is set
// before the start tab is chosen, so the selection can hand the player to a container.
void VTOPortraitViewController::setup(const VTOUserPtr& user) {
    tabBar().setBarTintColor(ui::UIColor::blackColor());
    tabBar().setTintColor(vantuo::vto_highlightTextColor());
    setDelegate(weakSelf());
    user_ = user;
    adScheduler_ = VTOAdScheduler::initWithRootViewController(weakSelf());
    // Playback display starts off.
    if (auto delegate = VTOAppDelegate::shared()) delegate->setAudioVideoDisplayRunning(false);
    createTabbarWithHighlightStations(true);
    // Seeds the last tab with the one setViewControllers left selected, so the first selection
    // hook compares against it.
    lastTabContainer_ = selectedViewController() ? selectedViewController()->shared_from_this() : nullptr;

    // The one sticky mini player; its taps open the full-screen player. The
    // player makes its tap signal when its view loads: follow the latest.
    auto sticky = ui::UIViewController::make<vantuo::VTOStickyPlayerViewController>();
    // The one sticky player instance; each container shows it only while it is selected.
    stickyPlayer_ = sticky;
    // The sticky player may make a new tap signal later. Setting stickyTaps_ to the new
    // subscription replaces the old one, so only the latest signal opens the player, and an empty
    // signal is ignored.
    stickyTapObservation_.emplace(sticky->tapSignalObservable().observe([w = weakSelf()](const rx::Signal<ns::Value>& signal) {
        auto self = w.lock();
        if (!self || !signal) return;
        self->stickyTaps_.set(signal.subscribe([w](const ns::Value&) {
            if (auto me = w.lock()) me->presentFullscreenPlayer(false);
        }));
    }));
    // The home and search screens show mini players of their own; a tap on
    // one reaches the tab interface through the banners' presenter.
    vantuo::VTOStationBannerView::setFullscreenPlayerPresenter([w = weakSelf()](vantuo::VTOStationBannerView&) {
        auto self = w.lock();
        if (!self) return;
        const auto tab = self->selectedIndex();
        if (tab == TabHighlights || tab == TabSearch) self->presentFullscreenPlayer(false);
    });

    // A missing user counts as an anonymous first-time user.
    const auto type = user ? user->type() : VTOUserTypeAnonymousFTU;
    // Anonymous users start on the highlights tab through the tap path, so the sticky player and
    // lastTabContainer_ follow as for a real tap. Signed-in users get the start-with-home
    // notification. Any other user type gets neither.
    if (type == VTOUserTypeAnonymousFTU) {
        selectTabAsTapped(TabHighlights);
    } else if (type == VTOUserTypeRegular || type == VTOUserTypeFacebook || type == VTOUserTypeGooglePlus) {
        ns::NotificationCenter::defaultCenter().post(kStartWithHomeNotification);
    }

    auto w = weakSelf();
    // Both containers exist once createTabbarWithHighlightStations has run; an info tap on either
    // one logs a click and pushes settings.
    auto infoTaps = homeContainer_->tapInfoSignal().merge(discoverContainer_->tapInfoSignal());
    subscriptions_.add(infoTaps.subscribe([w](const rx::Unit&) {
        auto self = w.lock();
        if (!self) return;
        VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(0, "infos");
        self->presentVTOSettings();
    }));
}

// The two containers are made once and reused across calls. The search tab is rebuilt on every
// call. The highlights tab is kept, made or dropped according to withHighlights.
void VTOPortraitViewController::createTabbarWithHighlightStations(bool withHighlights) {
    if (!homeContainer_)
        homeContainer_ = VTOTabContainerController::initWithController(
            vantuo::VTOFavoritesViewController::initFavorites(vantuo::VTOFavoritesTypeStations));
    if (!discoverContainer_)
        discoverContainer_ = VTOTabContainerController::initWithController(
            ui::UIViewController::make<vantuo::VTODiscoveryViewController>(), true);
    searchNavController_ = sceneOrEmpty("SegmentedSearchNav", ns::localized("vto_btn_search"));
    searchNavController_->setTitle(ns::localized("vto_btn_search"));
    setTabImages(*searchNavController_, "nav_search");
    if (withHighlights) {
        if (!highlightsNavController_) highlightsNavController_ = sceneOrEmpty("HighlightsContainerNav", ns::localized("vto_btn_home"));
        highlightsNavController_->setTitle(ns::localized("vto_btn_home"));
        setTabImages(*highlightsNavController_, "nav_home");
    } else {
        highlightsNavController_.reset();
    }
    // Tab order: highlights (when present), My stuff, Discover, search. The Tab enum indices hold
    // only while highlights exist; without them, index 0 is My stuff and search is 2.
    std::vector<ui::UIViewControllerPtr> tabs;
    if (highlightsNavController_) tabs.push_back(highlightsNavController_);
    tabs.push_back(homeContainer_);
    tabs.push_back(discoverContainer_);
    tabs.push_back(searchNavController_);
    setViewControllers(std::move(tabs));
    // Picks the start tab by user type; other types keep whatever setViewControllers selected.
    const auto type = user_ ? user_->type() : VTOUserTypeAnonymousFTU;
    if (type == VTOUserTypeAnonymousFTU && highlightsNavController_) {
        setSelectedViewController(highlightsNavController_.get());
    } else if (type == VTOUserTypeRegular || type == VTOUserTypeFacebook || type == VTOUserTypeGooglePlus) {
        setSelectedViewController(homeContainer_.get());
    }
}

// An out-of-range index is ignored. The delegate hooks run around the selection in the order a
// real tap produces them.
void VTOPortraitViewController::selectTabAsTapped(std::size_t index) {
    if (index >= viewControllers().size()) return;
    auto& target = *viewControllers()[index];
    // Nobody tapped: the tap's log line stays out.
    selectingInCode_ = true;
    shouldSelectViewController(*this, target);
    setSelectedIndex(index);
    didSelectViewController(*this, target);
    selectingInCode_ = false;
}

// When a different tab is chosen in portrait, the outgoing container drops the sticky player
// before didSelect hands it to the new tab. The previously selected tab is then recorded, so
// didSelect can tell a re-tap. No tab is ever refused.
bool VTOPortraitViewController::shouldSelectViewController(ui::UITabBarController&, ui::UIViewController& controller) {
    auto* current = selectedViewController();
    if (&controller != lastTabContainer().get() && statusBarPortrait()) {
        if (auto* container = dynamic_cast<VTOTabContainerController*>(current)) container->removeStickyPlayer();
    }
    lastTabContainer_ = current ? current->shared_from_this() : nullptr;
    return true;
}

void VTOPortraitViewController::didSelectViewController(ui::UITabBarController&, ui::UIViewController& controller) {
    // Only real taps are logged; selectTabAsTapped sets selectingInCode_.
    if (!selectingInCode_) ns::Log::info("screen", "tab tapped: " + controller.tabBarItem().title());
    // Equal only when the tab that was already selected is chosen again, since shouldSelect
    // recorded the tab selected at that moment.
    if (&controller == lastTabContainer().get()) {
        // The selected tab was tapped again: back to its root.
        if (auto nav = navController(&controller)) nav->popToRootViewControllerAnimated(true);
    } else if (statusBarPortrait()) {
        // Only container tabs take the sticky player; navigation tabs get none here.
        if (auto* container = dynamic_cast<VTOTabContainerController*>(&controller))
            container->addStickyPlayer(stickyPlayer_);
        if (const auto& v = viewIfLoaded()) v->setNeedsLayout();
    }
    // Records the new selection for the next tap's comparison.
    auto* selected = selectedViewController();
    lastTabContainer_ = selected ? selected->shared_from_this() : nullptr;
}

void VTOPortraitViewController::selectMyStuff() { selectTabFromCode(homeContainer_.get()); }

void VTOPortraitViewController::selectTabFromCode(ui::UIViewController* tab) {
    // Chosen from code (a link, a notification, the start tab), the change
    // tells the tab hooks nothing: the sticky player moves here, as it does
    // for a tap, from the container it sat in to the one now selected.
    auto* before = selectedViewController();
    // A null tab or the tab already selected changes nothing.
    if (!tab || tab == before) return;
    setSelectedViewController(tab);
    // Stops without moving the player when the selection did not become tab.
    if (selectedViewController() != tab) return;
    // The old container gives up the player only if it shows it; willRotateTo then places it in
    // the new tab.
    if (auto* container = dynamic_cast<VTOTabContainerController*>(before); container && container->isStickyPlayerOnScreen())
        container->removeStickyPlayer();
    lastTabContainer_ = tab->shared_from_this();
    willRotateTo(statusBarPortrait());
}

// holdsPlayer says whether the sticky player is a direct child of the selected tab.
void VTOPortraitViewController::willRotateTo(bool portrait) {
    auto* selected = selectedViewController();
    if (!selected) return;
    const auto& children = selected->childViewControllers();
    const bool holdsPlayer = std::find(children.begin(), children.end(), stickyPlayer_) != children.end();
    auto* container = dynamic_cast<VTOTabContainerController*>(selected);
    // The last child (the top of a navigation tab's stack) keeps a mini
    // player of its own in portrait only.
    std::weak_ptr<vantuo::VTOStationListViewController> list;
    // Only the last child is checked, as a station list or as a station page; weak pointers keep
    // the deferred block from holding them alive.
    if (!children.empty())
        list = std::dynamic_pointer_cast<vantuo::VTOStationListViewController>(children.back());
    std::weak_ptr<vantuo::VTOStationInfoViewController> page;
    if (!children.empty())
        page = std::dynamic_pointer_cast<vantuo::VTOStationInfoViewController>(children.back());
    if (portrait) {
        if (!holdsPlayer && container) container->addStickyPlayer(stickyPlayer_);
        // In portrait the inner players are added on a later turn of the main queue rather than
        // during this call.
        if (!list.expired() || !page.expired())
            ns::DispatchQueue::main()->async([list, page] {
                if (auto l = list.lock()) l->addInnerStickyPlayer();
                if (auto p = page.lock()) p->addInnerStickyPlayer();
            });
    } else {
        // In landscape every player is removed at once: the container's sticky player, then any
        // inner one.
        if (holdsPlayer && container) container->removeStickyPlayer();
        if (auto l = list.lock()) l->removeInnerStickyPlayer();
        if (auto p = page.lock()) p->removeInnerStickyPlayer();
    }
}

void VTOPortraitViewController::presentFullscreenPlayer(bool dockingMode) {
    // The prepared player is taken and the field cleared, so each prepared player serves one
    // presentation; without one, a fresh player is made.
    auto player = std::exchange(preparedPlayer_, nullptr);
    if (!player) player = vantuo::VTOFullscreenPlayerController::init();
    // The transition handler exists only between viewDidAppear and viewWillDisappear, so it may be
    // empty here.
    player->setTransitioningDelegate(fspTransitionHandler_);
    player->setModalPresentationStyle(ui::UIModalPresentationStyle::Custom);
    player->setDockingMode(dockingMode);
    // Drops entries whose player is gone and ends their subscriptions. For example, after three
    // openings whose players were each released, only the new entry remains.
    std::erase_if(presentedPlayerSubscriptions_, [](const auto& entry) {
        if (!entry.first.expired()) return false;
        entry.second.dispose();
        return true;
    });
    rx::CompositeDisposable forPlayer;
    presentedPlayerSubscriptions_.emplace_back(player, forPlayer);
    subscribeToFullscreenPlayer(player, forPlayer);
    fullscreenPlayer_ = player;
    auto w = weakSelf();
    // Each dismissal of this player starts preparing the next one.
    forPlayer.add(player->didDisappearSignal().subscribe([w](const rx::Unit&) {
        if (auto self = w.lock()) self->prepareFullscreenPlayerWhenIdle();
    }));
    presentViewController(player, true);
}

// Two idle moments: the player made and laid out, then drawn; each waits
// until nothing else is pending. Not on the pad in landscape, whose player
// is the side column.
void VTOPortraitViewController::prepareFullscreenPlayerWhenIdle() {
    // At most one player is prepared or pending at a time.
    if (preparedPlayer_ || preparingPlayer_) return;
    preparingPlayer_ = true;
    auto w = weakSelf();
    // The pending flag is cleared before the checks, so a skipped attempt can run again at the
    // next call.
    ns::RunLoop::main().postWhenIdle([w] {
        auto self = w.lock();
        if (!self) return;
        self->preparingPlayer_ = false;
        const ui::UIWindow* window = self->viewIfLoaded() ? self->viewIfLoaded()->window() : nullptr;
        const ui::Screen& screen = ui::Screen::main();
        // Skips when the view has no window, when a player is already prepared, when anything is
        // presented, or on a pad in landscape.
        if (!window || self->preparedPlayer_ || self->presentedViewController() ||
            (screen.idiom() == ui::UIUserInterfaceIdiom::Pad && screen.isLandscape()))
            return;
        auto player = vantuo::VTOFullscreenPlayerController::init();
        player->prepare(*window);
        self->preparedPlayer_ = player;
        // The drawing waits for a later pass, so that the two never make
        // one long wait for a frame.
        std::weak_ptr<vantuo::VTOFullscreenPlayerController> weakPlayer = player;
        auto& loop = ns::RunLoop::main();
        // The first timer call comes 0.1 s from now. Drawing then waits for another idle moment
        // and is skipped if the player was already presented or released.
        loop.scheduleTimer(ns::Clock::current().monotonic() + 0.1, 0.1, [weakPlayer] {
            ns::RunLoop::main().postWhenIdle([weakPlayer] {
                if (auto p = weakPlayer.lock(); p && !p->presentingViewController()) p->drawPictureAhead();
            });
        });
    });
}

// Subscriptions made this way go into the general set and last as long as this controller.
void VTOPortraitViewController::subscribeToFullscreenPlayer(
    const std::shared_ptr<vantuo::VTOFullscreenPlayerController>& player) {
    subscribeToFullscreenPlayer(player, subscriptions_);
}

void VTOPortraitViewController::subscribeToFullscreenPlayer(
    const std::shared_ptr<vantuo::VTOFullscreenPlayerController>& player, const rx::CompositeDisposable& into) {
    // A null player is ignored. A timer tap opens the sleep-timer screen and an alarm tap opens
    // the alarm screen, both marked as coming from the player.
    if (!player) return;
    auto w = weakSelf();
    into.add(player->timerTapSignal().subscribe([w](const rx::Unit&) {
        if (auto self = w.lock()) self->showTimerScreen(false, {}, true);
    }));
    into.add(player->alarmTapSignal().subscribe([w](const rx::Unit&) {
        if (auto self = w.lock()) self->showTimerScreen(true, {}, true);
    }));
}

// Without a factory, or when it returns null, the request is logged and whatever is presented is
// dismissed.
void VTOPortraitViewController::showTimerScreen(bool alarm, const ns::Value& station, bool fromPlayer) {
    const auto& factory = timerScreenFactory();
    auto screen = factory ? factory(alarm, station) : nullptr;
    if (!screen) {
        // The timer settings screens come with the alarm and timer screens.
        ns::Log::info(kTabsLog, std::string(alarm ? "the alarm" : "the sleep-timer") + " settings screen is not built yet");
        if (presentedViewController()) dismissViewControllerAnimated(true);
        return;
    }
    // Opened from the full-screen player over the tabs (not the side
    // player beside them): Back returns to the player, not to the tab
    // under it.
    auto player = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(presentedViewController());
    auto timer = std::dynamic_pointer_cast<vantuo::VTOTimerSettingsViewController>(screen);
    // Only when the request came from the player, a full-screen player is presented now, and the
    // screen is the timer settings type: Back reopens the player in the same docking mode, unless
    // something else is presented by then.
    if (fromPlayer && player && timer) {
        auto w = weakSelf();
        timer->setBackHandler([w, docking = player->dockingMode()] {
            auto self = w.lock();
            if (self && !self->presentedViewController()) self->presentFullscreenPlayer(docking);
        });
    }
    // pushOnSelectedTab dismisses the presented player before the push.
    pushOnSelectedTab(screen);
}

// The player is held weakly, and it is returned only while it is the controller presented now.
ui::UIViewControllerPtr VTOPortraitViewController::presentedFullscreenPlayer() const {
    auto player = fullscreenPlayer_.lock();
    return player && presentedViewController() == player ? player : nullptr;
}

void VTOPortraitViewController::performPresentationTransition() { presentFullscreenPlayer(false); }

// The docking mode is read before dismissal; once the animation completes, a docking-mode player
// leads to the hint.
void VTOPortraitViewController::performDismissTransition() {
    auto player = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(presentedViewController());
    if (!player) return;
    const bool docking = player->dockingMode();
    auto w = weakSelf();
    dismissViewControllerAnimated(true, [w, docking] {
        auto self = w.lock();
        if (self && docking) self->offerDockingModeHint();
    });
}

void VTOPortraitViewController::presentVTOSettings() {
    // A grouped settings table for the current user, pushed on the selected tab.
    auto settings = ui::UIViewController::make<vantuo::VTOSettingsScreenController>(ui::UITableViewStyle::Grouped);
    settings->setUser(user_);
    pushOnSelectedTab(settings);
}

// A null controller is ignored. The push captures a weak self, so nothing happens if the
// controller is gone by the time the dismissal ends.
void VTOPortraitViewController::pushOnSelectedTab(const ui::UIViewControllerPtr& controller, bool animated) {
    if (!controller) return;
    auto w = weakSelf();
    auto push = [w, controller, animated]() {
        auto self = w.lock();
        if (!self) return;
        if (auto nav = navController(self->selectedTabContainer())) nav->pushViewController(controller, animated);
    };
    if (presentedViewController())
        dismissViewControllerAnimated(true, push);
    else
        push();
}

void VTOPortraitViewController::setStationPageFactory(StationPageFactory factory) {
    stationPageFactory() = std::move(factory);
}

void VTOPortraitViewController::setTimerScreenFactory(TimerScreenFactory factory) {
    timerScreenFactory() = std::move(factory);
}

// Any request that is not a station page opens a timer screen: the Alarm kind opens the alarm
// screen, and every other kind opens the sleep timer.
void VTOPortraitViewController::showNavigationRequest(const VTONavigationRequest& request) {
    if (request.kind != VTONavigationRequest::Kind::StationPage) {
        showTimerScreen(request.kind == VTONavigationRequest::Kind::Alarm, request.station);
        return;
    }
    const auto& factory = stationPageFactory();
    if (!factory) {
        ns::Log::info(kTabsLog, "the station page is not built yet");
        return;
    }
    // A factory that returns null pushes nothing.
    auto page = factory(request.station, request.withStickyPlayer);
    if (!page) return;
    // Drops pages already released, then records the new page with the station it was asked for;
    // isStationPageOnTop reads this list.
    std::erase_if(stationPages_, [](const auto& entry) { return entry.first.expired(); });
    stationPages_.emplace_back(page, request.station);
    pushOnSelectedTab(page);
}

// Looks only at the top of the selected tab's navigation stack; with no stack or no top, the
// answer is false.
bool VTOPortraitViewController::isStationPageOnTop(const ns::Value& station) const {
    auto nav = navController(selectedTabContainer());
    auto* top = nav ? nav->topViewController() : nullptr;
    if (!top) return false;
    // A station page on top shows the same station when the uids match
    // (the page may hold the enriched record by now).
    if (auto* page = dynamic_cast<vantuo::VTOStationInfoViewController*>(top))
        return vantuo::VTOPlayButton::isSameStationUid(vantuo::player::valueOf(page->station(), "uid"),
                                                       vantuo::player::valueOf(station, "uid"));
    // Other pushed pages match by comparing the whole requested station value.
    for (const auto& [page, shown] : stationPages_)
        if (page.lock().get() == top) return shown == station;
    return false;
}

// True only in portrait while the selected tab is a navigation controller.
bool VTOPortraitViewController::stationPageWantsStickyPlayer() const {
    return statusBarPortrait() && dynamic_cast<ui::UINavigationController*>(selectedTabContainer()) != nullptr;
}

// The banner's title is the userInfo message when that value is a string, and none otherwise; it
// shows at the top in the success or error style.
void VTOPortraitViewController::showNotice(const ns::Notification& n, bool success) {
    const auto* message = n.userInfo.find(kNotificationOverlayMessageKey);
    std::optional<std::string> title;
    if (message && message->isString()) title = message->asString();
    vantuo::MessageBanner::showNotificationInViewController(
        shared_from_this(), title, success ? vantuo::MessageBannerTypeSuccess : vantuo::MessageBannerTypeError,
        vantuo::MessageBannerPositionTop);
}

// The notice observers run on the main queue and their tokens live as long as the controller. The
// configuration fetch starts once per view load.
void VTOPortraitViewController::viewDidLoad() {
    ui::UITabBarController::viewDidLoad();
    if (auto delegate = VTOAppDelegate::shared())
        delegate->setPortraitViewController(weakSelf());
    auto w = weakSelf();
    auto& center = ns::NotificationCenter::defaultCenter();
    const auto main = ns::DispatchQueue::main();
    observations_.push_back(center.addObserver(kSuccessNotification, nullptr, main, [w](const ns::Notification& n) {
        if (auto self = w.lock()) self->showNotice(n, true);
    }));
    observations_.push_back(center.addObserver(kErrorNotification, nullptr, main, [w](const ns::Notification& n) {
        if (auto self = w.lock()) self->showNotice(n, false);
    }));
    startConnectivityObservations();
    RadioRestAPI::sharedInstance()->fetchConfiguration();
}

// Clearing the tokens first keeps repeated appearances from adding duplicate observers. At the
// end, every tab's view is loaded ahead.
void VTOPortraitViewController::viewWillAppear(bool animated) {
    ui::UITabBarController::viewWillAppear(animated);
    auto w = weakSelf();
    auto& center = ns::NotificationCenter::defaultCenter();
    const auto main = ns::DispatchQueue::main();
    appearanceObservations_.clear();
    // Only a string item starts a search.
    appearanceObservations_.push_back(center.addObserver(kSearchForSongNotification, nullptr, main, [w](const ns::Notification& n) {
        auto self = w.lock();
        const auto* item = n.userInfo.find(kSearchForSongItemKey);
        if (self && item && item->isString()) self->searchForStreamItem(item->asString());
    }));
    // The flag also makes each later viewDidAppear select My stuff again.
    appearanceObservations_.push_back(center.addObserver(kStartWithHomeNotification, nullptr, main, [w](const ns::Notification&) {
        auto self = w.lock();
        if (!self) return;
        self->startWithHome_ = true;
        self->selectMyStuff();
    }));
    willRotateTo(statusBarPortrait());
    view()->setNeedsUpdateConstraints();
    for (const auto& tab : viewControllers()) tab->loadViewIfNeeded();
}

// The transition handler is rebuilt on each appearance around the sticky player's view, because
// viewWillDisappear resets it. The shown log is written once per controller.
void VTOPortraitViewController::viewDidAppear(bool animated) {
    ui::UITabBarController::viewDidAppear(animated);
    if (!fspTransitionHandler_) {
        fspTransitionHandler_ = vantuo::VTOFSPTransitionAnimation::initForPresentation(stickyPlayer_->view());
        fspTransitionHandler_->setMainController(shared_from_this());
    }
    if (!shownLogged_) {
        shownLogged_ = true;
        ns::Log::info("screen", "shown: tab interface");
    }
    setupAutoShowFullscreenPlayerTimer();
    prepareFullscreenPlayerWhenIdle();
    if (auto delegate = VTOAppDelegate::shared()) {
        // The stored link is cleared before it is followed, so a later appearance does not follow
        // it again.
        if (auto link = delegate->deepLink()) {
            delegate->setDeepLink(std::nullopt);
            performDeepLinkingWithUrl(*link);
        }
    }
    if (startWithHome_) selectMyStuff();
}

void VTOPortraitViewController::viewWillDisappear(bool animated) {
    ui::UITabBarController::viewWillDisappear(animated);
    // Besides dropping this handler, gestures on the most recent transition instance are turned
    // off, and the appearance observers end.
    fspTransitionHandler_.reset();
    if (auto last = vantuo::VTOFSPTransitionAnimation::instance()) last->enableGestureHandler(false);
    appearanceObservations_.clear();
}

// Portrait means width below height: 390 by 844 is portrait, and a square size counts as
// landscape.
void VTOPortraitViewController::viewWillTransitionToSize(ui::CGSize size, ui::UIViewControllerTransitionCoordinator& coordinator) {
    ui::UITabBarController::viewWillTransitionToSize(size, coordinator);
    willRotateTo(size.width < size.height);
}

}  // namespace vantuo
