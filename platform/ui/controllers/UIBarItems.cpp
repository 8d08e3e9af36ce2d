/*
 * Setters of the navigation and tab bar items. Each stores the new value first and then calls the
 * item's single change handler, so the listening bar reads the updated state when it rebuilds.
 */
#include "ui/controllers/UIBarItems.h"

namespace ui {

void UINavigationItem::setTitle(std::string title) {
    // Only this setter and setHidesBackButton skip the notification when the value is unchanged;
    // the other setters always notify.
    if (title == title_) return;
    title_ = std::move(title);
    changed();
}

void UINavigationItem::setTitleView(UIViewPtr view) {
    titleView_ = std::move(view);
    changed();
}

void UINavigationItem::setLeftBarButtonItem(UIBarButtonItemPtr item, bool animated) {
    // A null item clears the side: it becomes an empty list rather than a list holding null, so
    // leftBarButtonItem() reads null again.
    setLeftBarButtonItems(item ? std::vector{std::move(item)} : std::vector<UIBarButtonItemPtr>{}, animated);
}

// The new list replaces the old one whole, and the listener is told once however many items
// change.
void UINavigationItem::setLeftBarButtonItems(std::vector<UIBarButtonItemPtr> items, bool) {
    left_ = std::move(items);
    changed();
}

void UINavigationItem::setRightBarButtonItem(UIBarButtonItemPtr item, bool animated) {
    // Mirrors the left side: a null item leaves the right list empty.
    setRightBarButtonItems(item ? std::vector{std::move(item)} : std::vector<UIBarButtonItemPtr>{}, animated);
}

void UINavigationItem::setRightBarButtonItems(std::vector<UIBarButtonItemPtr> items, bool) {
    right_ = std::move(items);
    changed();
}

void UINavigationItem::setBackBarButtonItem(UIBarButtonItemPtr item) {
    back_ = std::move(item);
    changed();
}

void UINavigationItem::setHidesBackButton(bool hides, bool) {
    if (hides == hidesBack_) return;
    hidesBack_ = hides;
    changed();
}

void UINavigationItem::setLeftItemsSupplementBackButton(bool s) {
    supplementBack_ = s;
    changed();
}

void UITabBarItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void UITabBarItem::setImage(UIImagePtr image) {
    image_ = std::move(image);
    changed();
}

void UITabBarItem::setSelectedImage(UIImagePtr image) {
    selectedImage_ = std::move(image);
    changed();
}

void UITabBarItem::setBadgeValue(std::optional<std::string> value) {
    badge_ = std::move(value);
    changed();
}

void UITabBarItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    changed();
}

}  // namespace ui
