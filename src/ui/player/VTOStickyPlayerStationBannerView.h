#pragma once

#include <memory>
#include <string>

#include "rx/Disposable.h"
#include "rx/Signal.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIImageView.h"
#include "ui/kit/VTOStationBannerView.h"

namespace vantuo {

// The bar of the sticky mini player: always the station of the playback
// session's current radio, that radio's title, a play / pause control and
// the arrow that stands for the full-screen player. Playing: bright
// background, running equaliser and the title; stopped: paused background,
// dimmed name, no title; connecting, buffering and error keep the last of
// the two looks. Only touches on the bar itself (its labels, logo,
// equaliser and background) count as banner taps, never the play button,
// the arrow area or the not-allowed mask.
//
// A tap reaches the host two ways: tapSignal() (the sticky controller's,
// which the tab interface follows for the container tabs) and handleTap(),
// which asks the installed FullscreenPlayerPresenter (see
// VTOStationBannerView). Main thread only.
class VTOStickyPlayerStationBannerView : public VTOStationBannerView, public ui::UIGestureRecognizerDelegate {
public:
    static constexpr double kPhoneHeight = 55;
    static constexpr double kPadHeight = 66;
    static constexpr int kEqualizerFrames = 21;
    static constexpr double kEqualizerDuration = 1.0;
    static constexpr double kStoppedNameAlpha = 0.6;

    VTOStickyPlayerStationBannerView();
    ~VTOStickyPlayerStationBannerView() override;
    std::string className() const override { return "VTOStickyPlayerStationBannerView"; }

    // 55 on a phone, 66 on any other idiom.
    static double barHeight();
    ui::CGSize intrinsicContentSize() const override;

    static VTOPlayButtonIcons stickyIcons();
    std::optional<std::string> playButtonIcon() const override { return stickyIcons().play; }
    std::optional<std::string> blacklistedButtonIcon() const override { return stickyIcons().blackListed; }
    std::optional<std::string> playButtonPressedIcon() const override { return stickyIcons().playPressed; }
    std::optional<std::string> loadingIcon() const override { return stickyIcons().loading; }
    std::optional<std::string> pauseButtonIcon() const override { return stickyIcons().pause; }
    std::optional<std::string> pauseButtonPressedIcon() const override { return stickyIcons().pausePressed; }
    std::optional<std::string> errorIcon() const override { return stickyIcons().error; }
    bool isStickyPlayerBanner() const override { return true; }

    ui::UIImageView& background() const { return *background_; }
    ui::UIView& fspButtonView() const { return *fspButtonView_; }
    ui::UIImageView& fspImage() const { return *fspImage_; }
    // Never given a signal: always empty (a subscription receives nothing).
    rx::Signal<ns::Value> stationShareSignal() const { return {}; }

    // The tap recognizer takes a touch only when it lands on the bar itself.
    bool shouldReceiveTouch(ui::UIGestureRecognizer& recognizer, ui::UITouch& touch) override;

    void setupSignals2();
    void makeViewConstraints();

protected:
    void restoreLabelColors() override;

private:
    void applyPlayState(int state);

    class TapDelegate : public ui::UIGestureRecognizerDelegate {
    public:
        explicit TapDelegate(VTOStickyPlayerStationBannerView& owner) : owner_(owner) {}
        bool shouldReceiveTouch(ui::UIGestureRecognizer& r, ui::UITouch& t) override {
            return owner_.shouldReceiveTouch(r, t);
        }

    private:
        VTOStickyPlayerStationBannerView& owner_;
    };
    std::shared_ptr<TapDelegate> tapDelegate_;

    std::shared_ptr<ui::UIImageView> background_;
    std::shared_ptr<ui::UIView> fspButtonView_;
    std::shared_ptr<ui::UIImageView> fspImage_;
    rx::ScopedDisposable radioSubscription_;
    rx::SerialDisposable titleSubscription_;
    ns::Observable<int>::Subscription playStateObservation_;
};

}  // namespace vantuo
