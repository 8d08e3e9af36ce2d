#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIView.h"

namespace ui {

enum class UIContextualActionStyle { Normal, Destructive };

// One button revealed by swiping a row. The handler gets a completion to
// call with whether the action was performed; the row closes either way.
class UIContextualAction {
public:
    using Handler = std::function<void(UIContextualAction&, UIView& sourceView, std::function<void(bool)> completion)>;

    static std::shared_ptr<UIContextualAction> contextualActionWithStyle(UIContextualActionStyle style, std::string title,
                                                                          Handler handler);
    UIContextualActionStyle style() const { return style_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    // Red for destructive actions, grey otherwise, unless set; a colour made
    // from a pattern image tiles that image.
    UIColorPtr backgroundColor() const;
    void setBackgroundColor(UIColorPtr c) { backgroundColor_ = std::move(c); }
    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }
    const Handler& handler() const { return handler_; }

private:
    UIContextualActionStyle style_ = UIContextualActionStyle::Normal;
    std::string title_;
    UIColorPtr backgroundColor_;
    UIImagePtr image_;
    Handler handler_;
};

using UIContextualActionPtr = std::shared_ptr<UIContextualAction>;

// The actions of one swipe direction, first action nearest the edge.
class UISwipeActionsConfiguration {
public:
    static std::shared_ptr<UISwipeActionsConfiguration> configurationWithActions(std::vector<UIContextualActionPtr> actions);
    const std::vector<UIContextualActionPtr>& actions() const { return actions_; }
    bool performsFirstActionWithFullSwipe() const { return fullSwipe_; }
    void setPerformsFirstActionWithFullSwipe(bool f) { fullSwipe_ = f; }

private:
    std::vector<UIContextualActionPtr> actions_;
    bool fullSwipe_ = true;
};

using UISwipeActionsConfigurationPtr = std::shared_ptr<UISwipeActionsConfiguration>;

}  // namespace ui
