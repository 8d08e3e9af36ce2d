#pragma once

#include <memory>

#include "foundation/Value.h"
#include "rx/Disposable.h"
#include "rx/Signal.h"
#include "rx/Subject.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"
#include "playback/VTOStreamerSession.h"
#include "ui/kit/VTOPlayButton.h"
#include "ui/player/VTOUtilityButton.h"

namespace vantuo {

// The row of five controls along the bottom of a station page's header:
// favourite, sleep timer, play (in the middle), alarm and share, spread
// evenly between 15-point margins. Play and favourite act by themselves;
// the other three only report their taps.
//
// The play button follows a radio of the row's station (by uid), so on a
// podcast page it shows the state of the episode being played. Its states:
// 0 stopped, 1 connecting, 2 buffering, 3 playing, 4 error; a tap in 0 or 4
// plays, in 1 to 3 pauses.
class VTOStationControlsView : public ui::UIView {
public:
    static constexpr double kHeight = 48;
    static constexpr double kMargin = 15;
    static constexpr double kPlayButtonSize = 44;

    static std::shared_ptr<VTOStationControlsView> controlsView();
    VTOStationControlsView();
    ~VTOStationControlsView() override;
    std::string className() const override { return "VTOStationControlsView"; }
    ui::CGSize intrinsicContentSize() const override;

    const ns::Value& station() const { return station_; }
    void setStation(ns::Value station);

    // One value per tap; they never complete while the row lives.
    rx::Signal<std::shared_ptr<ui::UIButton>> timerSignal() const { return timerTaps_; }
    rx::Signal<std::shared_ptr<ui::UIButton>> alarmSignal() const { return alarmTaps_; }
    rx::Signal<std::shared_ptr<ui::UIButton>> shareSignal() const { return shareTaps_; }

    VTOPlayButton& playButton() const { return *playButton_; }
    VTOUtilityButton& addRemoveButton() const { return *addRemoveButton_; }
    ui::UIButton& timerButton() const { return *timerButton_; }
    ui::UIButton& alarmButton() const { return *alarmButton_; }
    ui::UIButton& shareButton() const { return *shareButton_; }

private:
    void followRadio(const VTOStreamerSession::RadioPtr& radio);
    std::shared_ptr<ui::UIButton> makeButton(const char* image, const char* highlighted, const char* title,
                                             rx::Subject<std::shared_ptr<ui::UIButton>>& taps);

    ns::Value station_;
    std::shared_ptr<VTOPlayButton> playButton_;
    std::shared_ptr<VTOUtilityButton> addRemoveButton_;
    std::shared_ptr<ui::UIButton> timerButton_;
    std::shared_ptr<ui::UIButton> alarmButton_;
    std::shared_ptr<ui::UIButton> shareButton_;
    rx::Subject<std::shared_ptr<ui::UIButton>> timerTaps_;
    rx::Subject<std::shared_ptr<ui::UIButton>> alarmTaps_;
    rx::Subject<std::shared_ptr<ui::UIButton>> shareTaps_;
    rx::ScopedDisposable radioChanges_;
};

}  // namespace vantuo
