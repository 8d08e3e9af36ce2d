/*
 * Builds and presents the share sheet for a station or a song. A station share goes through the
 * one shared instance: it wraps the station's short description and a link built from its
 * subdomain in activity item providers, then starts a logo fetch and presents at most once, with
 * the logo or without it after an error, completion or the wait. presentSharingItems is the common
 * last step for stations and songs: it creates the activity controller, attaches a handler that
 * confirms a finished copy with a banner, anchors any popover to the caller's view and presents
 * it. Each provider holds one of an image, a text or a URL and picks per activity what to hand
 * over.
 */
#include "ui/songs/VTOSharing.h"

#include <algorithm>
#include <cctype>

#include "model/VTOStation.h"
#include "foundation/Bundle.h"
#include "service/VTOAPI.h"
#include "service/VTOStationStore.h"
#include "share/views/ActivitySheet.h"
#include "ui/kit/MessageBanner.h"

namespace vantuo {

namespace {

// Gives the station's value for key only when it is a string; a missing key or a non-string value
// such as a number gives nullopt.
std::optional<std::string> stringFor(const ns::Value& station, std::string_view key) {
    const auto value = station.valueForKey(key);
    if (!value) return std::nullopt;
    if (const auto* text = value->getString()) return *text;
    return std::nullopt;
}

// A VTOStation object supplies its own logo URL; otherwise the dictionary's "logo175URL" string is
// parsed, and a missing string gives nullopt.
std::optional<ns::URL> logoOf(const ns::Value& station) {
    if (auto object = station.getObjectAs<VTOStation>()) return object->logo175URL();
    if (auto text = stringFor(station, "logo175URL")) return ns::URL::parse(*text);
    return std::nullopt;
}

// Accepts 1 to 63 letters, digits or hyphens with no hyphen at either end: "my-radio" passes,
// while "-radio", "a.b", "" and a 64-character label fail.
bool isDNSLabel(const std::string& label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// Where each code point starts.
std::vector<std::size_t> codePointStarts(const std::string& text) {
    // A byte starts a code point unless it is a UTF-8 continuation byte (top bits 10); for "né"
    // (bytes n, 0xC3, 0xA9) the starts are 0 and 1, so the vector's size is the code point count.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

}  // namespace

// ----------------------------------------------------------------- provider

std::shared_ptr<VTOSharingActivityProvider> VTOSharingActivityProvider::initWithImage(ui::UIImagePtr image) {
    // Each factory fills exactly one of image_, text_ and url_, and itemForActivityType checks
    // them in that order.
    auto p = std::make_shared<VTOSharingActivityProvider>();
    p->image_ = std::move(image);
    return p;
}

std::shared_ptr<VTOSharingActivityProvider> VTOSharingActivityProvider::initWithString(std::optional<std::string> text) {
    auto p = std::make_shared<VTOSharingActivityProvider>();
    p->text_ = std::move(text);
    return p;
}

std::shared_ptr<VTOSharingActivityProvider> VTOSharingActivityProvider::initWithURL(std::optional<ns::URL> url) {
    auto p = std::make_shared<VTOSharingActivityProvider>();
    p->url_ = std::move(url);
    return p;
}

std::string VTOSharingActivityProvider::shortPostText(const std::string& text) {
    const auto starts = codePointStarts(text);
    // With limits 116 and 114, a text of up to 116 code points is returned whole; one of 117 is
    // cut at starts[114], the byte where code point 115 begins, keeping 114 whole characters, and
    // "..." is added, giving 117.
    if (starts.size() <= kShortPostLimit) return text;
    return text.substr(0, starts[kShortPostKeep]) + "...";
}

std::optional<share::Item> VTOSharingActivityProvider::itemForActivityType(share::ActivityViewController&,
                                                                          const std::string& activityType) {
    if (image_) {
        // An image provider gives nothing to Twitter and Message, so those activities receive only
        // the text and the link.
        if (activityType == share::kActivityTypePostToTwitter || activityType == share::kActivityTypeMessage)
            return std::nullopt;
        share::ImageItem item;
        item.bytes = image_->pngData();
        return share::Item(std::move(item));
    }
    // A URL provider hands the same URL to every activity; a provider whose value is absent falls
    // through to nullopt and adds nothing.
    if (url_) return share::Item(*url_);
    if (text_) {
        // Only Twitter gets the shortened text; every other activity gets the full description.
        if (activityType == share::kActivityTypePostToTwitter) return share::Item(shortPostText(*text_));
        return share::Item(*text_);
    }
    return std::nullopt;
}

// ------------------------------------------------------------------ sharing

VTOSharing& VTOSharing::sharedSharing() {
    // Function-local static: built on the first call and shared by all later calls.
    static VTOSharing sharing;
    return sharing;
}

std::optional<ns::URL> VTOSharing::stationLink(const std::optional<std::string>& subdomain) {
    // Anything but a single DNS label gives no link, which keeps dots, slashes or '@' out of the
    // address built below.
    if (!subdomain || !isDNSLabel(*subdomain)) return std::nullopt;
    // The edition's web domain: the host of its web addresses ("api." for
    // the service, "www." for the pages) without that first label, with
    // the port of a service that has one (a local one).
    const auto base = VTOAPI::apiUrlForKey(vto_applicationLanguageKey());
    // A missing or unparsable service address for the current language gives no link.
    const auto service = base ? ns::URL::parse(*base) : std::nullopt;
    if (!service) return std::nullopt;
    std::string domain = service->host();
    // A host such as "api.example.com" becomes "example.com"; a host without that prefix is kept
    // whole, and one that was only "api." ends up empty and gives no link.
    if (domain.rfind("api.", 0) == 0) domain.erase(0, 4);
    if (domain.empty()) return std::nullopt;
    // The port is kept only when the service names one, e.g. a service on port 8080 gives ":8080".
    const std::string port = service->port() ? ":" + std::to_string(*service->port()) : std::string();
    auto url = ns::URL::parse("http://" + *subdomain + "." + domain + port);
    // The host must be exactly the station's label under the edition's domain.
    std::string expected = *subdomain + "." + domain;
    std::transform(expected.begin(), expected.end(), expected.begin(), [](unsigned char c) { return std::tolower(c); });
    // The parsed URL is kept only if its host equals the lowercased label plus domain, it has no
    // user part and its port matches the service's; any mismatch drops the link instead of sharing
    // a different address.
    if (!url || url->host() != expected || url->user() != "" || url->port() != service->port()) return std::nullopt;
    return url;
}

void VTOSharing::shareStation(const ns::Value& station, ui::UIViewController& over, ui::CGRect sourceRect) {
    // The static entry goes through the shared instance because shareStationNow is a private
    // member.
    sharedSharing().shareStationNow(station, over, sourceRect);
}

void VTOSharing::shareSong(const VTOSongInfo& song, ui::UIViewController& over) {
    // A song shares only its description text, with no logo wait and an empty source rect.
    sharedSharing().presentSharingItems({share::Item(song.sharingDescription())}, over, ui::CGRect{});
}

void VTOSharing::shareStationNow(const ns::Value& station, ui::UIViewController& over, ui::CGRect sourceRect) {
    // Both providers are made even when their value is absent; such a provider then returns
    // nothing for every activity.
    auto link = VTOSharingActivityProvider::initWithURL(stationLink(stringFor(station, "subdomain")));
    auto text = VTOSharingActivityProvider::initWithString(stringFor(station, "shortDescription"));
    // A station without a name gets an empty mail subject.
    text->setSubject(stringFor(station, "name").value_or(""));
    // Held weakly so the pending logo fetch does not keep the controller alive; if it is gone when
    // the fetch ends, nothing is presented. shared_from_this requires over to be owned by a
    // shared_ptr.
    std::weak_ptr<ui::UIViewController> weakOver = over.shared_from_this();
    auto present = [weakOver, link, text, sourceRect](const ui::UIImagePtr& logo) {
        auto controller = weakOver.lock();
        if (!controller) return;
        // Items go in as text, link, then the logo when one arrived.
        std::vector<share::ActivityViewController::Entry> items{text, link};
        if (logo) items.emplace_back(VTOSharingActivityProvider::initWithImage(logo));
        sharedSharing().presentSharingItems(std::move(items), *controller, sourceRect);
    };
    // Once: the logo, or without it after an error or the wait.
    auto done = std::make_shared<bool>(false);
    // done is shared by the three callbacks below, so whichever fires first presents and the
    // others return.
    auto finish = [present, done](const ui::UIImagePtr& logo) {
        if (*done) return;
        *done = true;
        present(logo);
    };
    // Results come on the main thread, the wait is bounded by kLogoWait (5 seconds) and take(1)
    // keeps only the first logo.
    VTOStationStore::sharedStore()
        ->fetchStationLogo(logoOf(station))
        .deliverOnMain()
        .timeout(kLogoWait)
        .take(1)
        .subscribe([finish](const ui::UIImagePtr& logo) { finish(logo); },
                   [finish](const ns::Error&) { finish(nullptr); }, [finish] { finish(nullptr); });
}

void VTOSharing::presentSharingItems(std::vector<share::ActivityViewController::Entry> items,
                                     ui::UIViewController& over, ui::CGRect sourceRect) {
    auto activity = share::ActivityViewController::create(std::move(items));
    // A copy shows nothing by itself: the listener is told it happened.
    activity->setCompletionWithItemsHandler(
        [](const std::string& type, bool completed, const std::vector<share::Item>&, const std::optional<ns::Error>&) {
            // Only a completed copy shows the banner; cancelled sheets and other activities show
            // nothing.
            if (completed && type == share::kActivityTypeCopyToPasteboard)
                MessageBanner::showNotificationWithTitle(ns::localized("vto_msg_success_copied"),
                                                         MessageBannerTypeSuccess, MessageBannerPositionTopFlat);
        });
    // A popover controller exists only where the sheet shows as a popover; there it points at
    // sourceRect inside over's view.
    if (auto* popover = activity->popoverPresentationController()) {
        popover->sourceView = over.view();
        popover->sourceRect = {sourceRect.origin.x, sourceRect.origin.y, sourceRect.width(), sourceRect.height()};
    }
    over.presentViewController(std::make_shared<share::ActivitySheet>(activity), true);
}

}  // namespace vantuo
