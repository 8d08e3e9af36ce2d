/*
 * Shows the help centre's page in a web view above a divider and a button that opens a support
 * mail. loadView builds the three views and their constraints. Each time the screen is about to
 * appear, loadWebView registers the controller as the web view's delegate and requests the page;
 * when it is about to disappear, or the controller is destroyed, loading stops and the delegate is
 * cleared. The button calls presentMailController, which shows an error banner when no mail can be
 * sent. Otherwise it fills a composer with the localization's support address and the mailBody
 * text and keeps it in composer_ until the delegate callback releases it.
 */
#include "ui/settings/VTOFeedbackViewController.h"

#include <algorithm>
#include <map>

#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "mail/views/MailComposeScreen.h"
#include "model/VTOStation.h"
#include "net/URLRequest.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "playback/engine/QZReachability.h"
#include "sdk/Device.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "system/NSBundle+Radio.h"
#include "ui/settings/VTOLegalPages.h"

namespace vantuo {

namespace {

// What a missing value prints as in the mail.
constexpr const char* kNilText = "(null)";
// The help centre's page for a language, on the international web host.
constexpr const char* kHelpPagePath = "help/";

// Reads an Info dictionary key as text; a missing key yields "(null)" so the mail still shows the
// field.
std::string infoText(const std::string& key) {
    auto value = ns::Bundle::main().objectForInfoDictionaryKey(key);
    return value ? value->asString() : std::string(kNilText);
}

}  // namespace

VTOFeedbackViewController::VTOFeedbackViewController() {
    setTitle(ns::localized("vto_menu_feedbackFaq"));
}

// Does what unloadWebView does, for the case where the controller goes away without the view
// having disappeared, so the engine keeps no delegate.
VTOFeedbackViewController::~VTOFeedbackViewController() {
    if (webView_) {
        webView_->engine()->stopLoading();
        webView_->engine()->setDelegate({});
    }
}

// Needs an exact match, so "de" stays "de", but "de-AT" and "pt-BR" fall back to "en-us".
std::string VTOFeedbackViewController::helpLanguage(const std::string& localization) {
    const bool own = std::any_of(std::begin(kLanguages), std::end(kLanguages),
                                 [&](const char* code) { return localization == code; });
    return own ? localization : kInternationalHelpLanguage;
}

// The base comes from vto_webHostBaseForKey, and no base means no address. Otherwise the address
// is the base plus "help/" plus the help language, e.g. base B and "fr" give B + "help/fr".
std::optional<std::string> VTOFeedbackViewController::helpPageAddress(const std::string& localization) {
    auto base = vto_webHostBaseForKey("");
    if (!base) return std::nullopt;
    return *base + kHelpPagePath + helpLanguage(localization);
}

// Looks up the localization's first two letters, so "pt-BR" finds the "pt" entry. Any unlisted
// language, and an empty localization (whose substr is empty), gets the fallback address.
std::string VTOFeedbackViewController::supportAddress(const std::string& localization) {
    static const std::map<std::string, std::string> addresses = {
        {"de", "support@vantuo.de"}, {"da", "support@vantuo.dk"}, {"es", "support@vantuo.es"},
        {"fr", "support@vantuo.fr"}, {"it", "support@vantuo.it"}, {"pl", "support@vantuo.pl"},
        {"pt", "support@vantuo.pt"}, {"sv", "support@vantuo.se"},
    };
    const auto it = addresses.find(localization.substr(0, 2));
    return it != addresses.end() ? it->second : "support@vantuo.net";
}

// The result has three lines: name, "<lang>_VELMO", version and build; then model, system name,
// system version and language joined by " - "; then the connection, an optional operator line, and
// the last station.
std::string VTOFeedbackViewController::mailBody() const {
    const std::string language = vto_preferredLocalization().substr(0, 2);
    const auto device = sdk::Device::current();
    std::string connection = "No internet connection";
    // "No internet connection" stays when there is no reachability object, or its status is
    // neither Wi-Fi nor WWAN.
    if (auto reachability = QZReachability::reachabilityForInternetConnection()) {
        switch (reachability->currentReachabilityStatus()) {
        case QZReachableViaWiFi: connection = "Wifi"; break;
        case QZReachableViaWWAN: connection = "WWAN"; break;
        default: break;
        }
    }
    std::string station = kNilText;
    // Prefers the name of a typed station object and falls back to the value's "name" key; with no
    // radio, or neither name, the station reads "(null)".
    if (auto radio = VTOStreamerSession::sharedInstance()->radio()) {
        const ns::Value& s = radio->station();
        if (auto object = s.getObjectAs<VTOStation>(); object && object->name()) station = *object->name();
        else if (const auto* name = s.get("name").getString()) station = *name;
    }
    // Without a mobile operator (no SIM, a desktop) its line is left out
    // rather than read "(null)" to the support desk.
    const auto carrier = device::Telephony::carrierName();
    // The leading newline puts the operator on its own line after the connection only when there
    // is one.
    const std::string operatorLine = carrier ? ns::formatv("\nOperator: %@", *carrier) : std::string();
    return ns::formatv("%@ %@ Version: %@ (%@)\n%@ - %@ - %@ - %@\nConnection: %@%@\nLast Played Station: %@",
                       vto_bundleName(), ns::formatv("%@_%@", language, "VELMO"),
                       infoText("CFBundleShortVersionString"), infoText("CFBundleVersion"), device.model,
                       device.systemName, device.systemVersion, language, connection, operatorLine, station);
}

// Adds the button, divider and web view to a clipped root view, wires the button, then lays them
// out; the web view exists only from here on.
void VTOFeedbackViewController::loadView() {
    auto root = ui::UIView::make<ui::UIView>();
    root->setClipsToBounds(true);
    root->setBackgroundColor(vto_viewBackgroundColor());
    setView(root);

    sendFeedbackButton_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    sendFeedbackButton_->setTitle(ns::localized("vto_btn_feedbackEmail"), ui::UIControlStateNormal);
    sendFeedbackButton_->setTitleColor(vto_bodyTextColor(), ui::UIControlStateNormal);
    if (auto font = vto_headerTextFont()) sendFeedbackButton_->titleLabel().setFont(font);
    sendFeedbackButton_->setContentHorizontalAlignment(ui::UIControlContentHorizontalAlignment::Center);
    sendFeedbackButton_->setBackgroundColor(ui::UIColor::whiteColor());
    root->addSubview(sendFeedbackButton_);

    dividerImageView_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("list_divider"));
    root->addSubview(dividerImageView_);

    webView_ = ui::UIView::make<web::WebPageView>();
    webView_->engine()->setScalesPageToFit(true);
    webView_->setBackgroundColor(ui::UIColor::whiteColor());
    root->addSubview(webView_);

    // The closure holds only a weak pointer, because the controller owns the button; a tap after
    // the controller is gone does nothing.
    std::weak_ptr<ui::UIViewController> weak = weak_from_this();
    sendFeedbackButton_->addTarget(
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto self = std::static_pointer_cast<VTOFeedbackViewController>(weak.lock()))
                self->presentMailController();
        },
        ui::UIControlEventTouchUpInside);
    // Must follow the addSubview calls, because the constraints refer to the root and to sibling
    // views.
    makeLayoutConstraints();
}

// Builds a vertical chain. The web view sits 12 from the top and sides, the divider sits directly
// under it, and the button sits 12 below the divider, pinned to the sides and bottom. The web view
// has no height of its own, so it takes whatever the divider and button leave.
void VTOFeedbackViewController::makeLayoutConstraints() {
    auto& root = *view();
    ui::makeConstraints(*webView_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(root).offset(12);
        make.leading().equalTo(root).offset(12);
        make.trailing().equalTo(root).offset(-12);
    });
    ui::makeConstraints(*dividerImageView_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(webView_->bottomAnchor());
        make.leading().equalTo(root).offset(12);
    });
    ui::makeConstraints(*sendFeedbackButton_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(dividerImageView_->bottomAnchor()).offset(12);
        make.leading().trailing().bottom().equalTo(root);
    });
}

// The page is requested anew on every appearance, not once.
void VTOFeedbackViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    loadWebView();
}

void VTOFeedbackViewController::viewWillDisappear(bool animated) {
    ui::UIViewController::viewWillDisappear(animated);
    unloadWebView();
}

// loadViewIfNeeded makes sure webView_ exists when this is called before the screen has appeared.
// A missing or unparsable address leaves the web view without a request.
void VTOFeedbackViewController::loadWebView() {
    loadViewIfNeeded();
    webView_->engine()->setDelegate(
        std::weak_ptr<web::WebViewDelegate>(std::static_pointer_cast<VTOFeedbackViewController>(shared_from_this())));
    const auto address = helpPageAddress(vto_preferredLocalization());
    if (auto url = address ? ns::URL::parse(*address) : std::nullopt) webView_->engine()->loadRequest(net::URLRequest(*url));
}

// webView_ is null until the view has loaded, so there is nothing to stop.
void VTOFeedbackViewController::unloadWebView() {
    if (!webView_) return;
    webView_->engine()->stopLoading();
    webView_->engine()->setDelegate({});
}

// Without mail support it shows the banner and creates no composer. composer_ keeps the composer
// alive while its screen is presented, and the delegate is set as a weak pointer so the composer
// does not own this controller.
void VTOFeedbackViewController::presentMailController() {
    if (!mail::MailComposeViewController::canSendMail()) {
        MessageBanner::showNotificationInViewController(shared_from_this(), ns::localized("vto_msg_error_mail"),
                                                        MessageBannerTypeError,
                                                        MessageBannerPositionTopFlatNoStatusBarOffset);
        return;
    }
    composer_ = mail::MailComposeViewController::create();
    composer_->setMailComposeDelegate(std::weak_ptr<mail::MailComposeViewControllerDelegate>(
        std::static_pointer_cast<VTOFeedbackViewController>(shared_from_this())));
    composer_->setToRecipients({supportAddress(vto_preferredLocalization())});
    composer_->setMessageBody(mailBody(), false);
    presentViewController(ui::UIViewController::make<mail::MailComposeScreen>(composer_), true);
}

// Dropping composer_ releases the composer, so the next tap builds a fresh one.
void VTOFeedbackViewController::mailComposeControllerDidFinish(mail::MailComposeViewController&,
                                                               mail::MailComposeResult,
                                                               const std::optional<ns::Error>&) {
    // The composer's screen closes itself; nothing is reported.
    composer_.reset();
}

}  // namespace vantuo
