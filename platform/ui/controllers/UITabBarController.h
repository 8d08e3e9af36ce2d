#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "ui/controllers/UITabBar.h"
#include "ui/controllers/UIViewController.h"

namespace ui {

class UITabBarController;

class UITabBarControllerDelegate {
public:
    virtual ~UITabBarControllerDelegate() = default;
    // Asked when the user taps a tab, the current one included.
    virtual bool shouldSelectViewController(UITabBarController&, UIViewController&) { return true; }
    // After a user's tap that was allowed (the current tab too).
    virtual void didSelectViewController(UITabBarController&, UIViewController&) {}
};

// Controllers side by side behind a tab bar: the selected one's view fills
// the space above the bar. Selecting from code asks and tells the delegate
// nothing; a user's tap asks shouldSelect and tells didSelect, also for the
// tab already shown, where a navigation controller goes back to its root.
// A switch runs old-will-disappear, new-will-appear, old-did-disappear,
// new-did-appear.
class UITabBarController : public UIViewController {
public:
    static constexpr std::size_t NSNotFound = static_cast<std::size_t>(-1);

    UITabBarController();
    ~UITabBarController() override;

    const std::vector<UIViewControllerPtr>& viewControllers() const { return controllers_; }
    // Keeps the selected controller when it stays, else the selected index
    // when it is still in range, else the first.
    void setViewControllers(std::vector<UIViewControllerPtr> controllers, bool animated = false);
    std::size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(std::size_t index);
    UIViewController* selectedViewController() const {
        return selected_ < controllers_.size() ? controllers_[selected_].get() : nullptr;
    }
    void setSelectedViewController(const UIViewController* controller);

    UITabBar& tabBar() const { return *tabBar_; }
    void setDelegate(std::weak_ptr<UITabBarControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<UITabBarControllerDelegate> delegate() const { return delegate_.lock(); }

    // A child's tab bar item was replaced: the bar shows the new ones.
    void tabBarItemsChanged();

    // The selected tab's navigation stack (the tab itself, or the first
    // one inside it) holds a screen that hides the bottom bar: the bar is
    // hidden and the tab's view takes the whole height.
    bool isBottomBarHidden() const;
    // A navigation stack of a tab changed whether it hides the bar.
    void bottomBarChanged();

protected:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    void select(std::size_t index);
    void show(const UIViewControllerPtr& from, const UIViewControllerPtr& to);
    UIViewControllerPtr selectedViewControllerPtr() const;
    void userTapped(std::size_t index);
    CGRect contentFrame() const;

    std::shared_ptr<UITabBar> tabBar_;
    std::vector<UIViewControllerPtr> controllers_;
    std::size_t selected_ = NSNotFound;
    std::weak_ptr<UITabBarControllerDelegate> delegate_;
};

}  // namespace ui
