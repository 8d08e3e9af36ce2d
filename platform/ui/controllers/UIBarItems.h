#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls/UIBarButtonItem.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIView.h"

namespace ui {

// What a navigation bar shows while a controller is on top (or just below
// the top, for the back button). The bar showing the item is told of
// every change.
class UINavigationItem {
public:
    UINavigationItem() = default;
    explicit UINavigationItem(std::string title) : title_(std::move(title)) {}
    UINavigationItem(const UINavigationItem&) = delete;
    UINavigationItem& operator=(const UINavigationItem&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // Shown in place of the title when set.
    const UIViewPtr& titleView() const { return titleView_; }
    void setTitleView(UIViewPtr view);

    UIBarButtonItemPtr leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(UIBarButtonItemPtr item, bool animated = false);
    const std::vector<UIBarButtonItemPtr>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<UIBarButtonItemPtr> items, bool animated = false);
    UIBarButtonItemPtr rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(UIBarButtonItemPtr item, bool animated = false);
    // The first item sits at the right edge, the next ones to its left.
    const std::vector<UIBarButtonItemPtr>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<UIBarButtonItemPtr> items, bool animated = false);

    // The back button a following item shows (its title, by default this
    // item's title or "Back").
    const UIBarButtonItemPtr& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(UIBarButtonItemPtr item);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides, bool animated = false);
    // With left items, the back button stays too.
    bool leftItemsSupplementBackButton() const { return supplementBack_; }
    void setLeftItemsSupplementBackButton(bool s);

    // The bar showing this item listens here (one listener at a time).
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void changed() const {
        if (changed_) changed_();
    }
    std::string title_;
    UIViewPtr titleView_;
    std::vector<UIBarButtonItemPtr> left_, right_;
    UIBarButtonItemPtr back_;
    bool hidesBack_ = false;
    bool supplementBack_ = false;
    std::function<void()> changed_;
};
using UINavigationItemPtr = std::shared_ptr<UINavigationItem>;

// A controller's entry in a tab bar.
class UITabBarItem {
public:
    UITabBarItem() = default;
    UITabBarItem(std::string title, UIImagePtr image, long tag = 0)
        : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}
    UITabBarItem(std::string title, UIImagePtr image, UIImagePtr selectedImage)
        : title_(std::move(title)), image_(std::move(image)), selectedImage_(std::move(selectedImage)) {}
    UITabBarItem(const UITabBarItem&) = delete;
    UITabBarItem& operator=(const UITabBarItem&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image);
    // Shown while selected; the image, tinted, when none.
    const UIImagePtr& selectedImage() const { return selectedImage_; }
    void setSelectedImage(UIImagePtr image);
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    // The text of the red badge; none hides it.
    const std::optional<std::string>& badgeValue() const { return badge_; }
    void setBadgeValue(std::optional<std::string> value);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void changed() const {
        if (changed_) changed_();
    }
    std::string title_;
    UIImagePtr image_, selectedImage_;
    long tag_ = 0;
    std::optional<std::string> badge_;
    bool enabled_ = true;
    std::function<void()> changed_;
};
using UITabBarItemPtr = std::shared_ptr<UITabBarItem>;

}  // namespace ui
