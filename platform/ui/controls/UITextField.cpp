/*
 * Implements a single-line editable text field on top of UIControl. Setters store a property and
 * request a redraw, and those that change what is measured (text, font, border) also invalidate
 * the intrinsic size. Editing starts in becomeFirstResponder, which asks the delegate, sets
 * editing_ and sends editingDidBegin. Keyboard input then arrives through insertText,
 * deleteBackward and handleKey, and the two edits funnel into replace, so the delegate can veto
 * each one and editingChanged follows each accepted one. drawRect derives everything from current
 * state, and the clear button's rectangle also drives hit-testing in endTrackingWithTouch.
 */
#include "ui/controls/UITextField.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "ui/controls/ControlDrawing.h"
#include "ui/core/TextLayout.h"
#include "ui/core/UIScrollView.h"

namespace ui {

namespace {

// Side of the square clear button; it sits 5 points in from the right edge, and while it shows the
// text rectangle gives up this size plus those 5 points.
constexpr double kClearButtonSize = 19;
// Inset on each side of the text for every border style except None, used in textRectForBounds and
// counted twice in sizeThatFits.
constexpr double kSidePadding = 7;
const char* const kDot = "\u2022";
constexpr double kCaretWidth = 2;
// The caret and the point between it and the text.
constexpr double kCaretRoom = kCaretWidth + 1;

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): an ASCII letter followed by
// a two-byte character counts 2, not 3, so a secure field shows one dot per character rather than
// per byte.
std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

UITextField::UITextField() : UITextField(CGRectZero) {}

UITextField::UITextField(const CGRect& frame) : UIControl(frame) {
    setContentVerticalAlignment(UIControlContentVerticalAlignment::Center);
}

// An equal text is ignored, so there is no redraw or size invalidation; unlike typing, this
// neither consults the delegate nor sends editingChanged.
void UITextField::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

// Emptied by the listener (the clear button, clears on begin editing): the
// field measures its placeholder again, so a layout that had widened it for
// a long text gives the room back.
void UITextField::clearText() {
    if (text_.empty()) return;
    text_.clear();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UITextField::setPlaceholder(std::string p) {
    placeholder_ = std::move(p);
    // A plain placeholder drops any attributed one, so drawRect goes back to laying out
    // placeholder_ in the fixed grey.
    attributedPlaceholder_.reset();
    setNeedsDisplay();
}

void UITextField::setAttributedPlaceholder(NSAttributedStringPtr p) {
    attributedPlaceholder_ = std::move(p);
    // placeholder_ mirrors the attributed characters because sizeThatFits and accessibilityLabel
    // read only placeholder_; a null pointer keeps the previous plain placeholder.
    if (attributedPlaceholder_) placeholder_ = attributedPlaceholder_->string();
    setNeedsDisplay();
}

void UITextField::setFont(UIFontPtr f) {
    font_ = std::move(f);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UITextField::setTextColor(UIColorPtr c) {
    textColor_ = std::move(c);
    setNeedsDisplay();
}

void UITextField::setTextAlignment(NSTextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}

void UITextField::setBorderStyle(UITextBorderStyle s) {
    borderStyle_ = s;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UITextField::setClearButtonMode(UITextFieldViewMode m) {
    clearMode_ = m;
    setNeedsDisplay();
}

void UITextField::setSecureTextEntry(bool s) {
    secure_ = s;
    setNeedsDisplay();
}

// Without a font, a 17-point system font is used for both measuring and drawing, while font()
// still returns null.
UIFontPtr UITextField::effectiveFont() const { return font_ ? font_ : UIFont::systemFontOfSize(17); }

std::string UITextField::displayedText() const {
    if (!secure_) return text_;
    std::string dots;
    for (std::size_t i = codePoints(text_); i > 0; --i) dots += kDot;
    return dots;
}

std::string UITextField::description() const {
    const CGRect f = frame();
    // Secure fields report neither their text nor its length.
    std::string s = "<UITextField frame=" + toString(f);
    if (secure_)
        s += " secure length=hidden";
    else
        s += " text=\"" + text_ + "\"";
    return s + ">";
}

bool UITextField::clearButtonVisible() const {
    // An empty field never shows the button in any mode, so clearing hides it and gives its room
    // back to the text.
    if (text_.empty()) return false;
    switch (clearMode_) {
    case UITextFieldViewMode::Always: return true;
    case UITextFieldViewMode::WhileEditing: return editing_;
    case UITextFieldViewMode::UnlessEditing: return !editing_;
    default: return false;
    }
}

CGRect UITextField::clearButtonRectForBounds(const CGRect& b) const {
    // With bounds 200 wide starting at 0, the button spans x 176 to 195 and is centred vertically.
    return {b.maxX() - kClearButtonSize - 5, b.midY() - kClearButtonSize / 2, kClearButtonSize, kClearButtonSize};
}

CGRect UITextField::textRectForBounds(const CGRect& b) const {
    // Example: bounds 200 wide with a border and a visible clear button leave 200 - 14 - 24 = 162
    // points for text; very narrow fields clamp at zero.
    const double pad = borderStyle_ == UITextBorderStyle::None ? 0 : kSidePadding;
    CGRect r = b.insetBy(UIEdgeInsets{0, pad, 0, pad});
    if (clearButtonVisible()) r.size.width -= kClearButtonSize + 5;
    r.size.width = std::max(0.0, r.size.width);
    return r;
}

bool UITextField::becomeFirstResponder() {
    // Already editing: succeeds without asking the delegate or sending editingDidBegin again.
    if (isFirstResponder()) return true;
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!UIControl::becomeFirstResponder()) return false;
    editing_ = true;
    // Clearing goes through clearText, so it skips shouldChangeCharactersInRange and sends no
    // editingChanged.
    if (clearsOnBegin_) clearText();
    setNeedsDisplay();
    // A field chosen below the window's edge (a long form, return moving
    // down the form) comes up to where the listener sees what is typed.
    scrollViewIntoVisibleArea(*this);
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    if (!UIControl::resignFirstResponder()) return false;
    // editing_ is cleared only once both the delegate and the superclass agree; a refusal keeps
    // the caret showing.
    editing_ = false;
    setNeedsDisplay();
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    return true;
}

bool UITextField::replace(NSRange range, const std::string& with) {
    // The range is in bytes. A location past the end is refused, and a length that overruns is
    // trimmed: a 4-byte text with {2, 10} becomes {2, 2}.
    if (range.location > text_.size()) return false;
    range.length = std::min(range.length, text_.size() - range.location);
    // The delegate sees the trimmed range; a refusal leaves the text as it was and sends nothing.
    if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, with)) return false;
    text_.replace(range.location, range.length, with);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventEditingChanged);
    return true;
}

void UITextField::insertText(const std::string& text) {
    if (!editing_ || text.empty()) return;
    // A lone newline or carriage return acts as the return key and never enters the single-line
    // text.
    if (text == "\n" || text == "\r") {
        handleKey(UIKey::Return);
        return;
    }
    // Typed text is always appended at the byte end, since the field keeps no cursor position.
    replace({text_.size(), 0}, text);
}

void UITextField::deleteBackward() {
    if (!editing_ || text_.empty()) return;
    // Back over one whole UTF-8 character.
    std::size_t at = text_.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) --at;
    // The range runs from the lead byte to the end: for a text ending in a 3-byte character, at
    // steps back over two continuation bytes and the range is 3 bytes long.
    replace({at, text_.size() - at}, "");
}

bool UITextField::handleKey(UIKey key) {
    if (key != UIKey::Return) return false;
    // A delegate that declines still consumes the key (true), and no event is sent.
    if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return true;
    // As on the platform: a target for editingDidEndOnExit also puts the keyboard away.
    const bool dismiss = (allControlEvents() & UIControlEventEditingDidEndOnExit) != 0;
    sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
    // Without an editingDidEndOnExit target, the field stays first responder after return.
    if (dismiss) resignFirstResponder();
    return true;
}

void UITextField::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    // Disabled fields ignore taps entirely, including taps on the clear button.
    if (!touch || !isEnabled()) return;
    const CGPoint p = touch->locationInView(this);
    // The hit area is the button grown by 6 points on every side, so a 19-point button takes taps
    // in a 31-point square.
    if (clearButtonVisible() && clearButtonRectForBounds(bounds()).insetBy(-6, -6).contains(p)) {
        // A declined clear swallows the tap, and the field does not become first responder either.
        if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return;
        if (!text_.empty()) {
            clearText();
            sendActionsForControlEvents(UIControlEventEditingChanged);
        }
        return;
    }
    if (bounds().contains(p)) becomeFirstResponder();
}

CGSize UITextField::sizeThatFits(CGSize) const {
    const auto font = effectiveFont();
    // The width measures the placeholder when the field is empty and otherwise the displayed text,
    // so a secure field sizes to its dots.
    const CGSize t = sizeOfText(text_.empty() ? placeholder_ : displayedText(), font);
    const double pad = borderStyle_ == UITextBorderStyle::None ? 0 : 2 * kSidePadding;
    double h = std::ceil(font->lineHeight());
    // Only RoundedRect pads the height: a line height of 20.3 rounds up to 21, then max(29, 30)
    // gives 30.
    if (borderStyle_ == UITextBorderStyle::RoundedRect) h = std::max(h + 8, 30.0);
    return {std::ceil(t.width + pad), h};
}

CGSize UITextField::intrinsicContentSize() const { return sizeThatFits({0, 0}); }

void UITextField::drawRect(cairo_t* cr, const CGRect&) {
    const CGRect b = bounds();
    // Line and Bezel draw the same 1-point dark square outline; None draws no border.
    switch (borderStyle_) {
    case UITextBorderStyle::RoundedRect:
        controls::fillRoundedRect(cr, b, 5, UIColor::whiteColor());
        controls::strokeRoundedRect(cr, b, 5, 0.5, UIColor::colorWithWhite(0.8, 1));
        break;
    case UITextBorderStyle::Line:
    case UITextBorderStyle::Bezel:
        controls::strokeRoundedRect(cr, b, 0, 1, UIColor::colorWithWhite(0.3, 1));
        break;
    default: break;
    }
    const CGRect tr = textRectForBounds(b);
    const auto font = effectiveFont();
    const bool showPlaceholder = text_.empty();
    TextLayoutParams p;
    p.font = font;
    p.textColor = showPlaceholder ? UIColor::colorWithWhite(0.7, 1) : (textColor_ ? textColor_ : UIColor::blackColor());
    p.alignment = alignment_;
    p.numberOfLines = 1;
    // A single line, clipped rather than truncated, so the x offset chosen below decides which
    // part shows.
    p.lineBreakMode = NSLineBreakMode::ByClipping;
    TextLayoutPtr layout;
    if (showPlaceholder && attributedPlaceholder_) {
        layout = TextLayout::make(*attributedPlaceholder_, p);
    } else {
        layout = TextLayout::make(showPlaceholder ? placeholder_ : displayedText(), p);
    }
    const CGSize ts = layout->size();
    double x = tr.minX();
    // A text wider than the rectangle shows its beginning, however aligned.
    if (alignment_ == NSTextAlignment::Center && ts.width <= tr.width()) x = tr.midX() - ts.width / 2;
    if (alignment_ == NSTextAlignment::Right && ts.width <= tr.width()) x = tr.maxX() - ts.width;
    // While editing a long text, its end (where typing goes) stays in view,
    // the caret whole after it; the beginning scrolls out on the left.
    if (editing_ && !showPlaceholder && ts.width + kCaretRoom > tr.width()) x = tr.maxX() - kCaretRoom - ts.width;
    const double y = tr.midY() - ts.height / 2;
    cairo_save(cr);
    cairo_rectangle(cr, tr.minX(), tr.minY(), tr.width(), tr.height());
    // The clip keeps long or scrolled text off the border and the clear button; save and restore
    // confine it to the text and caret.
    cairo_clip(cr);
    layout->draw(cr, {x, y}, isEnabled() ? 1.0 : 0.5);
    if (editing_) {
        // Over a placeholder the caret sits at the text's start; otherwise it sits one point after
        // the text, but never beyond tr's right edge minus its own width.
        const double cx = showPlaceholder ? x : std::min(tr.maxX() - kCaretWidth, x + ts.width + 1);
        tintColor()->setSource(cr);
        cairo_rectangle(cr, cx, tr.midY() - font->lineHeight() / 2, kCaretWidth, font->lineHeight());
        cairo_fill(cr);
    }
    cairo_restore(cr);
    if (clearButtonVisible()) {
        const CGRect c = clearButtonRectForBounds(b);
        cairo_save(cr);
        // A grey disc with a white X whose arms reach a fifth of the diameter from the centre each
        // way.
        cairo_arc(cr, c.midX(), c.midY(), c.width() / 2, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 0.55, 0.55, 0.58, 1);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 1.5);
        const double k = c.width() / 5;
        cairo_move_to(cr, c.midX() - k, c.midY() - k);
        cairo_line_to(cr, c.midX() + k, c.midY() + k);
        cairo_move_to(cr, c.midX() + k, c.midY() - k);
        cairo_line_to(cr, c.midX() - k, c.midY() + k);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
}

// An empty field reports an empty value rather than its placeholder, and secure text is reported
// as dots.
std::string UITextField::accessibilityValue() const { return text_.empty() ? "" : displayedText(); }

std::string UITextField::accessibilityLabel() const {
    std::string own = UIControl::accessibilityLabel();
    return own.empty() ? placeholder_ : own;
}

}  // namespace ui
