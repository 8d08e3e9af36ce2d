#pragma once

#include <memory>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "rx/Disposable.h"
#include "rx/Subject.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/NSLayoutConstraint.h"

namespace vantuo {

class VTONavigationBar;

// The frame of one container tab (My stuff, Discover): the application's bar
// at the top, a slot for the sticky mini player under it and the tab's own
// navigation controller (its bar hidden) below. Screens pushed on the tab
// go on navController(). The bar's left item follows the stack: the info
// button at the root, the back button above it.
class VTOTabContainerController : public ui::UIViewController, public ui::UINavigationControllerDelegate {
public:
    // Height of the sticky player's slot on phones (other devices let the
    // player choose its own).
    static constexpr double kStickyPlayerPhoneHeight = 50;

    // Wraps the root in a navigation controller; the container takes over
    // the root's tab bar item. hideInfoButton leaves the bar without the
    // info button (the tap signal then never sends).
    static std::shared_ptr<VTOTabContainerController> initWithController(const ui::UIViewControllerPtr& root,
                                                                          bool hideInfoButton = false);
    VTOTabContainerController();
    ~VTOTabContainerController() override;

    const std::shared_ptr<ui::UINavigationController>& navController() const { return navController_; }
    std::shared_ptr<vantuo::VTONavigationBar> navigationBar() const { return navigationBar_.lock(); }
    // The sticky player while (and after) it sat in this container's slot.
    ui::UIViewControllerPtr stickyPlayer() const { return stickyPlayer_.lock(); }
    bool isStickyPlayerOnScreen() const { return stickyPlayerOnScreen_; }
    // Sends on every infoTapped().
    rx::Signal<rx::Unit> tapInfoSignal() const { return tapInfo_; }
    rx::Signal<rx::Unit> tapSearchSignal() const { return tapSearch_; }
    bool hideInfoButton() const { return hideInfoButton_; }
    // Must be set before the view loads.
    void setHideInfoButton(bool hide) { hideInfoButton_ = hide; }
    // No banner ad is placed in this edition: always empty.
    std::shared_ptr<ui::UIView> adContainerView() const { return {}; }

    void addStickyPlayer(const ui::UIViewControllerPtr& stickyPlayer);
    void removeStickyPlayer();
    void backTapped();
    void infoTapped();
    void searchTapped();
    // Enables or disables the bar's left item (info at the root, back above).
    void enableInfoButton(bool enabled);
    // The place for a banner ad per screen; none in this edition.
    void refreshBannerForViewController(ui::UIViewController&) {}

    // UINavigationControllerDelegate
    void willShowViewController(ui::UINavigationController& nav, ui::UIViewController& shown, bool animated) override;
    void didShowViewController(ui::UINavigationController& nav, ui::UIViewController& shown, bool animated) override;

    ui::UIStatusBarStyle preferredStatusBarStyle() const override { return ui::UIStatusBarStyle::LightContent; }
    // The children hear nothing of a size change through the container.
    void viewWillTransitionToSize(ui::CGSize, ui::UIViewControllerTransitionCoordinator&) override {}

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void updateViewConstraints() override;

private:
    void makeViewConstraints();

    std::shared_ptr<ui::UINavigationController> navController_;
    std::weak_ptr<vantuo::VTONavigationBar> navigationBar_;
    std::weak_ptr<ui::UIViewController> stickyPlayer_;
    bool stickyPlayerOnScreen_ = false;
    bool hideInfoButton_ = false;
    rx::Subject<rx::Unit> tapInfo_;
    rx::Subject<rx::Unit> tapSearch_;
    std::vector<std::shared_ptr<ui::NSLayoutConstraint>> constraints_;
};

}  // namespace vantuo
