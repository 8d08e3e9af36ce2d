/*
 * Runs the listener's settings screen as a grouped table whose fixed cells are built once in
 * viewDidLoad and handed out by cellForRowAtIndexPath, depending on whether the user has a
 * non-anonymous account. didSelectRowAtIndexPath works out the action by comparing the tapped cell
 * with those stored cells. Log-out, delete and login run as commands whose value and error streams
 * are subscribed once, and log-out and delete lead to returnToLandingViewController. buildHeader
 * puts the user header and the timer controls into the table header and re-subscribes to the timer
 * store and the streamer session on each rebuild, while a one-second tick refreshes the sleep
 * countdown only while the screen is visible. The photo path runs from the action sheet to
 * presentPicker, then to the picker delegate callbacks, which upload the image and call setUser.
 */
#include "ui/settings/VTOSettingsScreenController.h"

#include <cmath>
#include <cstdio>

#include "device/views/ImagePickerScreen.h"
#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "model/VTOStation.h"
#include "net/URLCache.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "service/DiskURLCache.h"
#include "timer/VTOTimerStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/ProgressHUD.h"
#include "ui/AlertPresenter.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIWindow.h"
#include "ui/host/Screen.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "system/NSBundle+Radio.h"
#include "system/NSLocale+Radio.h"
#include "ui/settings/VTODockingModesController.h"
#include "ui/settings/VTOInfoScreenViewController.h"
#include "ui/timer/VTOTimerSettingsViewController.h"

namespace vantuo {

namespace {

// Also serves as the key that didSelectRowAtIndexPath uses to recognise the info row, because that
// cell is created anew on each request and never stored.
constexpr const char* kInfoAboutCellIdentifier = "VTOInfoAboutCell";

// A function-local static, so one handler is shared by every instance and is constructed on first
// use; setReturnToLandingHandler overwrites it.
VTOSettingsScreenController::ReturnToLandingHandler& returnHandler() {
    static VTOSettingsScreenController::ReturnToLandingHandler handler;
    return handler;
}

VTOAnalyticsHelper& tracking() { return VTOAnalyticsHelper::sharedInstance(); }

// The "name" of a station that may be a station object or a play-info
// dictionary.
std::optional<std::string> stationName(const ns::Value& station) {
    // A station object is tried before the dictionary's "name" string; anything else gives
    // nullopt, which the callers turn into empty text.
    if (auto object = station.getObjectAs<VTOStation>()) return object->name();
    if (const auto* name = station.get("name").getString()) return *name;
    return std::nullopt;
}

// A localized text used as a format with one string argument: filled by
// plain substitution, never by printf.
std::string withArgument(const std::string& text, const std::string& argument) {
    // Text with neither '@' nor "%s" comes back unchanged and never reaches formatv, so a
    // translation written without a placeholder still shows as is.
    if (text.find('@') == std::string::npos && text.find("%s") == std::string::npos) return text;
    return ns::formatv(text, argument);
}

}  // namespace

// Installing an empty function makes returnToLandingViewController's test fail, so it falls back
// to the dismissal path.
void VTOSettingsScreenController::setReturnToLandingHandler(ReturnToLandingHandler handler) {
    returnHandler() = std::move(handler);
}

// The style argument is not used; loadView always builds a Grouped table.
VTOSettingsScreenController::VTOSettingsScreenController(ui::UITableViewStyle) {
    // The tab bar and the mini player make way for the settings and what
    // they push; the stack reads this when the screen is pushed.
    setHidesBottomBarWhenPushed(true);
}

// Invalidates the repeating tick and disposes the three subscription groups, so their closures are
// not run against a controller being destroyed.
VTOSettingsScreenController::~VTOSettingsScreenController() {
    stopTick();
    subscriptions_.dispose();
    headerSubscriptions_.dispose();
    newsletterUpdate_.dispose();
}

// Relies on shared_from_this, so the controller must already be owned by a shared_ptr before
// loadView, viewDidLoad or any other caller of self() runs.
std::shared_ptr<VTOSettingsScreenController> VTOSettingsScreenController::self() {
    return std::static_pointer_cast<VTOSettingsScreenController>(shared_from_this());
}

// Before the view loads, this only stores the user, which viewDidLoad then reads. Afterwards it
// also syncs the newsletter switch, rebuilds the header and reloads the rows, because hasAccount
// may now change the row count of section 0.
void VTOSettingsScreenController::setUser(VTOUserPtr user) {
    user_ = std::move(user);
    if (!isViewLoaded()) return;
    if (newsletter_) newsletter_->toggleSwitch()->setOn(user_ && user_->newsletter());
    buildHeader();
    if (auto table = tableView()) table->reloadData();
}

// A null user and an anonymous user both count as having no account; this decides the rows and the
// cells of section 0.
bool VTOSettingsScreenController::hasAccount() const { return user_ && !user_->isAnonymous(); }

std::string VTOSettingsScreenController::textForTimeInterval(double seconds) {
    // A moment already past counts as nothing left, never as negative fields.
    const long s = seconds > 0 && std::isfinite(seconds) ? static_cast<long>(std::trunc(seconds)) : 0;
    // Example: 3725.9 is truncated to 3725, giving secs 5, minutes 2 and hours 1, which prints
    // "01:02:05"; 125 gives "02:05". Hours are not wrapped, so 360000 seconds prints "100:00:00".
    const long secs = s % 60, minutes = (s / 60) % 60, hours = s / 3600;
    // Room for the widest hour count a long can hold, plus both separators and the terminator.
    char text[32];
    if (s < 3600) std::snprintf(text, sizeof text, "%02ld:%02ld", minutes, secs);
    else std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", hours, minutes, secs);
    return text;
}

// Only the three listed types get a header mode with a sign-in source; every other value,
// anonymous included, gets None, and buildHeader then wires no picture button.
VTOUserHeaderMode VTOSettingsScreenController::headerModeForUserType(unsigned long type) {
    switch (type) {
    case VTOUserTypeRegular: return VTOUserHeaderModeCamera;
    case VTOUserTypeFacebook: return VTOUserHeaderModeFacebook;
    case VTOUserTypeGooglePlus: return VTOUserHeaderModeGoogle;
    default: return VTOUserHeaderModeNone;
    }
}

// Builds one plain cell with the app's body colour; the font is only replaced when
// vto_tableCellFont returns one, and otherwise the cell keeps its default font.
std::shared_ptr<ui::UITableViewCell> VTOSettingsScreenController::plainCell(const std::string& reuseIdentifier,
                                                                            const std::string& textKey,
                                                                            bool disclosure) {
    auto cell = ui::UIView::make<ui::UITableViewCell>(ui::UITableViewCellStyle::Default, reuseIdentifier);
    cell->textLabel().setText(ns::localized(textKey));
    cell->textLabel().setTextColor(vto_bodyTextColor());
    if (auto font = vto_tableCellFont()) cell->textLabel().setFont(font);
    if (disclosure) cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

// The table is held weakly in tableView_ while setView makes the view hierarchy its owner. Data
// source and delegate both come from self(), so shared ownership must already exist at this point.
void VTOSettingsScreenController::loadView() {
    auto table = ui::UIView::make<ui::UITableView>(ui::UITableViewStyle::Grouped);
    table->setBackgroundColor(vto_viewBackgroundColor());
    table->setDataSource(self());
    table->setDelegate(self());
    tableView_ = table;
    setView(table);
}

void VTOSettingsScreenController::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    setTitle(ns::localized("vto_btn_profile"));
    // Every closure below captures this weak pointer, so controls, commands and stores holding
    // those closures never keep the controller alive.
    std::weak_ptr<VTOSettingsScreenController> weak = self();

    // Newsletter: each change the listener makes is its own request; a
    // failed one puts the switch back, and the next change still works.
    newsletter_ = ui::UIView::make<VTOSwitchCell>(ui::UITableViewCellStyle::Default, "VTONewsletterSwitch");
    newsletter_->infoText()->setText(ns::localized("vto_text_signup_newsletter"));
    // The starting state comes from user_ at load time; setUser keeps it in sync later.
    newsletter_->toggleSwitch()->setOn(user_ && user_->newsletter());
    newsletter_->toggleSwitch()->addTarget(
        [weak](ui::UIControl& sender, ui::UIEvent*) {
            if (auto self = weak.lock()) self->newsletterToggled(static_cast<ui::UISwitch&>(sender).isOn());
        },
        ui::UIControlEventValueChanged);

    wifiOnly_ = ui::UIView::make<VTOSwitchCell>(ui::UITableViewCellStyle::Default, "VTOWifiOnlySwitch");
    wifiOnly_->infoText()->setText(ns::localized("vto_pref_label_wifionly"));
    {
        // A missing key reads as off; the switch action below writes the value on every change.
        auto stored = ns::UserDefaults::standard().objectForKey(kVTOWiFiOnlySwitchKey);
        wifiOnly_->toggleSwitch()->setOn(stored && stored->asBool());
    }
    wifiOnly_->toggleSwitch()->addTarget(
        [](ui::UIControl& sender, ui::UIEvent*) {
            const bool on = static_cast<ui::UISwitch&>(sender).isOn();
            // Element 3 is used for both switches here, while button taps use 0.
            tracking().pushClickEventWithElement(3, on ? "wifiOnly_on" : "wifiOnly_off");
            ns::UserDefaults::standard().set(kVTOWiFiOnlySwitchKey, ns::Value(on));
        },
        ui::UIControlEventValueChanged);

    // Of the four cells, only the docking mode row gets a disclosure indicator, because it is the
    // only one that pushes a screen.
    dockingMode_ = plainCell("VTODockingModeCell", "vto_pref_label_dockingMode", true);
    logout_ = plainCell("VTOLogoutCell", "vto_btn_logOut", false);
    deleteAccount_ = plainCell("VTODeleteAccountCell", "vto_label_deleteAccount", false);
    loginRegister_ = plainCell("VTOLoginRegisterCell", "vto_btn_logInRegister", false);

    // Passes the current user, or null once the controller is gone. Results are delivered on main
    // because the subscribers change views.
    logoutCommand_ = rx::Command<VTOUserPtr>([weak](const rx::Unit&) {
        auto self = weak.lock();
        tracking().pushClickEventWithElement(0, "logout");
        return VTOUserStore::sharedStore()->logoutUser(self ? self->user_ : nullptr).deliverOnMain();
    });
    // Only a successful logout leaves the screen; the error path below keeps it open.
    subscriptions_.add(logoutCommand_.values().subscribe([weak](const VTOUserPtr&) {
        if (auto self = weak.lock()) self->returnToLandingViewController();
    }));
    subscriptions_.add(logoutCommand_.errors().subscribe([weak](const ns::Error& error) {
        // The listener is still logged in: say so instead of doing nothing.
        if (auto self = weak.lock())
            MessageBanner::showNotificationInViewController(self, error.localizedDescription(), MessageBannerTypeError,
                                                            MessageBannerPositionTopFlatNoStatusBarOffset);
    }));

    // The progress HUD is added by the OK action in didSelectRowAtIndexPath before this command
    // runs; both outcomes below remove it.
    deleteAccountCommand_ = rx::Command<VTOUserPtr>([weak](const rx::Unit&) {
        auto self = weak.lock();
        tracking().pushClickEventWithElement(0, "confitrm delete account");
        return VTOUserStore::sharedStore()->deleteUserAccount(self ? self->user_ : nullptr).deliverOnMain();
    });
    // Hides the HUD on the navigation controller's view only if that view is loaded; it does
    // nothing once the controller is gone.
    auto hideOverlay = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto* nav = self->navigationController())
            if (const auto& view = nav->viewIfLoaded()) ui::ProgressHUD::hideHUDForView(*view, true);
    };
    subscriptions_.add(deleteAccountCommand_.values().subscribe([weak, hideOverlay](const VTOUserPtr&) {
        hideOverlay();
        if (auto self = weak.lock()) self->returnToLandingViewController();
    }));
    // The failure banner is shown by title and not attached to this controller, so it appears even
    // if the screen has been released.
    subscriptions_.add(deleteAccountCommand_.errors().subscribe([hideOverlay](const ns::Error&) {
        hideOverlay();
        MessageBanner::showNotificationWithTitle(ns::localized("vto_error_deleteAccountFailed"), MessageBannerTypeError,
                                                 MessageBannerPositionTopFlat);
    }));

    // Clears the cached account from the defaults, writes the defaults out, and empties the URL
    // cache only when the shared cache is a DiskURLCache. It then leaves for the landing screen
    // and returns an empty signal, so there are no values to subscribe to.
    loginRegisterCommand_ = rx::Command<VTOUserPtr>([weak](const rx::Unit&) {
        tracking().pushClickEventWithElement(0, "login");
        auto& defaults = ns::UserDefaults::standard();
        defaults.removeObjectForKey(kVTOUserAccountCacheKey);
        defaults.synchronize();
        if (auto cache = std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared()))
            cache->removeAllCachedResponses();
        if (auto self = weak.lock()) self->returnToLandingViewController();
        return rx::Signal<VTOUserPtr>::empty();
    });

    // Runs after every cell exists; the table is present here because loadView has already created
    // it.
    buildHeader();
}

// Deselects each selected row when the screen returns from a pushed screen.
void VTOSettingsScreenController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    // Back from a pushed screen, its row is no longer marked.
    if (auto table = tableView())
        for (const auto& path : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPath(path, animated);
    // Starts the one-second sleep-timer refresh; startTick ignores the call if the tick is already
    // running.
    startTick();
}

void VTOSettingsScreenController::viewDidDisappear(bool animated) {
    ui::UIViewController::viewDidDisappear(animated);
    // A screen out of sight counts nothing down.
    stopTick();
}

void VTOSettingsScreenController::newsletterToggled(bool on) {
    // Tracks the change first, then sends the request; the reply is delivered on main because both
    // handlers change views.
    tracking().pushClickEventWithElement(3, on ? "newsletter_on" : "newsletter_off");
    std::weak_ptr<VTOSettingsScreenController> weak = self();
    // The request's subscription is kept in newsletterUpdate_, which the destructor disposes.
    newsletterUpdate_.set(VTOUserStore::sharedStore()->updateUserWithNewsletter(on).deliverOnMain().subscribe(
        [weak](const VTOUserPtr& updated) {
            auto self = weak.lock();
            if (!self) return;
            self->notifyAboutUpdatedUser(updated);
            // The banner follows the flag the returned user carries, not the requested value, so
            // it reports what the service stored.
            const bool subscribed = updated && updated->newsletter();
            const std::string text = ns::localized(subscribed ? "vto_msg_success_newsletterSubscribed"
                                                              : "vto_msg_success_newsletterUnsubscribed");
            // The bundle name is substituted only if the localized text has a placeholder.
            MessageBanner::showNotificationInViewController(self, withArgument(text, vto_bundleName()),
                                                            MessageBannerTypeSuccess,
                                                            MessageBannerPositionTopFlatNoStatusBarOffset);
        },
        [weak, on](const ns::Error& error) {
            auto self = weak.lock();
            if (!self) return;
            // The service kept the old value: so does the switch.
            if (self->newsletter_) self->newsletter_->toggleSwitch()->setOn(!on, true);
            MessageBanner::showNotificationInViewController(self, error.localizedDescription(), MessageBannerTypeError,
                                                            MessageBannerPositionTopFlatNoStatusBarOffset);
        }));
}

void VTOSettingsScreenController::notifyAboutUpdatedUser(const VTOUserPtr& user) {
    ns::Dictionary info;
    // A null user posts an empty dictionary, so observers find no "user" key; the notification
    // carries no sender object.
    if (user) info["user"] = ns::Value(user);
    ns::NotificationCenter::defaultCenter().post(kVTOUpdatedUserNotification, nullptr, ns::Value(std::move(info)));
}

void VTOSettingsScreenController::returnToLandingViewController() {
    // The handler is copied before the call, so a handler that replaces itself during the call
    // does not destroy the function object that is running.
    if (auto& handler = returnHandler()) {
        auto h = handler;
        h(*this);
        return;
    }
    // Climbs to the outermost container, because that container, not this screen, is the one that
    // was presented.
    ui::UIViewController* top = this;
    while (top->parentViewController()) top = top->parentViewController();
    // The window is read before dismissal, because the completion runs after the screen has left
    // it.
    ui::UIWindow* window = viewWindow();
    auto* presenter = top->presentingViewController();
    // When no container was presented, nothing happens.
    if (!presenter) return;
    presenter->dismissViewControllerAnimated(true, [window] {
        if (!window) return;
        // If the window's root is not a navigation controller, only the dismissal takes place.
        if (auto nav = std::dynamic_pointer_cast<ui::UINavigationController>(window->rootViewController()))
            nav->popToRootViewControllerAnimated(true);
    });
}

// MARK: - Table

int VTOSettingsScreenController::numberOfRowsInSection(ui::UITableView&, int section) {
    // With an account, section 0 has three rows (logout, newsletter, delete); without one, it has
    // only login/register. cellForRowAtIndexPath must keep the same layout.
    switch (section) {
    case 0: return hasAccount() ? 3 : 1;
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

ui::UITableViewCellPtr VTOSettingsScreenController::cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) {
    if (indexPath.section == 0) {
        if (indexPath.row == 0) return hasAccount() ? logout_ : loginRegister_;
        if (hasAccount() && indexPath.row == 1) return newsletter_;
        if (hasAccount() && indexPath.row == 2) return deleteAccount_;
    } else if (indexPath.section == 1) {
        if (indexPath.row == 0) return wifiOnly_;
        if (indexPath.row == 1) return dockingMode_;
    } else if (indexPath.section == 2 && indexPath.row == 0) {
        // This cell is rebuilt on every request and is recognised on selection only by its reuse
        // identifier.
        return plainCell(kInfoAboutCellIdentifier, "vto_pref_label_acknowledgements", true);
    }
    // A path outside the layout gets a blank cell, never null.
    return ui::UIView::make<ui::UITableViewCell>();
}

void VTOSettingsScreenController::didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    // Actions are chosen by pointer identity against the stored cells, so row positions can change
    // without touching this code; if the table returns no cell, nothing happens.
    auto cell = table.cellForRowAtIndexPath(indexPath);
    if (!cell) return;
    std::weak_ptr<VTOSettingsScreenController> weak = self();
    if (cell == deleteAccount_) {
        tracking().pushViewScreenEventWithScreenName("My profile settings delete account");
        tracking().pushClickEventWithElement(0, "delete account");
        auto alert = ui::UIAlertController::alertControllerWithTitle(ns::localized("vto_label_deleteAccount"),
                                                                     ns::localized("vto_label_deleteAccountConfirmation"),
                                                                     ui::UIAlertControllerStyle::Alert);
        // The row stays marked while the question is up, and no longer:
        // after either answer the listener is back on the list.
        auto answered = [weak, indexPath] {
            auto self = weak.lock();
            if (auto* list = self ? self->tableView() : nullptr) list->deselectRowAtIndexPath(indexPath, true);
        };
        alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_cancel"), ui::UIAlertActionStyle::Cancel,
                                                           [answered](const ui::UIAlertAction&) { answered(); }));
        alert.addAction(ui::UIAlertAction::actionWithTitle(
            ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Destructive, [weak, answered](const ui::UIAlertAction&) {
                answered();
                auto self = weak.lock();
                if (!self) return;
                // The HUD goes on the navigation controller's view so that it covers the whole
                // stack; without a navigation controller no HUD is shown, but deletion still runs.
                if (auto* nav = self->navigationController()) ui::ProgressHUD::showHUDAddedTo(*nav->view(), true);
                self->deleteAccountCommand_.execute();
            }));
        presentViewController(alert, true);
    } else if (cell == dockingMode_) {
        // The docking screen is pushed only when the screen sits in a navigation controller.
        auto docking = ui::UIViewController::make<VTODockingModesController>();
        docking->setTitle(ns::localized("vto_pref_label_dockingMode"));
        if (auto* nav = navigationController()) nav->pushViewController(docking, true);
    } else if (cell == loginRegister_) {
        loginRegisterCommand_.execute();
    } else if (cell == logout_) {
        logoutCommand_.execute();
    } else if (cell->reuseIdentifier() == kInfoAboutCellIdentifier) {
        if (auto* nav = navigationController())
            nav->pushViewController(ui::UIViewController::make<VTOInfoScreenViewController>(), true);
    }
}

// MARK: - Header

void VTOSettingsScreenController::buildHeader() {
    // Without a loaded table there is nowhere to put a header, so nothing is torn down or built.
    auto table = tableView();
    if (!table) return;
    // Ends the old header's subscriptions and timer observations, then starts a new group so that
    // later additions are not made to a group already disposed.
    headerSubscriptions_.dispose();
    headerSubscriptions_ = rx::CompositeDisposable();
    sleepObservation_.cancel();
    alarmObservation_.cancel();
    // Without a user, the header is removed and no timer controls or observations are set up.
    if (!user_) {
        table->setTableHeaderView(nullptr);
        return;
    }
    std::weak_ptr<VTOSettingsScreenController> weak = self();
    auto header = VTOUserHeaderView::initWithMode(headerModeForUserType(user_->type()));
    // Only the camera mode wires the picture button to changePictureButtonTapped.
    if (header->mode() == VTOUserHeaderModeCamera) {
        headerSubscriptions_.add(header->changePictureButtonTapSignal()->subscribe([weak](const rx::Unit&) {
            tracking().pushClickEventWithElement(0, "change photo");
            if (auto self = weak.lock()) self->changePictureButtonTapped();
        }));
    }
    header->setUserName(user_->fullName());
    header->setUserLogoUrl(user_->pictureUrl());

    auto controls = VTOTimerControlsView::controlsView();
    // Uses the view's width once layout has given it one, falling back to the main screen's width.
    // The height is the controls' intrinsic height plus the header's visible height.
    const double width = view()->bounds().width() > 0 ? view()->bounds().width() : ui::Screen::main().bounds().width();
    auto container = ui::UIView::make<ui::UIView>(
        ui::CGRect{0, 0, width, controls->intrinsicContentSize().height + VTOUserHeaderView::kVisibleHeight});
    table->setTableHeaderView(container);
    userHeaderView_ = header;
    container->addSubview(header);
    ui::makeConstraints(*header, [&](ui::ConstraintMaker& make) {
        // The header starts topBleed above the container's top, so only its visible height counts
        // toward the container's height.
        make.top().equalTo(*container).offset(-VTOUserHeaderView::topBleed());
        make.leading().trailing().equalTo(*container);
    });
    container->addSubview(controls);
    // The controls are placed by the constraints below, so autoresizing must not add its own.
    controls->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Header and controls are referenced weakly, because the container owns them; the update
    // methods lock these pointers and return when the views are gone.
    timerControlsView_ = controls;
    ui::makeConstraints(*controls, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(header->bottomAnchor());
        make.leading().trailing().equalTo(*header);
    });
    // Called after timerControlsView_ is assigned, because the observation callbacks read it to
    // update texts.
    setupSleepTimerView(*controls);
    setupAlarmView(*controls);
}

void VTOSettingsScreenController::setupSleepTimerView(VTOTimerControlsView& controls) {
    std::weak_ptr<VTOSettingsScreenController> weak = self();
    // Kept in sleepObservation_ so the next buildHeader can cancel it before observing again.
    sleepObservation_ = VTOTimerStore::sharedStore()->sleepTimerObservable().observe(
        [weak](const VTOTimerPtr&) {
            if (auto self = weak.lock()) self->updateSleepTimerTexts();
        },
        true);
    headerSubscriptions_.add(
        VTOStreamerSession::sharedInstance()->radioChangedSignal().deliverOnMain().subscribe(
            [weak](const VTOStreamerSession::RadioPtr& radio) {
                auto self = weak.lock();
                if (!self) return;
                // Until the first radio change arrives, updateSleepTimerTexts leaves the bottom
                // text untouched.
                self->radioSeen_ = true;
                // A null radio, or a station with no name, leaves no station name.
                self->currentStationName_ = radio ? stationName(radio->station()) : std::nullopt;
                self->updateSleepTimerTexts();
            }));
    headerSubscriptions_.add(controls.timerTapSignal().subscribe([weak](const rx::Unit&) {
        tracking().pushClickEventWithElement(0, "timer ???");
        auto self = weak.lock();
        if (auto* nav = self ? self->navigationController() : nullptr)
            nav->pushViewController(VTOTimerSettingsViewController::timerController(), true);
    }));
}

// Called by the tick every second and on each sleep-timer or radio change. With no timer or no end
// date, it shows the localized label; an active timer shows the time left to its end date, and an
// inactive one shows its set countdown. Example: active and ending 90.4 s from now gives "01:30".
void VTOSettingsScreenController::updateSleepTimerTexts() {
    auto controls = timerControlsView_.lock();
    if (!controls) return;
    const auto& timer = VTOTimerStore::sharedStore()->sleepTimer();
    const bool active = timer && timer->active();
    controls->setTimerActive(active);
    if (!timer || !timer->endDate()) controls->setTimerTopText(ns::localized("vto_btn_timer"));
    else if (active) controls->setTimerTopText(textForTimeInterval(timer->endDate()->timeIntervalSinceNow()));
    else controls->setTimerTopText(textForTimeInterval(timer->countdownTime()));
    // Once a radio has been seen, the bottom text shows the station name only while the timer is
    // active and is empty otherwise.
    if (radioSeen_) controls->setTimerBottomText(active ? currentStationName_.value_or("") : "");
}

void VTOSettingsScreenController::setupAlarmView(VTOTimerControlsView& controls) {
    std::weak_ptr<VTOSettingsScreenController> weak = self();
    // Kept in alarmObservation_, which buildHeader cancels before rebuilding.
    alarmObservation_ = VTOTimerStore::sharedStore()->alarmTimerObservable().observe(
        [weak](const VTOTimerPtr&) {
            if (auto self = weak.lock()) self->updateAlarmTexts();
        },
        true);
    headerSubscriptions_.add(controls.alarmTapSignal().subscribe([weak](const rx::Unit&) {
        tracking().pushClickEventWithElement(0, "alert ???");
        auto self = weak.lock();
        if (auto* nav = self ? self->navigationController() : nullptr)
            nav->pushViewController(VTOTimerSettingsViewController::alarmController(), true);
    }));
}

void VTOSettingsScreenController::updateAlarmTexts() {
    auto controls = timerControlsView_.lock();
    if (!controls) return;
    const auto& timer = VTOTimerStore::sharedStore()->alarmTimer();
    // Shows the alarm time in short form when one is set, otherwise the localized label; the
    // bottom text is the alarm's station name or empty.
    controls->setAlarmTopText(timer && timer->alarmTime() ? vto_shortTimeString(*timer->alarmTime())
                                                          : ns::localized("vto_btn_alarm"));
    controls->setAlarmBottomText(timer ? stationName(timer->station()).value_or("") : "");
    controls->setAlarmActive(timer && timer->active());
}

void VTOSettingsScreenController::startTick() {
    // The guard keeps a second timer from starting when the screen reappears while one already
    // runs.
    if (tick_) return;
    std::weak_ptr<VTOSettingsScreenController> weak = self();
    tick_ = ns::Timer::scheduled(1, true, [weak](ns::Timer&) {
        if (auto self = weak.lock()) self->updateSleepTimerTexts();
    });
    // Refreshes right away so the text does not wait a full second.
    updateSleepTimerTexts();
}

void VTOSettingsScreenController::stopTick() {
    // Invalidating stops the repeating schedule; the reset lets startTick create a new timer
    // later.
    if (tick_) tick_->invalidate();
    tick_.reset();
}

// MARK: - Photo

void VTOSettingsScreenController::changePictureButtonTapped() {
    tracking().pushViewScreenEventWithScreenName("My profile setings Change Photo");
    std::weak_ptr<VTOSettingsScreenController> weak = self();
    auto sheet = ui::UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt,
                                                                 ui::UIAlertControllerStyle::ActionSheet);
    // Each source is offered only when available, while Cancel is always added, so the sheet may
    // hold Cancel alone.
    if (device::ImagePickerController::isSourceTypeAvailable(device::ImagePickerSourceType::Camera))
        sheet.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_profilePhotoTake"),
                                                           ui::UIAlertActionStyle::Default,
                                                           [weak](const ui::UIAlertAction&) {
                                                               tracking().pushClickEventWithElement(0, "take photo");
                                                               if (auto self = weak.lock())
                                                                   self->presentPicker(device::ImagePickerSourceType::Camera);
                                                           }));
    if (device::ImagePickerController::isSourceTypeAvailable(device::ImagePickerSourceType::PhotoLibrary))
        sheet.addAction(ui::UIAlertAction::actionWithTitle(
            ns::localized("vto_btn_profilePhotoChoose"), ui::UIAlertActionStyle::Default,
            [weak](const ui::UIAlertAction&) {
                tracking().pushClickEventWithElement(0, "open gallery");
                if (auto self = weak.lock()) self->presentPicker(device::ImagePickerSourceType::PhotoLibrary);
            }));
    sheet.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_cancel"), ui::UIAlertActionStyle::Cancel));
    // When the sheet is shown as a popover, it is anchored to the picture button if the header and
    // its button still exist, and may point in any direction.
    if (auto* popover = sheet.popoverPresentationController()) {
        if (auto header = userHeaderView_.lock(); header && header->changePictureButton()) {
            auto* button = header->changePictureButton();
            // Taking shared ownership of the button requires it to be held by a shared_ptr
            // already.
            popover->sourceView = std::static_pointer_cast<ui::UIView>(button->shared_from_this());
            popover->sourceRect = button->bounds();
        }
        popover->permittedArrowDirections = ui::UIPopoverArrowDirectionAny;
    }
    presentViewController(sheet, true);
}

void VTOSettingsScreenController::presentPicker(device::ImagePickerSourceType source) {
    // A new picker is made for each presentation; if the source type cannot be set, nothing is
    // presented.
    picker_ = std::make_shared<device::ImagePickerController>();
    if (!picker_->setSourceType(source)) return;
    picker_->setAllowsEditing(false);
    // The delegate is held weakly, so the picker does not keep the controller alive.
    picker_->setDelegate(std::weak_ptr<device::ImagePickerControllerDelegate>(self()));
    // Both the picker and its screen stay in members until cancel or finish releases them.
    pickerScreen_ = ui::UIViewController::make<device::ImagePickerScreen>(picker_);
    presentViewController(pickerScreen_, true);
}

// Only drops the references to the picker screen and the picker.
void VTOSettingsScreenController::imagePickerControllerDidCancel(device::ImagePickerController&) {
    pickerScreen_.reset();
    picker_.reset();
}

void VTOSettingsScreenController::didFinishPickingMediaWithInfo(device::ImagePickerController&,
                                                                const device::PickedMedia& media) {
    // An edited image is preferred when present, otherwise the original is used.
    const ns::Data& bytes = media.editedImage ? *media.editedImage : media.originalImage;
    auto image = ui::UIImage::imageWithData(bytes);
    // Dismisses only if something is presented, so the call does not act on an empty presentation.
    if (presentedViewController()) dismissViewControllerAnimated(true);
    pickerScreen_.reset();
    std::weak_ptr<VTOSettingsScreenController> weak = self();
    // The upload's subscription joins subscriptions_ and lives until the destructor disposes it.
    subscriptions_.add(VTOUserStore::sharedStore()->updateUserWithProfilePicture(image).deliverOnMain().subscribe(
        [weak](const VTOUserPtr& updated) {
            auto self = weak.lock();
            if (!self) return;
            self->notifyAboutUpdatedUser(updated);
            // The header shows the new picture (the listener just chose it).
            if (updated) self->setUser(updated);
        },
        [](const ns::Error& error) {
            // A failure is broadcast as an error notification carrying the localized message, not
            // shown as a banner by this screen.
            ns::NotificationCenter::defaultCenter().post(
                kErrorNotification, nullptr,
                ns::Value(ns::Dictionary{{kNotificationOverlayMessageKey, ns::Value(error.localizedDescription())}}));
        }));
}

}  // namespace vantuo
