#pragma once

#include <memory>
#include <string>

#include "rx/Signal.h"
#include "rx/Subject.h"
#include "ui/controls/UIControl.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"

namespace vantuo {

// One half of the timer controls: an icon at the left and two lines of
// text after it, on black; dimmed (alpha 0.5) while not active.
class VTOUserButton : public ui::UIControl {
public:
    static std::shared_ptr<VTOUserButton> button();
    VTOUserButton();
    std::string className() const override { return "VTOUserButton"; }
    void layoutSubviews() override;

    const ui::UIImagePtr& icon() const { return icon_; }
    void setIcon(ui::UIImagePtr icon);
    const std::string& topText() const { return topText_; }
    void setTopText(std::string text);
    const std::string& bottomText() const { return bottomText_; }
    void setBottomText(std::string text);
    bool active() const { return active_; }
    void setActive(bool active);

    ui::UIImageView* imageView() const { return imageView_.lock().get(); }
    ui::UILabel* topLabel() const { return topLabel_.lock().get(); }
    ui::UILabel* bottomLabel() const { return bottomLabel_.lock().get(); }

private:
    ui::UIImagePtr icon_;
    std::string topText_;
    std::string bottomText_;
    bool active_ = false;
    std::weak_ptr<ui::UIImageView> imageView_;
    std::weak_ptr<ui::UILabel> topLabel_;
    std::weak_ptr<ui::UILabel> bottomLabel_;
};

// The bar of the two timers in the settings header: the sleep timer at the
// left, the alarm at the right, a one-point divider between them. The
// owner sets the texts and flags and follows the two tap signals; the view
// decides nothing. 44 points high (50 on the pad), as wide as it is made.
class VTOTimerControlsView : public ui::UIView {
public:
    static std::shared_ptr<VTOTimerControlsView> controlsView();
    // Placed by constraints from outside; lays its halves out itself.
    static bool requiresConstraintBasedLayout() { return true; }
    VTOTimerControlsView();
    std::string className() const override { return "VTOTimerControlsView"; }

    ui::CGSize intrinsicContentSize() const override;
    void layoutSubviews() override;

    // One value per tap (touch up inside) of each half.
    rx::Signal<rx::Unit> timerTapSignal() const { return timerTapSignal_; }
    rx::Signal<rx::Unit> alarmTapSignal() const { return alarmTapSignal_; }

    const std::string& timerTopText() const { return timerButton().topText(); }
    void setTimerTopText(std::string text) { timerButton().setTopText(std::move(text)); }
    const std::string& timerBottomText() const { return timerButton().bottomText(); }
    void setTimerBottomText(std::string text) { timerButton().setBottomText(std::move(text)); }
    bool timerActive() const { return timerButton().active(); }
    void setTimerActive(bool active) { timerButton().setActive(active); }
    const std::string& alarmTopText() const { return alarmButton().topText(); }
    void setAlarmTopText(std::string text) { alarmButton().setTopText(std::move(text)); }
    const std::string& alarmBottomText() const { return alarmButton().bottomText(); }
    void setAlarmBottomText(std::string text) { alarmButton().setBottomText(std::move(text)); }
    bool alarmActive() const { return alarmButton().active(); }
    void setAlarmActive(bool active) { alarmButton().setActive(active); }

    // The halves (kept by the view's hierarchy).
    VTOUserButton& timerButton() const;
    VTOUserButton& alarmButton() const;

private:
    std::weak_ptr<VTOUserButton> timerButton_;
    std::weak_ptr<VTOUserButton> alarmButton_;
    rx::Subject<rx::Unit> timerTapSignal_;
    rx::Subject<rx::Unit> alarmTapSignal_;
};

}  // namespace vantuo
