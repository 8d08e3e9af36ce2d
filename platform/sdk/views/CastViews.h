#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "sdk/Cast.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"

namespace ui {
class SheetTransition;
class UIActivityIndicatorView;
class UILabel;
class UIImageView;
class UIScrollView;
}  // namespace ui

// What the listener sees of casting: the cast button, the device chooser
// it opens while no receiver is connected, and the expanded controls it
// opens while one is.
namespace sdk {

// How the icon looks for a cast state.
enum class CastIconStyle { Outline, Connecting, Connected };

// The look of the cast dialogs, which the application sets once at launch
// (CastUIStyle::sharedInstance().castViews().deviceControl()): the device
// control's background, its buttons' text colour and font and its icons'
// tint. What is not set keeps the dialogs' own neutral look; a dialog reads
// the style when it is made. Main thread.
class CastDeviceControlStyle {
public:
    void setBackgroundColor(ui::UIColorPtr colour) { background_ = std::move(colour); }
    void setButtonTextColor(ui::UIColorPtr colour) { buttonText_ = std::move(colour); }
    void setButtonTextFont(ui::UIFontPtr font) { buttonFont_ = std::move(font); }
    void setIconTintColor(ui::UIColorPtr colour) { iconTint_ = std::move(colour); }
    const ui::UIColorPtr& backgroundColor() const { return background_; }
    const ui::UIColorPtr& buttonTextColor() const { return buttonText_; }
    const ui::UIFontPtr& buttonTextFont() const { return buttonFont_; }
    const ui::UIColorPtr& iconTintColor() const { return iconTint_; }

private:
    ui::UIColorPtr background_, buttonText_, iconTint_;
    ui::UIFontPtr buttonFont_;
};

class CastViewsStyle {
public:
    CastDeviceControlStyle& deviceControl() { return deviceControl_; }

private:
    CastDeviceControlStyle deviceControl_;
};

class CastUIStyle {
public:
    static CastUIStyle& sharedInstance();
    CastViewsStyle& castViews() { return castViews_; }
    // Tests: back to the neutral look.
    static void resetForTesting();

private:
    CastViewsStyle castViews_;
};

// The cast button. It draws the cast icon in its tint colour: an outline
// while not connected (with or without receivers around), the waves
// lighting up one after another while connecting, and a filled screen while
// connected. A tap opens the device chooser, or, while connected, the
// expanded controls, over whatever the key window shows; targets added by
// the application run as well. The connecting animation runs only while the
// button is in a window.
class CastButton : public ui::UIButton {
public:
    static constexpr double kSide = 24;
    // One wave more every so often while connecting.
    static constexpr double kConnectingStep = 0.35;

    CastButton();
    explicit CastButton(const ui::CGRect& frame);
    ~CastButton() override;
    std::string className() const override { return "CastButton"; }

    CastIconStyle iconStyle() const { return style_; }
    // Waves lit while connecting (1 to 3).
    int connectingPhase() const { return phase_; }

    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const ui::CGRect& rect) override;
    void didMoveToWindow() override;
    void setHighlighted(bool highlighted) override;
    ui::CGSize intrinsicContentSize() const override { return {kSide, kSide}; }
    std::string accessibilityValue() const override;

    // Opens the chooser or the expanded controls, as a tap does.
    void openCastDialog();

private:
    void setup();
    void stateChanged();
    void scheduleStep();

    CastIconStyle style_ = CastIconStyle::Outline;
    int phase_ = 1;
    ns::RunLoop::TimerId stepTimer_ = 0;
    ns::NotificationCenter::Token stateToken_;
};

// Draws the cast icon into the square `box` (24 units scaled to its side).
void drawCastIcon(cairo_t* cr, const ui::CGRect& box, const ui::UIColorPtr& colour, CastIconStyle style, int phase);

// The common frame of the two dialogs: a dimmed screen with a rounded panel
// along the bottom and a panel of its own below it for the closing button
// (on the pad both stand in the middle); it slides up (fades on the pad). A
// tap beside the panels closes it.
class CastDialog : public ui::UIViewController {
public:
    static constexpr double kMargin = 8;
    static constexpr double kPadWidth = 420;
    static constexpr double kCloseHeight = 57;
    static constexpr double kRadius = 13;

    ~CastDialog() override;
    // The panel with the content, in the dialog's view space.
    ui::CGRect panelFrame() const;
    bool isCentered() const;
    // The closing button's title ("Cancel", "Close").
    std::string closeTitle() const { return closeTitle_; }
    // Closes as the closing button does.
    virtual void close();
    // Escape closes it, as its closing button does; other keys are not its.
    bool handleKeyOnTop(ui::UIKey key) override;

protected:
    explicit CastDialog(std::string closeTitle);
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    // The content's height at a width, no more than maxHeight where it can
    // (what the screen leaves beside the closing button), and its layout in
    // the panel.
    virtual double layoutContent(double width, double maxHeight) = 0;
    ui::UIView& panel() const { return *panel_; }

private:
    std::shared_ptr<ui::SheetTransition> transition_;
    std::string closeTitle_;
    ui::UIViewPtr slider_, panel_, closePanel_;
    std::shared_ptr<ui::UIControl> outside_;
    bool closing_ = false;
};

// One receiver in the chooser: the cast icon, its name, a detail line (its
// model, or the address for one the settings name) and a spinner while
// connecting to it. Found by the receiver's name.
class CastDeviceRow : public ui::UIControl {
public:
    static constexpr double kHeight = 56;

    explicit CastDeviceRow(CastDevice device);
    std::string className() const override { return "CastDeviceRow"; }
    const CastDevice& device() const { return device_; }
    void setConnecting(bool connecting);
    bool isConnecting() const { return connecting_; }
    void layoutSubviews() override;
    void setHighlighted(bool highlighted) override;

private:
    CastDevice device_;
    bool connecting_ = false;
    std::shared_ptr<ui::UIImageView> icon_;
    std::shared_ptr<ui::UILabel> name_, detail_;
    std::shared_ptr<ui::UIActivityIndicatorView> spinner_;
};

// The device chooser: "Cast to" over the receivers found, or "No devices
// found" with a hint; choosing one starts a session with it and the chooser
// closes once it connected. A failure stays on the chooser as a message.
// "Cancel" closes it and gives up a connection still being made. The rows
// scroll when there are more than the screen holds; the title, the message
// and "Cancel" stay in view.
class CastDeviceChooser : public CastDialog,
                          public CastDiscoveryManagerListener,
                          public CastSessionManagerListener {
public:
    static constexpr const char* kTitle = "Cast to";
    static constexpr const char* kNoDevices = "No devices found";
    static constexpr const char* kNoDevicesHint =
        "Make sure the receiver is switched on and on the same network as this computer. A receiver that is not "
        "found can be named in VANTUO_CAST_RECEIVERS as name=host:port.";

    static std::shared_ptr<CastDeviceChooser> make();
    std::string className() const { return "CastDeviceChooser"; }

    std::vector<std::shared_ptr<CastDeviceRow>> rows() const { return rows_; }
    // The rows' scroll view.
    ui::UIScrollView* list() const { return list_.get(); }
    // The failure shown, if any.
    std::string message() const;
    void choose(const CastDevice& device);
    void close() override;

    // CastDiscoveryManagerListener
    void didUpdateDeviceList() override;
    // CastSessionManagerListener
    void sessionManagerWillStartCastSession(CastSessionManager&, const CastSessionPtr&) override;
    void sessionManagerDidStartCastSession(CastSessionManager&, const CastSessionPtr&) override;
    void sessionManagerDidFailToStartSession(CastSessionManager&, const CastSessionPtr&, const ns::Error&) override;

protected:
    CastDeviceChooser();
    void viewDidLoad() override;
    double layoutContent(double width, double maxHeight) override;

private:
    void rebuildRows();
    void markConnecting();
    // Lays the rows (or the empty text) out in the list; their height.
    double layoutList(double width);

    std::shared_ptr<ui::UILabel> title_, empty_, hint_, message_;
    std::shared_ptr<ui::UIScrollView> list_;
    std::vector<std::shared_ptr<CastDeviceRow>> rows_;
    std::vector<ui::UIViewPtr> separators_;
};

// The expanded controls of a connected session: the receiver's name, what it
// plays (the title it was given and whether it plays), play/pause and "Stop
// casting"; "Close" puts them away. They close by themselves when the
// session ends as asked; when it breaks off they stay and say why.
class CastExpandedControls : public CastDialog,
                             public CastSessionManagerListener,
                             public RemoteMediaClientListener {
public:
    static constexpr const char* kStopCasting = "Stop casting";

    static std::shared_ptr<CastExpandedControls> make();
    std::string className() const { return "CastExpandedControls"; }

    // The texts shown: the receiver, the title and the player's state.
    std::string receiverText() const;
    std::string titleText() const;
    std::string stateText() const;
    // Why the session ended, once it broke off.
    std::string failureText() const;
    ui::UIButton* playPauseButton() const { return playPause_.get(); }
    ui::UIButton* stopButton() const { return stop_.get(); }

    // CastSessionManagerListener
    void sessionManagerDidEndSession(CastSessionManager&, const CastSessionPtr&, const std::optional<ns::Error>&) override;
    // RemoteMediaClientListener
    void remoteMediaClientDidUpdateMediaStatus(RemoteMediaClient&, const std::optional<CastMediaStatus>&) override;

protected:
    CastExpandedControls();
    void viewDidLoad() override;
    double layoutContent(double width, double maxHeight) override;

private:
    void refresh();
    void togglePlayback();

    std::shared_ptr<ui::UILabel> caption_, receiver_, title_, state_, failure_;
    std::shared_ptr<ui::UIImageView> icon_;
    std::shared_ptr<ui::UIButton> playPause_, stop_;
};

// Opens the chooser or the expanded controls over the key window's top-most
// controller; false when no window shows a controller.
bool presentCastDialog();

}  // namespace sdk
