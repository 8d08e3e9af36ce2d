#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "app/VTOConnectivityNotices.h"
#include "app/VTODeepLink.h"
#include "app/VTODockingModeTimer.h"
#include "app/VTOTabNavigation.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Timer.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "model/EntityManager.h"
#include "service/VTOUserStore.h"
#include "playback/VTOAdScheduler.h"
#include "rx/Disposable.h"
#include "service/VTOStationFilter.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UITabBarController.h"
#include "ui/player/VTOFSPTransitionAnimation.h"
#include "ui/player/VTOFullscreenPlayerController.h"
#include "ui/player/VTOStickyPlayerViewController.h"

namespace vantuo {

class VTOTabContainerController;

// Notifications of the tab navigation.
inline constexpr const char* kStartWithHomeNotification = "StartWithHome";
inline constexpr const char* kSearchForSongNotification = "SearchForSong";
inline constexpr const char* kSearchForSongItemKey = "SongItem";
inline constexpr const char* kRemoveFullscreenPlayerNotification = "removeFullscreenPlayer";
inline constexpr const char* kUpdateRotationNotification = "UpdateRotation";

// The tab interface: four tabs (highlights, My stuff, Discover, search),
// the one sticky mini player moved into the selected container tab while
// upright, the play-request router, the full-screen player presented over
// the tabs, and the success and error notices as banners.
//
// Made by the root controller (initWithUser); everything runs on the main
// thread. The application delegate reaches it through its
// portraitViewController (set when this view loads, cleared when it goes).
//
// Screens pushed "on the selected tab" go on navController() of
// selectedTabContainer() (UIViewController+Radio.h).
class VTOPortraitViewController : public ui::UITabBarController,
                                  public ui::UITabBarControllerDelegate,
                                  public VTOAdSchedulerRoot,
                                  public vantuo::VTOTransitionAnimationDelegate,
                                  public VTOTabNavigation {
public:
    // Tab positions.
    enum Tab : std::size_t { TabHighlights = 0, TabMyStuff = 1, TabDiscover = 2, TabSearch = 3 };

    static std::shared_ptr<VTOPortraitViewController> initWithUser(const VTOUserPtr& user);
    VTOPortraitViewController();
    ~VTOPortraitViewController() override;

    const VTOUserPtr& user() const { return user_; }
    void setUser(VTOUserPtr user) { user_ = std::move(user); }
    const std::shared_ptr<ui::UINavigationController>& highlightsNavController() const { return highlightsNavController_; }
    const std::shared_ptr<VTOTabContainerController>& homeContainer() const { return homeContainer_; }
    const std::shared_ptr<VTOTabContainerController>& discoverContainer() const { return discoverContainer_; }
    const std::shared_ptr<ui::UINavigationController>& searchNavController() const { return searchNavController_; }
    ui::UIViewControllerPtr lastTabContainer() const { return lastTabContainer_.lock(); }
    // The one sticky mini player of the tab interface.
    const ui::UIViewControllerPtr& stickyPlayer() const { return stickyPlayer_; }
    bool startWithHome() const { return startWithHome_; }
    VTOAdScheduler* adScheduler() const { return adScheduler_.get(); }

    // The selected tab: a tab container or a navigation controller.
    ui::UIViewController* selectedTabContainer() const { return selectedViewController(); }
    void createTabbarWithHighlightStations(bool withHighlights);

    // A new full-screen player over the tabs (dockingMode: opened by the
    // docking-mode timer): the one made ahead when there is one.
    void presentFullscreenPlayer(bool dockingMode);
    // Makes the next full-screen player, lays it out and draws it at idle
    // moments (after the tabs appear and after each player has gone), so
    // that an opening starts with a player that is ready.
    void prepareFullscreenPlayerWhenIdle();
    const std::shared_ptr<vantuo::VTOFullscreenPlayerController>& preparedFullscreenPlayer() const {
        return preparedPlayer_;
    }
    // The full-screen player this controller presents now, if any.
    ui::UIViewControllerPtr presentedFullscreenPlayer() const;
    // VTOTransitionAnimationDelegate
    void performPresentationTransition() override;
    void performDismissTransition() override;
    // The player's sleep-timer and alarm taps open the timer screens on the
    // selected tab (after the player is dismissed). Every presented player
    // and the root controller's side player are subscribed.
    void subscribeToFullscreenPlayer(const std::shared_ptr<vantuo::VTOFullscreenPlayerController>& player);
    const std::shared_ptr<vantuo::VTOFSPTransitionAnimation>& fspTransitionHandler() const { return fspTransitionHandler_; }
    // Pushes the settings screen on the selected tab.
    void presentVTOSettings();
    // Places the sticky player for an orientation (true: portrait).
    void willRotateTo(bool portrait) override;
    // Pushes a screen on the selected tab; when something is presented over
    // the tabs it is dismissed first and the push follows the dismissal.
    void pushOnSelectedTab(const ui::UIViewControllerPtr& controller, bool animated = true);

    // UITabBarControllerDelegate
    bool shouldSelectViewController(ui::UITabBarController&, ui::UIViewController& controller) override;
    void didSelectViewController(ui::UITabBarController&, ui::UIViewController& controller) override;

    // VTOAdSchedulerRoot: the router's navigation on the real tabs.
    void showNavigationRequest(const VTONavigationRequest& request) override;
    bool isStationPageOnTop(const ns::Value& station) const override;
    // In portrait on a tab without a sticky slot (highlights, search).
    bool stationPageWantsStickyPlayer() const override;

    // The screens the router opens come with later screens; each installs
    // its maker here. Without one the request is logged only.
    using StationPageFactory = std::function<ui::UIViewControllerPtr(const ns::Value& station, bool withStickyPlayer)>;
    using TimerScreenFactory = std::function<ui::UIViewControllerPtr(bool alarm, const ns::Value& station)>;
    static void setStationPageFactory(StationPageFactory factory);
    static void setTimerScreenFactory(TimerScreenFactory factory);

    void viewWillTransitionToSize(ui::CGSize size, ui::UIViewControllerTransitionCoordinator& coordinator) override;

    // ---------------------------------------------------------------------
    // Deep links and tab navigation (VTOPortraitViewController+DeepLinks.cpp)
    // ---------------------------------------------------------------------
    // The metadata of a link: "type" (a VTODeepLinkType), "identifier" and
    // "title" as the type needs them; nullopt when the link names nothing.
    std::optional<ns::Dictionary> deeplinkMetadataForURL(const ns::URL& url) const;
    void performDeepLinkingWithUrl(const ns::URL& url);
    std::shared_ptr<VTOStationFilter> stationFilterForType(VTODeepLinkType type, const std::string& identifier,
                                                           const std::string& title) const;
    void showStationForIdentifier(const std::string& identifier,
                                  VTOStationPageOrigin origin = VTOStationPageOrigin::Link) override;
    void showFavorites(VTOFavoritesType type) override;
    void showStationsList(const std::shared_ptr<VTOStationFilter>& filter) override;
    // VTOTabNavigation: the tab navigation of links and notifications.
    std::size_t indexOfTab(VTOTab tab) const override;
    void selectTabAtIndex(std::size_t index) override;
    void popSelectedTabToRoot() override;
    static std::string typeToAnalyticsStationScreenName(const VTOStationFilter& filter);
    void searchForStreamItem(const std::string& title);

    // ---------------------------------------------------------------------
    // Connectivity notices and the docking-mode timer
    // (VTOPortraitViewController+Connectivity.cpp)
    // ---------------------------------------------------------------------
    static bool isRadioStreamError(int radioError);
    void presentWifiOnlyNotification();
    void setupAutoShowFullscreenPlayerTimer();
    void resetFullScreenTimer();
    void fullScreenTimerFired();
    bool isHeadphonesPluggedIn() const;
    bool isPhoneCharging() const;
    const std::shared_ptr<ns::Timer>& fullScreenTimer() const { return fullScreenTimer_; }
    // Called from viewDidLoad: the radio-error banner, the internet banners
    // and the Wi-Fi-only rule.
    void startConnectivityObservations();
    // Called after a full-screen player opened in docking mode was dismissed.
    void offerDockingModeHint();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // State of the connectivity and docking-mode operations.
    std::shared_ptr<ns::Timer> fullScreenTimer_;
    std::optional<ns::NotificationCenter::Token> resetTimerObservation_;
    rx::CompositeDisposable connectivityObservations_;
    std::unique_ptr<VTODockingModeTimer> dockingTimer_;
    std::shared_ptr<VTOConnectivityNotices> connectivityNotices_;

private:
    void subscribeToFullscreenPlayer(const std::shared_ptr<vantuo::VTOFullscreenPlayerController>& player,
                                     const rx::CompositeDisposable& into);
    std::weak_ptr<VTOPortraitViewController> weakSelf();
    void setup(const VTOUserPtr& user);
    void selectTabAsTapped(std::size_t index);
    // Selects My stuff from code and takes the sticky player along.
    void selectMyStuff();
    // Selects a tab from code and takes the sticky player along, as a tap
    // would (without a tap's pop to the root).
    void selectTabFromCode(ui::UIViewController* tab);
    void showNotice(const ns::Notification& n, bool success);
    // A link or a station name that leads nowhere: the listener reads why,
    // in the words of what asked when the service knows no such station,
    // in the failure's own words when the service failed or could not be
    // asked.
    void showNothingFoundForLink(const std::optional<ns::Error>& error = std::nullopt,
                                 VTOStationPageOrigin origin = VTOStationPageOrigin::Link);
    // The sleep-timer (alarm false) or alarm screen on the selected tab.
    void showTimerScreen(bool alarm, const ns::Value& station = {}, bool fromPlayer = false);

    VTOUserPtr user_;
    std::shared_ptr<ui::UINavigationController> highlightsNavController_;
    std::shared_ptr<VTOTabContainerController> homeContainer_;
    std::shared_ptr<VTOTabContainerController> discoverContainer_;
    std::shared_ptr<ui::UINavigationController> searchNavController_;
    std::weak_ptr<ui::UIViewController> lastTabContainer_;
    ui::UIViewControllerPtr stickyPlayer_;
    std::shared_ptr<vantuo::VTOFSPTransitionAnimation> fspTransitionHandler_;
    std::optional<ns::Observable<rx::Signal<ns::Value>>::Subscription> stickyTapObservation_;
    rx::SerialDisposable stickyTaps_;
    std::weak_ptr<ui::UIViewController> fullscreenPlayer_;
    // Each presented player's subscriptions, kept while it lives: a
    // presentation drops those of players gone, so opening the player again
    // and again does not grow them.
    std::vector<std::pair<std::weak_ptr<vantuo::VTOFullscreenPlayerController>, rx::CompositeDisposable>>
        presentedPlayerSubscriptions_;
    std::shared_ptr<vantuo::VTOFullscreenPlayerController> preparedPlayer_;
    bool preparingPlayer_ = false;
    bool shownLogged_ = false;
    bool selectingInCode_ = false;
    // The station pages pushed, with their stations.
    std::vector<std::pair<std::weak_ptr<ui::UIViewController>, ns::Value>> stationPages_;
    bool startWithHome_ = false;
    std::unique_ptr<VTOAdScheduler> adScheduler_;
    std::vector<ns::NotificationCenter::Token> observations_;
    std::vector<ns::NotificationCenter::Token> appearanceObservations_;
    rx::CompositeDisposable subscriptions_;
};

}  // namespace vantuo
