#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/controls/UIControl.h"
#include "ui/core/NSAttributedString.h"
#include "ui/core/UIEvent.h"

namespace ui {

class UITextField;

enum class UITextBorderStyle { None, Line, Bezel, RoundedRect };
enum class UITextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class UIReturnKeyType { Default, Go, Search, Send, Next, Done };
enum class UIKeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, EmailAddress, WebSearch };
enum class UITextAutocapitalizationType { None, Words, Sentences, AllCharacters };

// Optional answers and news about editing; the defaults allow everything.
class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
    virtual void textFieldDidBeginEditing(UITextField&) {}
    virtual bool textFieldShouldEndEditing(UITextField&) { return true; }
    virtual void textFieldDidEndEditing(UITextField&) {}
    // `range` is in bytes of the UTF-8 text; `replacement` may be empty (a deletion).
    virtual bool shouldChangeCharactersInRange(UITextField&, NSRange /*range*/, const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(UITextField&) { return true; }
    virtual bool textFieldShouldReturn(UITextField&) { return true; }
};

// One line of editable text. A tap makes it the first responder; the window
// then hands it the keyboard (typed text is appended at the end, backspace
// removes the last character, return asks the delegate and sends
// editingDidEndOnExit). Secure entry draws a dot per character and never
// shows the text in descriptions or accessibility values.
class UITextField : public UIControl, public UIKeyInput {
public:
    UITextField();
    explicit UITextField(const CGRect& frame);
    std::string className() const override { return "UITextField"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p);
    const NSAttributedStringPtr& attributedPlaceholder() const { return attributedPlaceholder_; }
    void setAttributedPlaceholder(NSAttributedStringPtr p);
    const UIFontPtr& font() const { return font_; }
    void setFont(UIFontPtr f);
    const UIColorPtr& textColor() const { return textColor_; }
    void setTextColor(UIColorPtr c);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a);
    UITextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(UITextBorderStyle s);
    UITextFieldViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(UITextFieldViewMode m);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s);
    UIReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(UIReturnKeyType t) { returnKey_ = t; }
    UIKeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(UIKeyboardType t) { keyboard_ = t; }
    UITextAutocapitalizationType autocapitalizationType() const { return autocap_; }
    void setAutocapitalizationType(UITextAutocapitalizationType t) { autocap_ = t; }
    bool clearsOnBeginEditing() const { return clearsOnBegin_; }
    void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
    std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UITextFieldDelegate>& d) { delegate_ = d; }

    bool isEditing() const { return editing_; }
    // What is drawn for the text: the text itself, or dots when secure.
    std::string displayedText() const;
    // Safe to log: the field's class, frame and, unless secure, its text.
    std::string description() const;

    // Where the parts go (overridable).
    virtual CGRect textRectForBounds(const CGRect& bounds) const;
    virtual CGRect clearButtonRectForBounds(const CGRect& bounds) const;
    bool clearButtonVisible() const;

    // UIResponder / UIKeyInput.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool hasText() const override { return !text_.empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    bool handleKey(UIKey key) override;

    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    std::string accessibilityValue() const override;
    std::string accessibilityLabel() const override;

private:
    bool replace(NSRange range, const std::string& with);
    void clearText();
    UIFontPtr effectiveFont() const;

    std::string text_;
    std::string placeholder_;
    NSAttributedStringPtr attributedPlaceholder_;
    UIFontPtr font_;
    UIColorPtr textColor_;
    NSTextAlignment alignment_ = NSTextAlignment::Left;
    UITextBorderStyle borderStyle_ = UITextBorderStyle::None;
    UITextFieldViewMode clearMode_ = UITextFieldViewMode::Never;
    bool secure_ = false;
    UIReturnKeyType returnKey_ = UIReturnKeyType::Default;
    UIKeyboardType keyboard_ = UIKeyboardType::Default;
    UITextAutocapitalizationType autocap_ = UITextAutocapitalizationType::Sentences;
    bool clearsOnBegin_ = false;
    bool editing_ = false;
    std::weak_ptr<UITextFieldDelegate> delegate_;
};

}  // namespace ui
