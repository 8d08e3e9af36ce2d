/*
 * Builds the swipe-button objects for table rows: the older row action, the contextual action, and
 * the configuration that groups contextual actions. Each is filled in by a static factory that
 * returns a new shared object. Both action kinds fall back to a colour chosen by their style when
 * none has been set.
 */
#include "ui/lists/UITableViewRowAction.h"

#include "ui/lists/UISwipeActionsConfiguration.h"

namespace ui {

namespace {
UIColorPtr destructiveRed() { return UIColor::colorWithRGBA(1.0, 0.23, 0.19, 1); }
UIColorPtr normalGrey() { return UIColor::colorWithRGBA(0.78, 0.78, 0.8, 1); }
}  // namespace

// Title and handler are moved into the new action, and nothing checks them, so an empty title or
// an empty handler is stored as given.
std::shared_ptr<UITableViewRowAction> UITableViewRowAction::rowActionWithStyle(UITableViewRowActionStyle style,
                                                                               std::string title, Handler handler) {
    auto a = std::make_shared<UITableViewRowAction>();
    a->style_ = style;
    a->title_ = std::move(title);
    a->handler_ = std::move(handler);
    return a;
}

// A colour that was set always wins. Otherwise only Normal gets grey, and any other style gets
// red; because Destructive equals Default in the enum, a default action is red too.
UIColorPtr UITableViewRowAction::backgroundColor() const {
    if (backgroundColor_) return backgroundColor_;
    return style_ == UITableViewRowActionStyle::Normal ? normalGrey() : destructiveRed();
}

std::shared_ptr<UIContextualAction> UIContextualAction::contextualActionWithStyle(UIContextualActionStyle style,
                                                                                  std::string title, Handler handler) {
    auto a = std::make_shared<UIContextualAction>();
    a->style_ = style;
    a->title_ = std::move(title);
    a->handler_ = std::move(handler);
    return a;
}

// The test is the reverse of the row action's: only Destructive falls back to red, and every other
// style gets grey.
UIColorPtr UIContextualAction::backgroundColor() const {
    if (backgroundColor_) return backgroundColor_;
    return style_ == UIContextualActionStyle::Destructive ? destructiveRed() : normalGrey();
}

// Actions are moved in and kept in the order given; an empty list is stored as it is.
std::shared_ptr<UISwipeActionsConfiguration> UISwipeActionsConfiguration::configurationWithActions(
    std::vector<UIContextualActionPtr> actions) {
    auto c = std::make_shared<UISwipeActionsConfiguration>();
    c->actions_ = std::move(actions);
    return c;
}

}  // namespace ui
