#pragma once

#include <memory>
#include <string>
#include <vector>

#include "share/ActivityViewController.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIControl.h"

namespace ui {
class SheetTransition;
class UIImageView;
class UILabel;
}  // namespace ui

namespace share {

// One activity of the sheet: a rounded icon with its name below. Found by
// the name.
class ActivityTile : public ui::UIControl {
public:
    static constexpr double kWidth = 76;
    static constexpr double kIconSize = 60;

    ActivityTile(std::string activityType, bool shareRow);
    std::string className() const override { return "ActivityTile"; }
    const std::string& activityType() const { return type_; }
    void layoutSubviews() override;
    void setHighlighted(bool highlighted) override;

    // The name the sheet shows for an activity type.
    static std::string titleForActivityType(const std::string& type);

private:
    std::string type_;
    std::shared_ptr<ui::UIImageView> icon_;
    std::shared_ptr<ui::UILabel> title_;
};

// The activity sheet on screen. On a phone: a dimmed screen with a panel
// along the bottom (the sharing activities, mail first, in one row, the
// actions such as copy in a second) and "Cancel" in a panel of its own
// below; it slides up. On the pad: a panel next to the popover's source
// rectangle (the source view must be a ui::UIView), without "Cancel": a tap
// beside it cancels. Escape closes it as Cancel (or the tap beside) does;
// other keys pass on. A tapped activity closes the sheet and is then
// performed: copy puts the items on the pasteboard, mail opens the composer
// (through the composer presenter that installShareScreens sets).
class ActivitySheet : public ui::UIViewController {
public:
    static constexpr double kMargin = 8;
    static constexpr double kPopoverWidth = 320;

    explicit ActivitySheet(std::shared_ptr<ActivityViewController> activity);
    ~ActivitySheet() override;

    const std::shared_ptr<ActivityViewController>& activity() const { return activity_; }
    bool isPopover() const;
    // The panel with the activities, in the sheet's view space.
    ui::CGRect panelFrame() const;
    bool handleKeyOnTop(ui::UIKey key) override;

protected:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    void choose(const std::string& type);

    std::shared_ptr<ActivityViewController> activity_;
    std::shared_ptr<ui::SheetTransition> transition_;
    ui::UIViewPtr slider_;  // what slides up: the panels
    ui::UIViewPtr panel_, cancelPanel_;
    std::shared_ptr<ui::UIControl> outside_;
    std::vector<std::vector<std::shared_ptr<ActivityTile>>> rows_;
    std::vector<ui::UIViewPtr> separators_;
    bool chosen_ = false;
};

// Shows the composers the sheet's mail activity makes, over whatever is on
// screen (the window application installs it at launch).
void installShareScreens();

}  // namespace share
