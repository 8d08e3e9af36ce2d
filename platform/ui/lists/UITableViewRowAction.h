#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/core/UIColor.h"
#include "ui/lists/NSIndexPath.h"

namespace ui {

enum class UITableViewRowActionStyle { Default, Destructive = Default, Normal };

// The older form of a swipe button (the delegate's editActionsForRow):
// title, background colour (a pattern image colour tiles its image) and a
// handler that gets the row's index path.
class UITableViewRowAction {
public:
    using Handler = std::function<void(UITableViewRowAction&, NSIndexPath)>;
    static std::shared_ptr<UITableViewRowAction> rowActionWithStyle(UITableViewRowActionStyle style, std::string title,
                                                                    Handler handler);
    UITableViewRowActionStyle style() const { return style_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    UIColorPtr backgroundColor() const;
    void setBackgroundColor(UIColorPtr c) { backgroundColor_ = std::move(c); }
    const Handler& handler() const { return handler_; }

private:
    UITableViewRowActionStyle style_ = UITableViewRowActionStyle::Default;
    std::string title_;
    UIColorPtr backgroundColor_;
    Handler handler_;
};

using UITableViewRowActionPtr = std::shared_ptr<UITableViewRowAction>;

}  // namespace ui
