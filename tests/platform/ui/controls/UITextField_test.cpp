/*
 * Drives UITextField through taps, typed text and keys, with a delegate that logs its calls and
 * can refuse changes or returns. The checks cover control events and their order, edits refused
 * per chunk, return handling, the clear button, and how a long entry scrolls within its text
 * rectangle. They also cover a field that sizes to its text, secure entry kept out of descriptions
 * and logs, and UITextFieldChain walking a form inside a scroll view. SetUp adds a rounded-rect
 * field at {20, 100, 300, 34} with the delegate attached, and TearDown ends any editing first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UITextFieldChain.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIScrollView.h"

using namespace ui;

namespace {

// Logs begin, end and return calls in order. returnAllowed is what shouldReturn answers. With
// allowDigitsOnly set, a change passes only if every character of its replacement is a digit.
struct FieldDelegate : UITextFieldDelegate {
    std::vector<std::string> calls;
    bool allowDigitsOnly = false;
    bool returnAllowed = true;
    bool textFieldShouldBeginEditing(UITextField&) override {
        calls.push_back("shouldBegin");
        return true;
    }
    void textFieldDidBeginEditing(UITextField&) override { calls.push_back("didBegin"); }
    void textFieldDidEndEditing(UITextField&) override { calls.push_back("didEnd"); }
    bool shouldChangeCharactersInRange(UITextField&, NSRange, const std::string& s) override {
        if (!allowDigitsOnly) return true;
        // find_first_not_of returns npos both for all-digit text and for an empty string, so a
        // deletion, with its empty replacement, always passes.
        return s.find_first_not_of("0123456789") == std::string::npos;
    }
    bool textFieldShouldReturn(UITextField&) override {
        calls.push_back("shouldReturn");
        return returnAllowed;
    }
};

class TextFields : public UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        field = add(UIView::make<UITextField>(), {20, 100, 300, 34});
        field->setBorderStyle(UITextBorderStyle::RoundedRect);
        delegate = std::make_shared<FieldDelegate>();
        field->setDelegate(delegate);
    }
    void TearDown() override {
        // Ends any editing before the base teardown, so no test leaves the field holding the
        // keyboard.
        field->resignFirstResponder();
        UIHostFixture::TearDown();
    }

    std::shared_ptr<UITextField> field;
    std::shared_ptr<FieldDelegate> delegate;
};

}  // namespace

TEST_F(TextFields, TapThenTypeEditsAndReportsEachChange) {
    std::vector<std::string> events;
    field->addTarget([&](UIControl&, UIEvent*) { events.push_back("begin"); }, UIControlEventEditingDidBegin);
    field->addTarget([&](UIControl&, UIEvent*) { events.push_back("changed"); }, UIControlEventEditingChanged);
    field->addTarget([&](UIControl&, UIEvent*) { events.push_back("end"); }, UIControlEventEditingDidEnd);

    // With no first responder yet, typing has nowhere to go and reports failure.
    EXPECT_FALSE(driver->type("x")) << "nobody takes keys before the tap";
    driver->tap(*field);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(driver->type("Radio "));
    EXPECT_TRUE(driver->type("Zwölf"));
    EXPECT_TRUE(driver->pressKey(UIKey::Backspace));
    EXPECT_EQ(field->text(), "Radio Zwöl");
    driver->pressKey(UIKey::Backspace);
    // "ö" is two bytes in UTF-8, and one backspace removes both.
    EXPECT_EQ(field->text(), "Radio Zwö") << "a two-byte character goes at once";
    driver->pressKey(UIKey::Backspace);
    EXPECT_EQ(field->text(), "Radio Zw");
    field->resignFirstResponder();
    // Two type calls and three backspaces make five "changed" events, so a whole typed string
    // counts as one change.
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "changed", "changed", "changed", "changed", "changed", "end"}));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldBegin", "didBegin", "didEnd"}));
}

TEST_F(TextFields, DelegateMayRefuseAChange) {
    delegate->allowDigitsOnly = true;
    driver->tap(*field);
    driver->type("12");
    // "ab" is judged as one chunk and refused whole, while "12" and "3" pass: the result is "123".
    driver->type("ab");
    driver->type("3");
    EXPECT_EQ(field->text(), "123");
}

TEST_F(TextFields, ReturnAsksTheDelegateAndEndsOnExitWhenSomeoneListens) {
    int exits = 0;
    driver->tap(*field);
    driver->type("jazz");
    delegate->returnAllowed = false;
    driver->pressKey(UIKey::Return);
    EXPECT_TRUE(field->isFirstResponder());
    delegate->returnAllowed = true;
    driver->pressKey(UIKey::Return);
    // Return is allowed here but has no EditingDidEndOnExit target, so focus stays.
    EXPECT_TRUE(field->isFirstResponder()) << "nobody listens for the exit: the keyboard stays";
    field->addTarget([&](UIControl&, UIEvent*) { ++exits; }, UIControlEventEditingDidEndOnExit);
    driver->pressKey(UIKey::Return);
    EXPECT_EQ(exits, 1);
    // With a listener, return fires the exit once and gives up first responder.
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(TextFields, ClearButtonEmptiesTheField) {
    field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    field->setText("old search");
    // In WhileEditing mode the button stays hidden until editing starts, even though there is
    // text.
    EXPECT_FALSE(field->clearButtonVisible());
    driver->tap(*field);
    ASSERT_TRUE(field->clearButtonVisible());
    int changed = 0;
    field->addTarget([&](UIControl&, UIEvent*) { ++changed; }, UIControlEventEditingChanged);
    // Read while editing, when the button is shown.
    const CGRect clear = field->clearButtonRectForBounds(field->bounds());
    driver->advance(1);
    driver->tap(field->convertPointToView(clear.center(), nullptr));
    EXPECT_EQ(field->text(), "");
    // Clearing counts as exactly one EditingChanged.
    EXPECT_EQ(changed, 1);
}

// A long entry stays inside the field's text rectangle: the views beside
// the field keep their pixels, the end of what is typed shows with the
// caret whole after it, and once cleared the placeholder and caret are back
// at the rectangle's start.
TEST_F(TextFields, ALongEntryScrollsInsideItsTextRectAndClearingPutsThePlaceholderBack) {
    // A red view just left of the field and a blue one just right of it, over the field's full
    // height of 100 to 134. Their pixels show whether text or caret spills out.
    auto icon = add(UIView::make(), {0, 100, 20, 34});
    icon->setBackgroundColor(UIColor::redColor());
    auto after = add(UIView::make(), {320, 100, 40, 34});
    after->setBackgroundColor(UIColor::blueColor());
    field->setPlaceholder("User name");
    field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    // The tint gives the caret a green that caretAt can tell apart from the dark text.
    field->setTintColor(UIColor::greenColor());
    // The field's window frame before typing, checked again afterwards to show the entry did not
    // grow the field.
    const CGRect rest = driver->frameInWindow(*field);
    driver->tap(*field);
    // Eighty wide letters, far more than the text rectangle holds.
    driver->type(std::string(80, 'w'));
    host->renderFrame();
    const CGRect text = field->convertRectToView(field->textRectForBounds(field->bounds()), nullptr);
    EXPECT_EQ(driver->frameInWindow(*field), rest);

    const auto inkAt = [&](double x, double y) {
        const auto p = driver->pixelAt({x, y});
        // Ink is any pixel dark in all three channels.
        return p.r < 120 && p.g < 120 && p.b < 120;
    };
    const auto caretAt = [&](double x, double y) {
        const auto p = driver->pixelAt({x, y});
        return p.g > 200 && p.r < 60 && p.b < 60;
    };
    const double mid = text.midY();
    // Every half-point sample beside the field must keep its exact colour: red at x 0 to 20 and
    // blue from 320.5 up to 360.
    for (double y = rest.minY(); y < rest.maxY(); y += 0.5) {
        for (double x = 0; x < 20; x += 0.5)
            ASSERT_EQ(driver->pixelAt({x, y}), (Renderer::Pixel{255, 0, 0, 255})) << x << "," << y;
        for (double x = 320.5; x < 360; x += 0.5)
            ASSERT_EQ(driver->pixelAt({x, y}), (Renderer::Pixel{0, 0, 255, 255})) << x << "," << y;
    }
    // The ink flags start false and need any one sample to hit. The caret flag starts true and
    // fails if any sample in the last 2 points misses.
    bool inkNearStart = false, inkNearEnd = false, caretAtEnd = true;
    for (double x = text.minX(); x < text.minX() + 8; x += 0.5) inkNearStart |= inkAt(x, mid);
    for (double x = text.maxX() - 16; x < text.maxX() - 3; x += 0.5) inkNearEnd |= inkAt(x, mid);
    for (double x = text.maxX() - 2; x < text.maxX(); x += 0.5) caretAtEnd &= caretAt(x, mid);
    EXPECT_TRUE(inkNearStart) << "the beginning scrolled out, the rectangle is full";
    EXPECT_TRUE(inkNearEnd) << "the end of what was typed shows";
    EXPECT_TRUE(caretAtEnd) << "the caret shows whole at the end";
    // No caret may show past the rectangle's right edge.
    for (double x = text.maxX(); x < text.maxX() + 2; x += 0.5) EXPECT_FALSE(caretAt(x, mid)) << x;

    driver->tap(field->convertPointToView(field->clearButtonRectForBounds(field->bounds()).center(), nullptr));
    ASSERT_EQ(field->text(), "");
    host->renderFrame();
    const CGRect empty = field->convertRectToView(field->textRectForBounds(field->bounds()), nullptr);
    // -1 marks "no grey found yet", and the loop stops at the first grey. Grey means equal
    // channels below 235.
    double firstGrey = -1;
    for (double x = empty.minX() + 2; x < empty.maxX() && firstGrey < 0; x += 0.5) {
        const auto p = driver->pixelAt({x, mid});
        if (p.r < 235 && p.r == p.g && p.g == p.b) firstGrey = x;
    }
    EXPECT_GE(firstGrey, empty.minX() + 2) << "the placeholder starts at the rectangle's start";
    // The placeholder must begin 2 to 6 points from the rectangle's start.
    EXPECT_LT(firstGrey, empty.minX() + 6);
    EXPECT_TRUE(caretAt(empty.minX() + 1, mid)) << "the caret at the start";
}

// A field that sizes to its text widens with a long entry; emptied by the
// listener (the clear button, or clearing as editing begins), it measures
// its placeholder again and gives the room back.
TEST_F(TextFields, AFieldThatSizesToItsTextGivesTheRoomBackWhenCleared) {
    // Two rounds, each on a fresh row and field. Clear-button mode Always lets the first round tap
    // the button before editing has begun.
    for (const bool clearOnBegin : {false, true}) {
        SCOPED_TRACE(clearOnBegin ? "clears on begin editing" : "clear button");
        auto row = add(UIView::make(), {0, 300, 375, 40});
        auto sized = UIView::make<UITextField>();
        sized->setPlaceholder("User name");
        sized->setClearButtonMode(UITextFieldViewMode::Always);
        row->addSubview(sized);
        // Only the leading edge and vertical centre are constrained, so the width comes from the
        // field's own measured size.
        makeConstraints(*sized, [&](ConstraintMaker& make) {
            make.leading().equalTo(*row).offset(20);
            make.centerY().equalTo(*row);
        });
        host->renderFrame();
        const double placeholderWidth = sized->frame().width();
        sized->setText("a rather long user name");
        host->renderFrame();
        // The long text must widen the field by more than 40 points.
        ASSERT_GT(sized->frame().width(), placeholderWidth + 40);
        if (clearOnBegin) {
            sized->setClearsOnBeginEditing(true);
            driver->tap(*sized);
        } else {
            driver->tap(sized->convertPointToView(sized->clearButtonRectForBounds(sized->bounds()).center(), nullptr));
        }
        ASSERT_EQ(sized->text(), "");
        host->renderFrame();
        // Once cleared, the width returns to exactly what the placeholder measured.
        EXPECT_EQ(sized->frame().width(), placeholderWidth);
        sized->resignFirstResponder();
        // Editing ends and the row goes, so the next round starts clean.
        row->removeFromSuperview();
    }
}

TEST_F(TextFields, SecureTextNeverShows) {
    // Fifteen characters, but sixteen bytes, since "ä" takes two.
    const std::string secret = "s3cret-Pässword";
    std::vector<std::string> logged;
    // setSink returns the sink it replaces. The lambda holds logged by reference, so the old sink
    // is put back before the vector goes out of scope.
    auto previous = ns::Log::setSink([&](ns::Log::Level, std::string_view c, std::string_view m) {
        logged.push_back(std::string(c) + " " + std::string(m));
    });
    field->setSecureTextEntry(true);
    field->setAccessibilityIdentifier("password");
    driver->tap(*field);
    driver->type(secret);
    driver->pressKey(UIKey::Return);
    field->resignFirstResponder();
    ns::Log::setSink(previous);

    EXPECT_EQ(field->text(), secret);
    const std::string dots = field->displayedText();
    // One bullet per character, not per byte: 15 bullets for the 16-byte secret.
    EXPECT_EQ(dots.size(), std::string("\u2022").size() * 15) << "one dot per character";
    for (const std::string& shown :
         {field->description(), field->accessibilityValue(), field->accessibilityLabel(), driver->textOf(*field)}) {
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Pässword"), std::string::npos) << shown;
    }
    for (const auto& texts : driver->visibleTexts()) EXPECT_EQ(texts.find("s3cret"), std::string::npos);
    for (const auto& line : logged) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;

    // With secure entry off again, the description does contain the text.
    field->setSecureTextEntry(false);
    EXPECT_NE(field->description().find(secret), std::string::npos) << "a plain field describes its text";
}

// A form longer than its scroll view, or a scroll view reaching past the
// window's bottom: return walks the fields in order and each focused field
// ends up wholly in sight; return in the last runs the form's action.
TEST_F(TextFields, ReturnWalksAChainedFormAndKeepsTheFocusedFieldInSight) {
    // Runs the form once with a scroll view shorter than its content and once with one reaching
    // past the 667-point window.
    struct Case {
        const char* name;
        CGRect scrollerFrame;  // in the 375 x 667 window
    };
    for (const Case& c : {Case{"scroll view shorter than its content", {0, 64, 375, 300}},
                          Case{"scroll view running past the window's bottom", {0, 64, 375, 1000}}}) {
        SCOPED_TRACE(c.name);
        auto scroller = add(UIView::make<UIScrollView>(), c.scrollerFrame);
        scroller->setClipsToBounds(true);
        // Content 1600 tall holds fields at 20, 640 and 1100. At 640 the second field is out of
        // sight in both cases: past 300 in the first, and past the 603 points left above the
        // window's bottom in the second.
        scroller->setContentSize({375, 1600});
        std::vector<std::shared_ptr<UITextField>> fields;
        for (double y : {20.0, 640.0, 1100.0}) {
            auto f = UIView::make<UITextField>(CGRect{20, y, 300, 34});
            scroller->addSubview(f);
            fields.push_back(f);
        }
        int lastRuns = 0;
        // The action passed in runs on return in the last field. It counts the run and ends
        // editing there.
        UITextFieldChain chain(fields, [&](UITextField& last) {
            ++lastRuns;
            last.resignFirstResponder();
        });
        chain.attachToReturnKeys();
        host->renderFrame();

        driver->tap(*fields[0]);
        ASSERT_EQ(driver->focusedView(), fields[0].get());
        for (std::size_t i = 1; i < fields.size(); ++i) {
            // The next field starts out of sight, so the scroll on return is what brings it into
            // view.
            EXPECT_FALSE(driver->isWhollyInView(*fields[i]));
            driver->pressKey(UIKey::Return);
            EXPECT_EQ(driver->focusedView(), fields[i].get());
            EXPECT_TRUE(driver->isWhollyInView(*fields[i])) << "field " << i;
            EXPECT_EQ(lastRuns, 0);
        }
        // The last field has no field after it.
        EXPECT_EQ(chain.fieldAfter(*fields[2]), nullptr);
        driver->pressKey(UIKey::Return);
        EXPECT_EQ(lastRuns, 1);
        // The action resigned the last field, so nothing holds focus.
        EXPECT_EQ(driver->focusedView(), nullptr);
        // A field already in sight does not move the content.
        const CGPoint offset = scroller->contentOffset();
        fields[2]->becomeFirstResponder();
        // The last field is already in sight, so focusing it leaves the offset untouched.
        EXPECT_EQ(scroller->contentOffset(), offset);
        fields[2]->resignFirstResponder();
        // Removed so the second case starts with its own scroll view alone.
        scroller->removeFromSuperview();
    }
}
