#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/ImagePickerController.h"
#include "foundation/Observable.h"
#include "foundation/Timer.h"
#include "rx/Command.h"
#include "rx/Disposable.h"
#include "service/VTOUserStore.h"
#include "timer/VTOTimer.h"
#include "ui/controllers/UIViewController.h"
#include "ui/kit/VTOSwitchCell.h"
#include "ui/lists/UITableView.h"
#include "ui/settings/VTOUserHeaderView.h"
#include "ui/timer/VTOTimerControlsView.h"

namespace vantuo {

// User default: streams play only over Wi-Fi. Absent counts as NO; this
// screen is its only writer.
inline constexpr const char* kVTOWiFiOnlySwitchKey = "VTOWiFiOnlySwitch";
// Posted with {"user": the updated user} after a successful account update.
inline constexpr const char* kVTOUpdatedUserNotification = "VTOUpdatedUserNotification";

// The listener's profile and settings: a grouped table with the account
// rows (log in or register without an account; log out, newsletter and
// delete with one), the Wi-Fi-only switch, the docking-mode entry and the
// info entry. Its table header shows the user header and the two timer
// buttons, which follow the timer store live. Logging out, deleting the
// account and the login row leave for the landing screen.
class VTOSettingsScreenController : public ui::UIViewController,
                                    public ui::UITableViewDataSource,
                                    public ui::UITableViewDelegate,
                                    public device::ImagePickerControllerDelegate {
public:
    // Leaves the tab interface for the landing screen; the application
    // installs it. Without one the screen dismisses what presents its
    // containers and pops the window's root to its first screen.
    using ReturnToLandingHandler = std::function<void(VTOSettingsScreenController&)>;
    static void setReturnToLandingHandler(ReturnToLandingHandler handler);

    explicit VTOSettingsScreenController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~VTOSettingsScreenController() override;

    const VTOUserPtr& user() const { return user_; }
    // Set before the view loads; a later value rebuilds the header.
    void setUser(VTOUserPtr user);

    ui::UITableView* tableView() const { return tableView_.lock().get(); }
    VTOSwitchCell* newsletter() const { return newsletter_.get(); }
    VTOSwitchCell* wifiOnly() const { return wifiOnly_.get(); }
    ui::UITableViewCell* dockingMode() const { return dockingMode_.get(); }
    ui::UITableViewCell* logout() const { return logout_.get(); }
    ui::UITableViewCell* loginRegister() const { return loginRegister_.get(); }
    ui::UITableViewCell* deleteAccount() const { return deleteAccount_.get(); }
    VTOUserHeaderView* userHeaderView() const { return userHeaderView_.lock().get(); }
    VTOTimerControlsView* timerControlsView() const { return timerControlsView_.lock().get(); }

    const rx::Command<VTOUserPtr>& logoutCommand() const { return logoutCommand_; }
    const rx::Command<VTOUserPtr>& deleteAccountCommand() const { return deleteAccountCommand_; }
    const rx::Command<VTOUserPtr>& loginRegisterCommand() const { return loginRegisterCommand_; }

    void notifyAboutUpdatedUser(const VTOUserPtr& user);
    void returnToLandingViewController();

    // "mm:ss" under an hour, else "hh:mm:ss"; a negative interval is 00:00.
    static std::string textForTimeInterval(double seconds);
    // The header mode of a user type: own account 1 (camera), Facebook 2,
    // Google 3, anonymous and any other 4 (no button).
    static VTOUserHeaderMode headerModeForUserType(unsigned long type);

    void changePictureButtonTapped();
    void didFinishPickingMediaWithInfo(device::ImagePickerController& picker, const device::PickedMedia& media) override;
    void imagePickerControllerDidCancel(device::ImagePickerController& picker) override;

    // UITableViewDataSource / UITableViewDelegate
    int numberOfSectionsInTableView(ui::UITableView&) override { return 3; }
    int numberOfRowsInSection(ui::UITableView&, int section) override;
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    double heightForHeaderInSection(ui::UITableView&, int section) override { return section == 0 ? 25 : 22; }
    double heightForFooterInSection(ui::UITableView&, int) override { return 1; }
    void didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    std::shared_ptr<VTOSettingsScreenController> self();
    bool hasAccount() const;
    std::shared_ptr<ui::UITableViewCell> plainCell(const std::string& reuseIdentifier, const std::string& textKey,
                                                   bool disclosure);
    void buildHeader();
    void setupSleepTimerView(VTOTimerControlsView& controls);
    void setupAlarmView(VTOTimerControlsView& controls);
    void updateSleepTimerTexts();
    void updateAlarmTexts();
    void startTick();
    void stopTick();
    void newsletterToggled(bool on);
    void presentPicker(device::ImagePickerSourceType source);

    VTOUserPtr user_;
    std::weak_ptr<ui::UITableView> tableView_;
    std::shared_ptr<VTOSwitchCell> newsletter_, wifiOnly_;
    std::shared_ptr<ui::UITableViewCell> dockingMode_, logout_, loginRegister_, deleteAccount_;
    std::weak_ptr<VTOUserHeaderView> userHeaderView_;
    std::weak_ptr<VTOTimerControlsView> timerControlsView_;
    rx::Command<VTOUserPtr> logoutCommand_, deleteAccountCommand_, loginRegisterCommand_;
    rx::CompositeDisposable subscriptions_;
    rx::CompositeDisposable headerSubscriptions_;
    rx::SerialDisposable newsletterUpdate_;
    ns::Observable<VTOTimerPtr>::Subscription sleepObservation_, alarmObservation_;
    std::shared_ptr<ns::Timer> tick_;
    std::optional<std::string> currentStationName_;
    bool radioSeen_ = false;
    std::shared_ptr<device::ImagePickerController> picker_;
    std::shared_ptr<ui::UIViewController> pickerScreen_;
};

}  // namespace vantuo
