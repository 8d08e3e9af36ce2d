// Links and the tab navigation that links, notifications and the search for
// a song ask of the tab interface.

#include "app/UIViewController+Radio.h"
#include "app/VTOPortraitViewController.h"
#include "app/VTOTabContainerController.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/TerminalText.h"
#include "ui/kit/VTOPlayerSupport.h"
#include "model/PlayRequest.h"
#include "service/NSError+Radio.h"
#include "service/VTOStationStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/kit/MessageBanner.h"
#include "ui/mystuff/VTOFavoritesViewController.h"

namespace vantuo {

namespace {

constexpr const char* kDeepLinksLog = "links";
constexpr const char* kAutomaticSearchNotification = "AutomaticSearch";
constexpr const char* kAutomaticSearchTermKey = "term";
// The search screen needs its tab on screen before it takes the term.
constexpr double kAutomaticSearchDelay = 1.0;
// The click element of a link.
constexpr unsigned kClickElementLink = 1;

// Selects the tab and pushes the screen on it; something presented over the
// tabs is dismissed first, and both happen when it has gone.
void selectTabAndPush(const std::shared_ptr<VTOPortraitViewController>& tabs, std::size_t index,
                      ui::UIViewControllerPtr controller) {
    // The weak pointer stops a pending dismissal completion from keeping the tabs alive.
    std::weak_ptr<VTOPortraitViewController> weak = tabs;
    auto go = [weak, index, controller] {
        auto self = weak.lock();
        if (!self) return;
        self->selectTabAtIndex(index);
        // A null controller only selects the tab.
        if (!controller) return;
        // The push happens only when the selected tab's container yields a navigation controller.
        if (auto nav = navController(self->selectedTabContainer())) nav->pushViewController(controller, true);
    };
    // When something is presented, tab selection and push run as the dismissal's completion.
    if (tabs->presentedViewController())
        tabs->dismissViewControllerAnimated(true, go);
    else
        go();
}

}  // namespace

// Returns the link type as an integer under "type", with "identifier" and "title" only when
// present; gives nullopt when the URL is not recognized.
std::optional<ns::Dictionary> VTOPortraitViewController::deeplinkMetadataForURL(const ns::URL& url) const {
    auto metadata = vantuo::deeplink::metadataForURL(url);
    if (!metadata) return std::nullopt;
    ns::Dictionary result{{"type", ns::Value(static_cast<long long>(metadata->type))}};
    if (metadata->identifier) result["identifier"] = *metadata->identifier;
    if (metadata->title) result["title"] = *metadata->title;
    return result;
}

void VTOPortraitViewController::performDeepLinkingWithUrl(const ns::URL& url) {
    // Links of the own scheme go by their form like web links; the host's
    // first label ("station", "list") is no station.
    auto route = vantuo::deeplink::routeForURL(url);
    // An unrecognized link shows the "link not found" banner.
    if (!route) {
        ns::Log::info(kDeepLinksLog, "link names nothing to open");
        showNothingFoundForLink();
        return;
    }
    // Station links need an identifier. The three favourites types open My Stuff, and every other
    // type is turned into a station filter; when no filter results, the not-found banner is shown.
    switch (route->type) {
    case VTODeepLinkTypeStation:
        if (route->identifier)
            showStationForIdentifier(*route->identifier);
        else
            showNothingFoundForLink();
        break;
    case VTODeepLinkTypeMyStations: showFavorites(VTOFavoritesTypeStations); break;
    case VTODeepLinkTypeMyPodcasts: showFavorites(VTOFavoritesTypePodcasts); break;
    case VTODeepLinkTypeMySongs: showFavorites(VTOFavoritesTypeSongs); break;
    default:
        if (auto filter = vantuo::deeplink::stationFilterForType(route->type, route->identifier, route->title))
            showStationsList(filter);
        else
            showNothingFoundForLink();
        break;
    }
}

void VTOPortraitViewController::showNothingFoundForLink(const std::optional<ns::Error>& error,
                                                        VTOStationPageOrigin origin) {
    // "Not found" only where the service said it knows no such station (or
    // its record is no station); a service that failed or could not be
    // reached says so in its own words.
    std::string text;
    // The service's own description is used only for failures other than NotKnown. Otherwise the
    // key follows the origin: Row gives stationNotFound, Notification gives
    // notificationStationNotFound, and any other origin gives linkNotFound.
    if (error && vto_serviceFailureOfError(*error) != VTOServiceFailure::NotKnown) {
        text = vto_failureDescription(*error);
    } else {
        const char* key = "vto_msg_error_linkNotFound";
        if (origin == VTOStationPageOrigin::Row) key = "vto_msg_error_stationNotFound";
        if (origin == VTOStationPageOrigin::Notification) key = "vto_msg_error_notificationStationNotFound";
        text = ns::localized(key);
    }
    MessageBanner::showNotificationInViewController(shared_from_this(), text, MessageBannerTypeError,
                                                    MessageBannerPositionTop);
}

std::shared_ptr<VTOStationFilter> VTOPortraitViewController::stationFilterForType(VTODeepLinkType type,
                                                                                  const std::string& identifier,
                                                                                  const std::string& title) const {
    return vantuo::deeplink::stationFilterForType(type, identifier, title);
}

std::string VTOPortraitViewController::typeToAnalyticsStationScreenName(const VTOStationFilter& filter) {
    return vantuo::deeplink::typeToAnalyticsStationScreenName(filter);
}

void VTOPortraitViewController::showStationForIdentifier(const std::string& identifier, VTOStationPageOrigin origin) {
    // The identifier travels as a request parameter, encoded by the client.
    std::weak_ptr<VTOPortraitViewController> weak = weakSelf();
    // The result is delivered on the main queue. A missing station shows the banner without an
    // error; a found station is posted as a play request under kStationTapNotification.
    subscriptions_.add(VTOStationStore::sharedStore()->fetchStationInfo(identifier).deliverOnMain().subscribe(
        [weak, origin](const std::optional<VTOStation>& station) {
            auto self = weak.lock();
            if (!self) return;
            if (!station) {
                ns::Log::info(kDeepLinksLog, "asked-for station not readable");
                self->showNothingFoundForLink(std::nullopt, origin);
                return;
            }
            PlayRequest(ns::Value(std::make_shared<VTOStation>(*station))).post(kStationTapNotification, self.get());
        },
        [weak, origin](const ns::Error& error) {
            const bool unknown = vto_serviceFailureOfError(error) == VTOServiceFailure::NotKnown;
            ns::Log::info(kDeepLinksLog, unknown ? "asked-for station not known" : "asked-for station lookup failed");
            // The error is passed on, so its failure kind decides the banner text.
            if (auto self = weak.lock()) self->showNothingFoundForLink(error, origin);
        }));
}

void VTOPortraitViewController::showFavorites(VTOFavoritesType type) {
    // Locking weakSelf makes these calls no-ops when the controller is not owned by a shared_ptr.
    auto self = weakSelf().lock();
    if (!self) return;
    selectTabAndPush(self, indexOfTab(VTOTab::MyStuff), vantuo::VTOFavoritesViewController::initFavorites(type));
}

void VTOPortraitViewController::showStationsList(const std::shared_ptr<VTOStationFilter>& filter) {
    auto self = weakSelf().lock();
    if (!self || !filter) return;
    // The name is empty when the filter has no localized name. It is used for the analytics click,
    // the list title and the placeholder text.
    const std::string name = filter->localizedName().value_or("");
    VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(kClickElementLink, name);
    auto list = vantuo::VTOStationListViewController::initWithType(vantuo::VTOContentTypePaged, filter, name,
                                                                   typeToAnalyticsStationScreenName(*filter), "");
    list->setPlaceholderText(vantuo::player::localizedWithName("vto_label_filteredStationsEmpty", name));
    ns::Log::info(kDeepLinksLog,
                  "opening list \"" + ns::quotedInLog(name) + "\" (" + typeToAnalyticsStationScreenName(*filter) + ")");
    selectTabAndPush(self, indexOfTab(VTOTab::Discover), list);
}

// Returns the tab count when the wanted controller is null or not among the tabs; selectTabAtIndex
// treats that index as selecting nothing.
std::size_t VTOPortraitViewController::indexOfTab(VTOTab tab) const {
    const ui::UIViewController* wanted = nullptr;
    switch (tab) {
    case VTOTab::Highlights: wanted = highlightsNavController_.get(); break;
    case VTOTab::MyStuff: wanted = homeContainer_.get(); break;
    case VTOTab::Discover: wanted = discoverContainer_.get(); break;
    case VTOTab::Search: wanted = searchNavController_.get(); break;
    }
    const auto& tabs = viewControllers();
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (wanted && tabs[i].get() == wanted) return i;
    return tabs.size();
}

void VTOPortraitViewController::selectTabAtIndex(std::size_t index) {
    if (index < viewControllers().size()) selectTabFromCode(viewControllers()[index].get());
}

void VTOPortraitViewController::popSelectedTabToRoot() {
    if (auto nav = navController(selectedTabContainer())) nav->popToRootViewControllerAnimated(true);
}

void VTOPortraitViewController::searchForStreamItem(const std::string& title) {
    if (auto delegate = VTOAppDelegate::shared()) delegate->showSearch();
    std::weak_ptr<VTOPortraitViewController> weak = weakSelf();
    // The term is posted under "term" with the tabs as sender, one second after the search is
    // shown.
    ns::DispatchQueue::main()->after(kAutomaticSearchDelay, [weak, title] {
        auto self = weak.lock();
        if (!self) return;
        ns::NotificationCenter::defaultCenter().post(kAutomaticSearchNotification, self.get(),
                                                     ns::Value::dict({{kAutomaticSearchTermKey, ns::Value(title)}}));
    });
}

}  // namespace vantuo
