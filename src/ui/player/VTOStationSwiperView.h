#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Value.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIView.h"
#include "ui/player/VTOStationSwiperBoxView.h"

namespace vantuo {

class VTOStationSwiperDelegate {
public:
    virtual ~VTOStationSwiperDelegate() = default;
    // Asked before every slide.
    virtual bool allowSwipe() = 0;
    virtual void startedSwipeFrom(VTOStationSwiperBoxView& /*from*/, VTOStationSwiperBoxView& /*to*/) {}
    virtual void finishedSwipeFrom(VTOStationSwiperBoxView& /*from*/, VTOStationSwiperBoxView& /*to*/) {}
};

// A row of five station boxes with the current station in the middle; a
// left or right swipe slides the row by one box through the station's list,
// wrapping at both ends. No screen shows it; it is a ready player piece.
class VTOStationSwiperView : public ui::UIView {
public:
    static constexpr int kBoxes = 5;
    static constexpr int kMiddle = 2;

    // A station object, or null for an empty one.
    explicit VTOStationSwiperView(ns::Value station);
    static std::shared_ptr<VTOStationSwiperView> initWithStation(ns::Value station);
    std::string className() const override { return "VTOStationSwiperView"; }

    const ns::Value& currentStation() const { return currentStation_; }
    void setCurrentStation(ns::Value station);
    const ns::Array& stationSource() const { return stationSource_; }
    std::size_t stationIdx() const { return stationIdx_; }
    const ns::Array& stationHistory() const { return stationHistory_; }
    // Stored without repeats (first kept), in reverse order.
    void setStationHistory(const ns::Array& history);
    double swipeDuration() const { return swipeDuration_; }
    void setSwipeDuration(double seconds) { swipeDuration_ = seconds; }
    bool isSwiping() const { return swiping_; }
    ui::UIView& contentView() const { return *contentView_; }
    std::shared_ptr<VTOStationSwiperDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTOStationSwiperDelegate> delegate) { delegate_ = std::move(delegate); }
    VTOStationSwiperBoxView& currentSwipeBox() const { return *boxes_[kMiddle]; }
    VTOStationSwiperBoxView& box(int i) const { return *boxes_.at(i); }

    void handleSwipe(ui::UIGestureRecognizer& gesture);
    void updateBoxes();
    std::size_t offsetStationIndexBy(long offset) const;
    void updateStationSource() {}

    ui::CGSize intrinsicContentSize() const override;
    void layoutSubviews() override;

    // The list a station was picked from (its data source's stations), or
    // an array of the station alone.
    static ns::Array listOfStation(const ns::Value& station);

private:
    ns::Value currentStation_;
    ns::Array stationSource_;
    std::size_t stationIdx_ = 0;
    ns::Array stationHistory_;
    double swipeDuration_ = 0.4;
    bool swiping_ = false;
    std::shared_ptr<ui::UIView> contentView_;
    std::array<std::shared_ptr<VTOStationSwiperBoxView>, kBoxes> boxes_;
    std::weak_ptr<VTOStationSwiperDelegate> delegate_;
    std::shared_ptr<ui::UISwipeGestureRecognizer> leftSwipe_, rightSwipe_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantuo
