/*
 * Draws the cast button and the two modal dialogs it opens, and keeps them in step with the shared
 * cast context. The button observes state-change notifications, picks an icon style from the
 * context's cast state, and animates the waves with a self-rescheduling main-run-loop timer, but
 * only while connecting and in a window. A tap calls presentCastDialog, which shows the device
 * chooser or, when already connected, the expanded controls. Both dialogs derive from CastDialog,
 * which builds a dimmed backdrop and a slider holding a content panel above a separate close
 * panel, then positions them around the height each subclass's layoutContent returns. In
 * viewDidLoad the subclasses register as weak listeners on the discovery, session and media-client
 * managers and rebuild their labels from those callbacks. Colours and fonts come from
 * CastUIStyle's shared instance where it sets them, and from the fixed defaults here otherwise.
 */
#include "sdk/views/CastViews.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/SingletonResets.h"
#include "foundation/TerminalText.h"
#include "ui/controllers/SheetTransition.h"
#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIWindow.h"
#include "ui/core/UIScrollView.h"

namespace sdk {

namespace {

// The dialogs' own look, where the application's style sets nothing.
ui::UIColorPtr castTextColour() { return ui::UIColor::colorWithWhite(0.12, 1); }
ui::UIColorPtr castDetailColour() { return ui::UIColor::colorWithWhite(0.45, 1); }
ui::UIColorPtr castSeparatorColour() { return ui::UIColor::colorWithWhite(0.85, 1); }
ui::UIColorPtr castErrorColour() { return ui::UIColor::colorWithRGBA(0.8, 0.12, 0.1, 1); }

// The style is read on every call, so a style changed or reset later applies to any view built
// afterwards.
const CastDeviceControlStyle& castStyle() { return CastUIStyle::sharedInstance().castViews().deviceControl(); }

// A null style colour falls back to the dialog's own, e.g. no backgroundColor gives the 0.98 white
// panel.
ui::UIColorPtr styled(const ui::UIColorPtr& set, ui::UIColorPtr own) { return set ? set : std::move(own); }
ui::UIColorPtr castPanelColour() { return styled(castStyle().backgroundColor(), ui::UIColor::colorWithWhite(0.98, 1)); }
ui::UIColorPtr castClosePanelColour() { return styled(castStyle().backgroundColor(), ui::UIColor::whiteColor()); }
ui::UIColorPtr castIconColour(ui::UIColorPtr own) { return styled(castStyle().iconTintColor(), std::move(own)); }
// A button's title: the style's colour and font, else its own.
void styleCastButton(ui::UIButton& button, ui::UIColorPtr colour, ui::UIFontPtr font) {
    button.setTitleColor(styled(castStyle().buttonTextColor(), std::move(colour)), ui::UIControlStateNormal);
    // The font follows the same rule as the colour: the style's font wins whenever it is set.
    button.titleLabel().setFont(castStyle().buttonTextFont() ? castStyle().buttonTextFont() : std::move(font));
}

// Horizontal inset shared by the rows, labels, separators and buttons of both dialogs.
constexpr double kCastSidePadding = 16;

// This can return null; every caller checks it before use.
std::shared_ptr<CastContext> castContext() { return CastContext::sharedInstance(); }

std::shared_ptr<ui::UILabel> makeCastLabel(ui::UIFontPtr font, ui::UIColorPtr colour, int lines,
                                           ui::NSTextAlignment alignment = ui::NSTextAlignment::Left) {
    auto label = ui::UIView::make<ui::UILabel>();
    label->setFont(std::move(font));
    label->setTextColor(std::move(colour));
    label->setNumberOfLines(lines);
    label->setTextAlignment(alignment);
    label->setUserInteractionEnabled(false);
    return label;
}

double castLabelHeight(const ui::UILabel& label, double width) {
    // A height of 10000 stands in for an unbounded height; the result is rounded up so the last
    // line is not clipped, e.g. 37.2 becomes 38.
    return std::ceil(label.sizeThatFits({width, 10000}).height);
}

ui::UIViewPtr makeCastPanel(ui::UIColorPtr colour) {
    auto panel = ui::UIView::make<ui::UIView>();
    panel->setBackgroundColor(std::move(colour));
    panel->layer().setCornerRadius(CastDialog::kRadius);
    // Masking makes the subviews clip to the rounded corners.
    panel->layer().setMasksToBounds(true);
    return panel;
}

// The key window's top-most presented controller.
std::shared_ptr<ui::UIViewController> castTopController() {
    ui::UIWindow* window = ui::UIWindow::keyWindow();
    // Without a key window there is nowhere to present, and presentCastDialog reports failure.
    if (!window) return nullptr;
    // A root that is not a view controller casts to null, and the function then returns null.
    auto top = std::dynamic_pointer_cast<ui::UIViewController>(window->rootViewController());
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

}  // namespace

// --- the style -----------------------------------------------------------------

namespace {
// Tests drop the shared state between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kCastUIStyleResetRegistered =
    ns::SingletonResets::add("sdk::CastUIStyle", [] { CastUIStyle::resetForTesting(); });
}  // namespace

CastUIStyle& CastUIStyle::sharedInstance() {
    // A function-local static is created on first use; resetting assigns over this same object, so
    // references already handed out stay valid.
    static CastUIStyle style;
    return style;
}

// Assigning a default-constructed style clears every setting while keeping the instance's address.
void CastUIStyle::resetForTesting() { sharedInstance() = CastUIStyle(); }

// --- the icon ------------------------------------------------------------------

void drawCastIcon(cairo_t* cr, const ui::CGRect& box, const ui::UIColorPtr& colour, CastIconStyle style, int phase) {
    // The icon is laid out on a 24-unit grid, scaled to the box's smaller side and centred. For
    // example, a 48×36 box gives side 36, scale 1.5, and a grid origin 6 points in from the left
    // edge.
    const double side = std::min(box.width(), box.height());
    // Save and restore keep the transform, line width and source from leaking into the caller's
    // drawing.
    cairo_save(cr);
    cairo_translate(cr, box.midX() - side / 2, box.midY() - side / 2);
    cairo_scale(cr, side / 24, side / 24);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // The screen, open at the bottom left where the waves are.
    cairo_move_to(cr, 2, 7);
    cairo_line_to(cr, 2, 5);
    cairo_arc(cr, 3, 5, 1, M_PI, 1.5 * M_PI);
    cairo_line_to(cr, 21, 4);
    cairo_arc(cr, 21, 5, 1, 1.5 * M_PI, 2 * M_PI);
    cairo_line_to(cr, 22, 19);
    cairo_arc(cr, 21, 19, 1, 0, 0.5 * M_PI);
    cairo_line_to(cr, 14, 20);
    colour->setSource(cr);
    cairo_stroke(cr);
    if (style == CastIconStyle::Connected) {
        // The lit screen, its corner cut round clear of the waves.
        const double r = std::hypot(3.0, 11.37);
        cairo_move_to(cr, 19, 7);
        cairo_line_to(cr, 5, 7);
        cairo_line_to(cr, 5, 8.63);
        cairo_arc(cr, 2, 20, r, std::atan2(-11.37, 3.0), std::atan2(-3.0, 11.37));
        cairo_line_to(cr, 19, 17);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    // The dot and two waves; while connecting only the first `phase` are lit.
    for (int wave = 0; wave < 3; ++wave) {
        // While connecting, only items below phase are lit. Phase runs from 1 to 3, so the dot is
        // always lit: phase 2 lights the dot and the first wave, phase 3 lights all three. Unlit
        // items are drawn with the factor 0.3, and every item is lit in the other styles.
        const bool lit = style != CastIconStyle::Connecting || wave < phase;
        colour->setSource(cr, lit ? 1.0 : 0.3);
        if (wave == 0) {
            // Moving to the centre first and closing the path turns the quarter arc into a filled
            // quarter disc of radius 2.5.
            cairo_move_to(cr, 2, 20);
            cairo_arc(cr, 2, 20, 2.5, 1.5 * M_PI, 2 * M_PI);
            cairo_close_path(cr);
            cairo_fill(cr);
        } else {
            const double r = wave == 1 ? 5 : 9;
            // Starting a new sub-path stops cairo from drawing a line from the previous point to
            // the start of the arc.
            cairo_new_sub_path(cr);
            cairo_arc(cr, 2, 20, r, 1.5 * M_PI, 2 * M_PI);
            cairo_stroke(cr);
        }
    }
    cairo_restore(cr);
}

// --- the button ----------------------------------------------------------------

CastButton::CastButton() : ui::UIButton(ui::CGRect{0, 0, kSide, kSide}) { setup(); }

CastButton::CastButton(const ui::CGRect& frame) : ui::UIButton(frame) { setup(); }

// The observer callback captures a raw this, so it must be removed here; cancelling the timer
// stops a step pending for this button.
CastButton::~CastButton() {
    if (stepTimer_) ns::RunLoop::main().cancelTimer(stepTimer_);
    stateToken_.remove();
}

void CastButton::setup() {
    setAccessibilityLabel("Cast");
    // The button's own behaviour comes before the targets the application
    // adds.
    addTarget(this, [this](ui::UIControl&, ui::UIEvent*) { openCastDialog(); }, ui::UIControlEventTouchUpInside);
    // Posted on the main thread by the context; the button lives there too.
    stateToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        kCastStateDidChangeNotification, nullptr, nullptr, [this](const ns::Notification&) { stateChanged(); });
    // Syncing once at setup gives the icon the current state before any notification arrives.
    stateChanged();
}

void CastButton::stateChanged() {
    auto context = castContext();
    // A missing context is treated as having no devices, which shows the outline icon.
    const int state = context ? context->castState() : int(CastStateNoDevicesAvailable);
    const CastIconStyle style = state == CastStateConnected    ? CastIconStyle::Connected
                                : state == CastStateConnecting ? CastIconStyle::Connecting
                                                               : CastIconStyle::Outline;
    // The phase restarts at 1 only when the style actually changes, so repeated connecting
    // notifications do not reset the animation.
    if (style != style_) {
        style_ = style;
        phase_ = 1;
        setNeedsDisplay();
    }
    // This runs on every notification, so a style change starts or stops the timer as needed.
    scheduleStep();
}

void CastButton::scheduleStep() {
    // didMoveToWindow calls this again, so leaving the window stops the animation and returning
    // resumes it.
    const bool animate = style_ == CastIconStyle::Connecting && window() != nullptr;
    if (!animate) {
        if (stepTimer_) ns::RunLoop::main().cancelTimer(stepTimer_);
        stepTimer_ = 0;
        return;
    }
    // At most one timer is pending; a pending step is left to fire and reschedule itself.
    if (stepTimer_) return;
    // A weak pointer lets a pending step fire harmlessly after the button has been destroyed.
    std::weak_ptr<ui::UIView> weak = weak_from_this();
    stepTimer_ = ns::RunLoop::main().scheduleTimer(ns::Clock::current().monotonic() + kConnectingStep, 0, [weak] {
        auto self = std::static_pointer_cast<CastButton>(weak.lock());
        if (!self) return;
        // The id is cleared before scheduleStep runs, otherwise the early return above would stop
        // the next step from being scheduled.
        self->stepTimer_ = 0;
        // The phase cycles 1, 2, 3, 1, and so on.
        self->phase_ = self->phase_ % 3 + 1;
        self->setNeedsDisplay();
        self->scheduleStep();
    });
}

void CastButton::didMoveToWindow() {
    ui::UIButton::didMoveToWindow();
    scheduleStep();
}

void CastButton::setHighlighted(bool highlighted) {
    ui::UIButton::setHighlighted(highlighted);
    // drawRect dims the icon while highlighted, so any change in highlight needs a redraw.
    setNeedsDisplay();
}

void CastButton::drawRect(cairo_t* cr, const ui::CGRect&) {
    auto colour = tintColor();
    if (!colour) colour = ui::UIColor::whiteColor();
    // Highlighting halves the tint's alpha, e.g. 0.8 becomes 0.4.
    if (isHighlighted()) colour = colour->colorWithAlphaComponent(colour->alpha() * 0.5);
    const ui::CGRect b = bounds();
    // The icon never exceeds kSide and stays centred in bounds larger than that.
    const double side = std::min({b.width(), b.height(), kSide});
    drawCastIcon(cr, {b.midX() - side / 2, b.midY() - side / 2, side, side}, colour, style_, phase_);
}

std::string CastButton::accessibilityValue() const {
    auto context = castContext();
    const int state = context ? context->castState() : int(CastStateNoDevicesAvailable);
    switch (state) {
    case CastStateConnected: {
        // The context is non-null here, because a null context maps to NoDevicesAvailable and not
        // to Connected.
        auto session = context->sessionManager().currentSession();
        return session ? "Connected to " + session->deviceName() : "Connected";
    }
    case CastStateConnecting: return "Connecting";
    case CastStateNotConnected: return "Not connected";
    // This covers NoDevicesAvailable and any unlisted state value.
    default: return "No devices";
    }
}

void CastButton::openCastDialog() {
    if (!presentCastDialog()) ns::Log::warning("cast", "no screen to show the cast dialog on");
}

bool presentCastDialog() {
    auto top = castTopController();
    // Fails when there is no key window, no root view controller, or the top controller's view is
    // not in a window.
    if (!top || !top->viewWindow()) return false;
    // One of ours already on screen stays.
    if (std::dynamic_pointer_cast<CastDialog>(top)) return true;
    auto context = castContext();
    // Only a connected context gets the controls; every other state, including a missing context,
    // gets the chooser.
    if (context && context->castState() == CastStateConnected) {
        ns::Log::info("cast", "shown: cast controls");
        top->presentViewController(CastExpandedControls::make(), true);
    } else {
        ns::Log::info("cast", "shown: device chooser");
        top->presentViewController(CastDeviceChooser::make(), true);
    }
    return true;
}

// --- the dialog frame ----------------------------------------------------------

CastDialog::CastDialog(std::string closeTitle)
    : transition_(std::make_shared<ui::SheetTransition>(
          *this, [this] { return slider_.get(); }, [this] { return !isCentered(); })),
      closeTitle_(std::move(closeTitle)) {
    // With the Custom style, presentation and dismissal are driven by the sheet transition, which
    // gets the slider view and a predicate that is true when the dialog is not centred.
    setModalPresentationStyle(ui::UIModalPresentationStyle::Custom);
    setTransitioningDelegate(transition_);
}

CastDialog::~CastDialog() = default;

// Only the pad idiom centres the dialog; every other idiom anchors it to the bottom.
bool CastDialog::isCentered() const { return traitCollection().userInterfaceIdiom == ui::UIUserInterfaceIdiomTrait::Pad; }

void CastDialog::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    auto& root = *view();
    // The root view is a translucent black backdrop, 40% opaque, over the presenting screen.
    root.setBackgroundColor(ui::UIColor::colorWithWhite(0, 0.4));
    // The outside control is added before the slider, so it sits beneath the panels and receives
    // only taps that miss them; each such tap closes the dialog.
    outside_ = ui::UIView::make<ui::UIControl>();
    outside_->setAccessibilityIdentifier("CastDialogOutside");
    outside_->addTarget([this](ui::UIControl&, ui::UIEvent*) { close(); }, ui::UIControlEventTouchUpInside);
    root.addSubview(outside_);
    slider_ = ui::UIView::make<ui::UIView>();
    root.addSubview(slider_);
    // panel_ holds the subclass's content, and closePanel_ is a separate card below it that holds
    // only the close button.
    panel_ = makeCastPanel(castPanelColour());
    slider_->addSubview(panel_);
    closePanel_ = makeCastPanel(castClosePanelColour());
    auto button = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    button->setTitle(closeTitle_, ui::UIControlStateNormal);
    // The system tint and a bold 20-point font apply unless the style sets a button colour or
    // font.
    styleCastButton(*button, ui::UIColor::systemTintColor(), ui::UIFont::boldSystemFontOfSize(20));
    button->addTarget([this](ui::UIControl&, ui::UIEvent*) { close(); }, ui::UIControlEventTouchUpInside);
    closePanel_->addSubview(button);
    slider_->addSubview(closePanel_);
}

void CastDialog::viewWillLayoutSubviews() {
    ui::UIViewController::viewWillLayoutSubviews();
    const ui::CGSize size = view()->bounds().size;
    outside_->setFrame(view()->bounds());
    const bool centered = isCentered();
    // On a pad the width is capped at kPadWidth; elsewhere the shorter screen side is used, so
    // landscape does not stretch the sheet. For example, a 390×844 screen gives 390 − 2·kMargin in
    // both orientations.
    const double width = centered ? std::min(kPadWidth, size.width - 2 * kMargin)
                                  : std::min(size.width, size.height) - 2 * kMargin;
    const auto safe = view()->safeAreaInsets();
    // The content may use the height left after the safe-area insets, three margins and the close
    // panel; negative values are clamped to 0.
    const double room = size.height - safe.top - safe.bottom - 3 * kMargin - kCloseHeight;
    const double contentHeight = layoutContent(width, std::max(0.0, room));
    panel_->setFrame({0, 0, width, contentHeight});
    closePanel_->setFrame({0, contentHeight + kMargin, width, kCloseHeight});
    // The close button fills its panel.
    for (auto& button : closePanel_->subviews()) button->setFrame(closePanel_->bounds());
    const double total = contentHeight + kMargin + kCloseHeight;
    // Rounding x keeps the panels on whole points.
    const double x = std::round((size.width - width) / 2);
    if (centered) {
        // The centred layout splits the leftover height evenly within the safe area.
        slider_->setFrame({x, std::round(safe.top + (size.height - safe.top - safe.bottom - total) / 2), width, total});
        return;
    }
    // The sheet sits one margin above the bottom safe inset.
    slider_->setFrame({x, size.height - safe.bottom - kMargin - total, width, total});
}

ui::CGRect CastDialog::panelFrame() const {
    // Before the panel exists, the frame is CGRectZero.
    if (!panel_) return ui::CGRectZero;
    return panel_->convertRectToView(panel_->bounds(), viewIfLoaded().get());
}

void CastDialog::close() {
    // closing_ is never cleared, so repeated taps or Escape dismiss only once.
    if (closing_) return;
    closing_ = true;
    dismissViewControllerAnimated(true);
}

// Only Escape is consumed; other keys return false and go on to other handlers.
bool CastDialog::handleKeyOnTop(ui::UIKey key) {
    if (key != ui::UIKey::Escape) return false;
    close();
    return true;
}

// --- a receiver row ------------------------------------------------------------

CastDeviceRow::CastDeviceRow(CastDevice device) : device_(std::move(device)) {
    setAccessibilityLabel(device_.friendlyName);
    icon_ = ui::UIView::make<ui::UIImageView>();
    icon_->setImage(ui::UIImage::iconNamed("cast", 24));
    icon_->setTintColor(castIconColour(castDetailColour()));
    icon_->setContentMode(ui::UIViewContentMode::Center);
    icon_->setUserInteractionEnabled(false);
    addSubview(icon_);
    name_ = makeCastLabel(ui::UIFont::systemFontOfSize(17), castTextColour(), 1);
    name_->setText(device_.friendlyName);
    addSubview(name_);
    detail_ = makeCastLabel(ui::UIFont::systemFontOfSize(13), castDetailColour(), 1);
    // The detail line prefers statusText, then modelName; when both are empty, a configured device
    // whose name differs from its address shows the address.
    std::string detail = device_.statusText.empty() ? device_.modelName : device_.statusText;
    if (detail.empty() && device_.configured && device_.friendlyName != device_.address()) detail = device_.address();
    detail_->setText(detail);
    addSubview(detail_);
    spinner_ = ui::UIView::make<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::Gray);
    addSubview(spinner_);
}

void CastDeviceRow::setConnecting(bool connecting) {
    // An unchanged value returns early, so the spinner is not restarted and the accessibility
    // value is not rewritten.
    if (connecting == connecting_) return;
    connecting_ = connecting;
    if (connecting)
        spinner_->startAnimating();
    else
        spinner_->stopAnimating();
    setAccessibilityValue(connecting ? "Connecting" : "");
}

void CastDeviceRow::layoutSubviews() {
    ui::UIControl::layoutSubviews();
    const double width = bounds().width(), height = bounds().height();
    icon_->setFrame({kCastSidePadding, (height - 24) / 2, 24, 24});
    const double textX = kCastSidePadding + 24 + 16;
    // The text ends 28 points before the right padding, which leaves room for the 20-point
    // spinner. For example, a 320-wide row gives textX 56, a text width of 220, and the spinner at
    // x 284.
    const double textWidth = std::max(0.0, width - textX - kCastSidePadding - 28);
    const bool hasDetail = !detail_->text().empty();
    if (hasDetail) {
        name_->setFrame({textX, 9, textWidth, 21});
        detail_->setFrame({textX, 31, textWidth, 16});
    } else {
        // Without a detail line the name fills the whole row height, and the detail label is
        // collapsed to zero height at the bottom.
        name_->setFrame({textX, 0, textWidth, height});
        detail_->setFrame({textX, height, textWidth, 0});
    }
    spinner_->setFrame({width - kCastSidePadding - 20, (height - 20) / 2, 20, 20});
}

void CastDeviceRow::setHighlighted(bool highlighted) {
    ui::UIControl::setHighlighted(highlighted);
    // A null background clears the highlight back to the row's default.
    setBackgroundColor(highlighted ? ui::UIColor::colorWithWhite(0.9, 1) : nullptr);
}

// --- the chooser ---------------------------------------------------------------

std::shared_ptr<CastDeviceChooser> CastDeviceChooser::make() {
    // viewDidLoad and rebuildRows call shared_from_this, so the chooser has to be owned by a
    // shared_ptr, which make provides.
    return std::shared_ptr<CastDeviceChooser>(new CastDeviceChooser());
}

CastDeviceChooser::CastDeviceChooser() : CastDialog("Cancel") { setTitle(kTitle); }

void CastDeviceChooser::viewDidLoad() {
    CastDialog::viewDidLoad();
    title_ = makeCastLabel(ui::UIFont::boldSystemFontOfSize(17), castTextColour(), 1);
    title_->setText(std::string(kTitle));
    panel().addSubview(title_);
    list_ = ui::UIView::make<ui::UIScrollView>();
    list_->setAccessibilityIdentifier("CastDeviceList");
    list_->setClipsToBounds(true);
    panel().addSubview(list_);
    empty_ = makeCastLabel(ui::UIFont::systemFontOfSize(17), castTextColour(), 1, ui::NSTextAlignment::Center);
    empty_->setText(std::string(kNoDevices));
    list_->addSubview(empty_);
    hint_ = makeCastLabel(ui::UIFont::systemFontOfSize(13), castDetailColour(), 0, ui::NSTextAlignment::Center);
    hint_->setText(std::string(kNoDevicesHint));
    list_->addSubview(hint_);
    message_ = makeCastLabel(ui::UIFont::systemFontOfSize(13), castErrorColour(), 0);
    panel().addSubview(message_);

    if (auto context = castContext()) {
        auto self = std::static_pointer_cast<CastDeviceChooser>(shared_from_this());
        // Both listeners are weak, so the managers do not keep a dismissed chooser alive.
        context->discoveryManager().addListener(std::weak_ptr<CastDiscoveryManagerListener>(self));
        context->sessionManager().addListener(std::weak_ptr<CastSessionManagerListener>(self));
    }
    rebuildRows();
}

void CastDeviceChooser::rebuildRows() {
    // Rows are rebuilt from scratch on every device-list change; old rows leave the list first.
    for (auto& row : rows_) row->removeFromSuperview();
    rows_.clear();
    auto context = castContext();
    if (context) {
        for (const auto& device : context->discoveryManager().devices()) {
            auto row = ui::UIView::make<CastDeviceRow>(device);
            // The target holds the chooser weakly, avoiding a cycle of chooser, row, target and
            // chooser.
            std::weak_ptr<CastDeviceChooser> weak = std::static_pointer_cast<CastDeviceChooser>(shared_from_this());
            row->addTarget(
                [weak, device](ui::UIControl&, ui::UIEvent*) {
                    if (auto self = weak.lock()) self->choose(device);
                },
                ui::UIControlEventTouchUpInside);
            list_->addSubview(row);
            rows_.push_back(row);
        }
    }
    // Marking after the rebuild lets new rows show the spinner for a connection already in
    // progress.
    markConnecting();
    const bool none = rows_.empty();
    empty_->setHidden(!none);
    hint_->setHidden(!none);
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
}

void CastDeviceChooser::markConnecting() {
    auto context = castContext();
    CastSessionPtr session = context ? context->sessionManager().currentSession() : nullptr;
    const bool connecting = session && session->connectionState() == CastConnectionStateConnecting;
    // A row spins only while the current session is connecting and both its deviceID and
    // configured flag match the session's device.
    for (auto& row : rows_)
        row->setConnecting(connecting && row->device().deviceID == session->device().deviceID &&
                           row->device().configured == session->device().configured);
}

double CastDeviceChooser::layoutList(double width) {
    // Separators are recreated on every layout pass, one above each row.
    for (auto& line : separators_) line->removeFromSuperview();
    separators_.clear();
    const double inner = width - 2 * kCastSidePadding;
    double y = 0;
    if (rows_.empty()) {
        // The empty state is a 12-point top gap, the 22-point label, a 6-point gap, the wrapped
        // hint, and 18 points below it.
        y += 12;
        empty_->setFrame({kCastSidePadding, y, inner, 22});
        y += 22 + 6;
        const double h = castLabelHeight(*hint_, inner);
        hint_->setFrame({kCastSidePadding, y, inner, h});
        y += h + 18;
    }
    for (auto& row : rows_) {
        auto line = ui::UIView::make<ui::UIView>(ui::CGRect{kCastSidePadding, y, width - kCastSidePadding, 0.5});
        line->setBackgroundColor(castSeparatorColour());
        line->setUserInteractionEnabled(false);
        list_->addSubview(line);
        separators_.push_back(line);
        row->setFrame({0, y, width, CastDeviceRow::kHeight});
        y += CastDeviceRow::kHeight;
    }
    // The returned value is the full content height, e.g. three rows give
    // 3·CastDeviceRow::kHeight.
    return y;
}

double CastDeviceChooser::layoutContent(double width, double maxHeight) {
    const double inner = width - 2 * kCastSidePadding;
    double y = 14;
    title_->setFrame({kCastSidePadding, y, inner, 22});
    y += 22 + 10;
    const bool failed = !message_->text().empty();
    message_->setHidden(!failed);
    const double messageHeight = failed ? castLabelHeight(*message_, inner) : 0;
    // This reserves the same space that is added below the list further down: 8 + message + 14
    // with a message, 6 with rows, and 0 for the empty state.
    const double below = failed ? 8 + messageHeight + 14 : rows_.empty() ? 0 : 6;
    // The list takes what the title and the message leave, and at least a
    // row; beyond that it scrolls.
    const double listHeight = layoutList(width);
    // For example, with maxHeight 300, y 46 and below 6, up to 248 points are shown, so a
    // 500-point list scrolls while a 150-point list is shown whole.
    const double shown = std::min(listHeight, std::max(CastDeviceRow::kHeight, maxHeight - y - below));
    list_->setFrame({0, y, width, shown});
    list_->setContentSize({width, listHeight});
    // shown never exceeds listHeight, so the clamp range is valid; it pulls back an offset left
    // past the end by a list that shrank.
    list_->setContentOffset({0, std::clamp(list_->contentOffset().y, 0.0, listHeight - shown)});
    y += shown;
    if (failed) {
        y += 8;
        message_->setFrame({kCastSidePadding, y, inner, messageHeight});
        y += messageHeight + 14;
    } else if (!rows_.empty()) {
        y += 6;
    }
    return y;
}

std::string CastDeviceChooser::message() const { return message_ ? message_->text() : ""; }

void CastDeviceChooser::choose(const CastDevice& device) {
    auto context = castContext();
    if (!context) return;
    auto& manager = context->sessionManager();
    // Nothing happens while any session exists, whether connecting or connected.
    if (manager.currentSession()) return;  // one at a time
    // A fresh attempt clears the previous failure message.
    message_->setText(std::string());
    ns::Log::info("cast", "connecting to " + ns::quotedInLog(device.friendlyName));
    manager.startSessionWithDevice(device);
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
}

void CastDeviceChooser::close() {
    // Cancel gives up a connection still being made.
    if (auto context = castContext()) {
        auto& manager = context->sessionManager();
        // Only a session still connecting is ended; a connected one survives Cancel.
        if (manager.connectionState() == CastConnectionStateConnecting) manager.endSessionAndStopCasting(true);
    }
    CastDialog::close();
}

void CastDeviceChooser::didUpdateDeviceList() {
    // Rows live in list_, which exists only once the view is loaded.
    if (viewIfLoaded()) rebuildRows();
}

void CastDeviceChooser::sessionManagerWillStartCastSession(CastSessionManager&, const CastSessionPtr&) {
    if (viewIfLoaded()) markConnecting();
}

void CastDeviceChooser::sessionManagerDidStartCastSession(CastSessionManager&, const CastSessionPtr&) {
    markConnecting();
    // This calls the base close directly, skipping the chooser's own close so the new session is
    // not checked for cancelling.
    CastDialog::close();
}

void CastDeviceChooser::sessionManagerDidFailToStartSession(CastSessionManager&, const CastSessionPtr& session,
                                                           const ns::Error& error) {
    if (!viewIfLoaded()) return;
    markConnecting();
    // A cancelled attempt clears the spinner but shows no message.
    if (error.code() == CastErrorCodeCancelled) return;
    message_->setText("Could not connect to " + session->deviceName() + ": " + error.localizedDescription() + ".");
    view()->setNeedsLayout();
}

// --- the expanded controls -----------------------------------------------------

std::shared_ptr<CastExpandedControls> CastExpandedControls::make() {
    return std::shared_ptr<CastExpandedControls>(new CastExpandedControls());
}

CastExpandedControls::CastExpandedControls() : CastDialog("Close") { setTitle("Casting"); }

void CastExpandedControls::viewDidLoad() {
    CastDialog::viewDidLoad();
    icon_ = ui::UIView::make<ui::UIImageView>();
    icon_->setImage(ui::UIImage::iconNamed("cast_connected", 28));
    icon_->setTintColor(castIconColour(ui::UIColor::systemTintColor()));
    icon_->setContentMode(ui::UIViewContentMode::Center);
    panel().addSubview(icon_);
    caption_ = makeCastLabel(ui::UIFont::systemFontOfSize(13), castDetailColour(), 1);
    caption_->setText(std::string("Casting to"));
    panel().addSubview(caption_);
    receiver_ = makeCastLabel(ui::UIFont::boldSystemFontOfSize(17), castTextColour(), 1);
    panel().addSubview(receiver_);
    title_ = makeCastLabel(ui::UIFont::boldSystemFontOfSize(20), castTextColour(), 2, ui::NSTextAlignment::Center);
    panel().addSubview(title_);
    state_ = makeCastLabel(ui::UIFont::systemFontOfSize(15), castDetailColour(), 1, ui::NSTextAlignment::Center);
    panel().addSubview(state_);
    failure_ = makeCastLabel(ui::UIFont::systemFontOfSize(15), castErrorColour(), 0, ui::NSTextAlignment::Center);
    failure_->setHidden(true);
    panel().addSubview(failure_);

    playPause_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    playPause_->setBackgroundColor(castIconColour(ui::UIColor::systemTintColor()));
    playPause_->setTintColor(ui::UIColor::whiteColor());
    playPause_->layer().setCornerRadius(32);
    playPause_->addTarget([this](ui::UIControl&, ui::UIEvent*) { togglePlayback(); }, ui::UIControlEventTouchUpInside);
    panel().addSubview(playPause_);

    stop_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    stop_->setTitle(std::string(kStopCasting), ui::UIControlStateNormal);
    styleCastButton(*stop_, castErrorColour(), ui::UIFont::systemFontOfSize(17));
    stop_->addTarget([](ui::UIControl&, ui::UIEvent*) {
        if (auto context = castContext()) context->sessionManager().endSessionAndStopCasting(true);
    }, ui::UIControlEventTouchUpInside);
    panel().addSubview(stop_);

    if (auto context = castContext()) {
        // Both dialog kinds register weakly, so the managers do not keep a dismissed dialog alive.
        auto self = std::static_pointer_cast<CastExpandedControls>(shared_from_this());
        context->sessionManager().addListener(std::weak_ptr<CastSessionManagerListener>(self));
        if (auto session = context->sessionManager().currentSession(); session && session->remoteMediaClient())
            session->remoteMediaClient()->addListener(std::weak_ptr<RemoteMediaClientListener>(self));
    }
    refresh();
}

void CastExpandedControls::refresh() {
    auto context = castContext();
    CastSessionPtr session = context ? context->sessionManager().currentSession() : nullptr;
    receiver_->setText(session ? session->deviceName() : std::string());
    std::optional<CastMediaStatus> status;
    if (session && session->remoteMediaClient()) status = session->remoteMediaClient()->mediaStatus();
    // With no media status the defaults stand: an empty title, "Nothing playing", and the play
    // icon.
    std::string title, state = "Nothing playing";
    bool playing = false;
    if (status) {
        if (status->mediaInformation && status->mediaInformation->metadata)
            title = status->mediaInformation->metadata->stringForKey(kCastMetadataKeyTitle).value_or("");
        // The metadata title is preferred, and the content ID is used when it is absent or empty.
        if (title.empty()) title = status->contentID;
        switch (status->playerState) {
        case CastMediaPlayerStatePlaying: state = "Playing", playing = true; break;
        case CastMediaPlayerStatePaused: state = "Paused"; break;
        // Buffering and loading count as playing, so the button offers Pause.
        case CastMediaPlayerStateBuffering: state = "Buffering…", playing = true; break;
        case CastMediaPlayerStateLoading: state = "Loading…", playing = true; break;
        case CastMediaPlayerStateIdle:
            // An idle player reads "Ended" only when its idle reason is Finished, and "Stopped"
            // for any other reason.
            state = status->idleReason == CastMediaPlayerIdleReasonFinished ? "Ended" : "Stopped";
            break;
        default: state = ""; break;
        }
    }
    title_->setText(title);
    state_->setText(state);
    playPause_->setImage(ui::UIImage::iconNamed(playing ? "pause" : "play_arrow", 36), ui::UIControlStateNormal);
    playPause_->setAccessibilityLabel(playing ? "Pause" : "Play");
    // The button is enabled only when there is a status with a non-zero media session ID; a
    // disabled button is drawn at 0.4 alpha.
    playPause_->setEnabled(status.has_value() && status->mediaSessionID != 0);
    playPause_->setAlpha(playPause_->isEnabled() ? 1 : 0.4);
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
}

void CastExpandedControls::togglePlayback() {
    auto context = castContext();
    auto session = context ? context->sessionManager().currentSession() : nullptr;
    auto client = session ? session->remoteMediaClient() : nullptr;
    if (!client || !client->mediaStatus()) return;
    const int state = client->mediaStatus()->playerState;
    // The toggle plays when paused or idle and pauses in every other state, including buffering
    // and loading.
    const bool play = state == CastMediaPlayerStatePaused || state == CastMediaPlayerStateIdle;
    // The sender's own play and pause path, when it has one, so that its
    // player and its buttons follow.
    if (auto handler = context->playbackHandler()) {
        // A handler returning true has done the work; false falls through to the media client.
        if (play ? handler->castControlsRequestPlay() : handler->castControlsRequestPause()) return;
    }
    if (play)
        client->play();
    else
        client->pause();
}

// Ignores the height limit and uses a fixed stack. For example, with no failure and an empty title
// it returns 14 + 62 + 4 + 36 + 78 + 52 = 246.
double CastExpandedControls::layoutContent(double width, double) {
    const double inner = width - 2 * kCastSidePadding;
    double y = 14;
    icon_->setFrame({kCastSidePadding, y + 3, 32, 32});
    caption_->setFrame({kCastSidePadding + 44, y, inner - 44, 17});
    receiver_->setFrame({kCastSidePadding + 44, y + 17, inner - 44, 22});
    y += 44 + 18;
    // A visible failure replaces everything below the header with the message and 22 points of
    // space.
    if (!failure_->isHidden()) {
        const double h = castLabelHeight(*failure_, inner);
        failure_->setFrame({kCastSidePadding, y, inner, h});
        return y + h + 22;
    }
    const double titleHeight = title_->text().empty() ? 0 : castLabelHeight(*title_, inner);
    title_->setFrame({kCastSidePadding, y, inner, titleHeight});
    y += titleHeight + 4;
    state_->setFrame({kCastSidePadding, y, inner, 20});
    y += 20 + 16;
    playPause_->setFrame({std::round((width - 64) / 2), y, 64, 64});
    y += 64 + 14;
    stop_->setFrame({kCastSidePadding, y, inner, 44});
    y += 44 + 8;
    return y;
}

std::string CastExpandedControls::receiverText() const { return receiver_ ? receiver_->text() : ""; }
std::string CastExpandedControls::titleText() const { return title_ ? title_->text() : ""; }
std::string CastExpandedControls::stateText() const { return state_ ? state_->text() : ""; }
// The failure text reads empty while its label is hidden.
std::string CastExpandedControls::failureText() const { return failure_ && !failure_->isHidden() ? failure_->text() : ""; }

void CastExpandedControls::sessionManagerDidEndSession(CastSessionManager&, const CastSessionPtr& session,
                                                       const std::optional<ns::Error>& error) {
    // A clean end, or an end before the view has loaded, simply dismisses the controls.
    if (!error || !viewIfLoaded()) {
        CastDialog::close();
        return;
    }
    // Broken off: the controls stay and say why; Close puts them away.
    caption_->setText(std::string("Casting ended"));
    receiver_->setText(session->deviceName());
    failure_->setText("Casting to " + session->deviceName() + " stopped: " + error->localizedDescription() + ".");
    failure_->setHidden(false);
    // Hiding the playback views leaves layoutContent to take its failure branch on the next pass.
    for (ui::UIView* gone : {static_cast<ui::UIView*>(title_.get()), static_cast<ui::UIView*>(state_.get()),
                             static_cast<ui::UIView*>(playPause_.get()), static_cast<ui::UIView*>(stop_.get())})
        gone->setHidden(true);
    icon_->setImage(ui::UIImage::iconNamed("cast", 28));
    view()->setNeedsLayout();
}

void CastExpandedControls::remoteMediaClientDidUpdateMediaStatus(RemoteMediaClient&,
                                                                 const std::optional<CastMediaStatus>&) {
    if (viewIfLoaded()) refresh();
}

}  // namespace sdk
