#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/VTOSongInfo.h"
#include "rx/Signal.h"
#include "ui/controls/UIButton.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace vantuo {

// One song in a list: the title on the upper line, the artist on the lower
// one with an optional "playing" icon in front, and a buy button that leads
// to the song in the music store (hidden when the song gives no store
// search text). Main thread only.
class VTOSongView : public ui::UIView {
public:
    static constexpr double kHeight = 48;
    static constexpr double kPlayingIconWidth = 14;
    static constexpr double kBuyButtonWidth = 70;

    static std::shared_ptr<VTOSongView> view();
    static bool requiresConstraintBasedLayout() { return true; }

    VTOSongView();
    std::string className() const override { return "VTOSongView"; }

    const std::optional<VTOSongInfo>& songInfo() const { return songInfo_; }
    void setSongInfo(std::optional<VTOSongInfo> song);
    bool showPlayingIcon() const { return showPlayingIcon_; }
    void setShowPlayingIcon(bool show);

    // YES for each tap of the buy button. Every subscription pushes its own
    // "buySong" click per tap.
    const rx::Signal<bool>& shoppingSignal() const { return shoppingSignal_; }

    ui::UILabel& songLabel() const { return *songLabel_; }
    ui::UILabel& artistLabel() const { return *artistLabel_; }
    ui::UIImageView& playingIcon() const { return *playingIcon_; }
    ui::UIButton& buyButton() const { return *buyButton_; }

    // No intrinsic width; 48 high.
    ui::CGSize intrinsicContentSize() const override { return {ui::UIViewNoIntrinsicMetric, kHeight}; }

private:
    std::optional<VTOSongInfo> songInfo_;
    bool showPlayingIcon_ = true;
    std::shared_ptr<ui::UIImageView> playingIcon_;
    std::shared_ptr<ui::UILabel> songLabel_;
    std::shared_ptr<ui::UILabel> artistLabel_;
    std::shared_ptr<ui::UIButton> buyButton_;
    ui::NSLayoutConstraintPtr iconWidth_;
    rx::Signal<bool> shoppingSignal_;
};

}  // namespace vantuo
