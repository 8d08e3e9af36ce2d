#pragma once

#include <memory>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "service/VTOUserStore.h"
#include "rx/Disposable.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/NSLayoutConstraint.h"

namespace vantuo {

class VTOPortraitViewController;

// The full-screen controller the landing screen presents once the user is
// known: the tab interface as its child and, on the pad in landscape, a
// second full-screen player as a side column at the right edge.
class VTORootViewController : public ui::UIViewController {
public:
    static constexpr double kSidePlayerWidth = 344;

    // Builds the tab interface for the user and starts the background
    // account refresh (none for a first-time anonymous user).
    static std::shared_ptr<VTORootViewController> initWithUser(const VTOUserPtr& user);
    VTORootViewController();
    ~VTORootViewController() override;

    const std::shared_ptr<VTOPortraitViewController>& portraitViewController() const { return portraitViewController_; }
    // The side player (a child only in landscape).
    const ui::UIViewControllerPtr& fullscreenPlayerViewController() const { return fullscreenPlayerViewController_; }
    bool isSidePlayerEmbedded() const;

    void addViewController(const ui::UIViewControllerPtr& controller);
    void removeViewController(const ui::UIViewControllerPtr& controller);
    // Embeds or removes the side player for the status-bar orientation.
    void fullScreenPlayerUpdate();
    // Embeds or removes the side player for a size change (true: portrait).
    void willRotateTo(bool portrait);

    ui::UIStatusBarStyle preferredStatusBarStyle() const override { return ui::UIStatusBarStyle::LightContent; }
    ui::UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
    void viewWillTransitionToSize(ui::CGSize size, ui::UIViewControllerTransitionCoordinator& coordinator) override;

    // The background refresh of the signed-in account: the last account
    // answer ("user_account_cache") is held back while the account is
    // fetched and put back when the fetch fails. Runs on a background queue.
    static void refreshAccount();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void updateViewConstraints() override;

private:
    void hideSidePlayer();
    // Only the pad turns to landscape: a phone held sideways keeps its
    // portrait interface, without a side column.
    bool turnsToLandscape() const;

    std::shared_ptr<VTOPortraitViewController> portraitViewController_;
    ui::UIViewControllerPtr fullscreenPlayerViewController_;
    std::vector<std::shared_ptr<ui::NSLayoutConstraint>> constraints_;
    std::vector<ns::NotificationCenter::Token> observations_;
};

}  // namespace vantuo
