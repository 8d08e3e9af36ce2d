#include "ui/core/UILabel.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <functional>

#include "support/TestEnvironment.h"
#include "support/WorkMeasures.h"
#include "ui/core/UITextView.h"
#include "ui/core/Render.h"
#include "ui/core/TextLayout.h"

namespace {

using namespace ui;

const std::string kEllipsis = "\xE2\x80\xA6";

TEST(UIFont, NamedFacesResolveThroughTheRegistry) {
    struct Case {
        const char* name;
        const char* family;
        bool bold;
        bool italic;
    };
    const std::vector<Case> cases = {
        {"RadioSans", "Roboto", false, false},
        {"RadioSans-Light", "Roboto", false, false},
        {"RadioSans-LightItalic", "Roboto", false, true},
        {"RadioSans-Bold", "Roboto", true, false},
        {"RadioSans-Cond", "Roboto Condensed", false, false},
        {"Roboto-Medium", "Roboto", false, false},
    };
    for (const auto& c : cases) {
        auto font = UIFont::fontWithName(c.name, 14);
        ASSERT_TRUE(font) << c.name;
        EXPECT_EQ(font->familyName(), c.family) << c.name;
        EXPECT_EQ(font->fontName(), c.name);
        EXPECT_DOUBLE_EQ(font->pointSize(), 14);
        const auto traits = font->fontDescriptor()->symbolicTraits();
        EXPECT_EQ(bool(traits & UIFontDescriptorTraitBold), c.bold) << c.name;
        EXPECT_EQ(bool(traits & UIFontDescriptorTraitItalic), c.italic) << c.name;
        EXPECT_GT(font->lineHeight(), 14) << c.name;
        EXPECT_LT(font->descender(), 0) << c.name;
    }
    for (const char* unknown : {"Helvetica-Nonesuch", "RadioSans-Heavy", "", "NoSuchFamily"})
        EXPECT_EQ(UIFont::fontWithName(unknown, 14), nullptr) << unknown;
}

TEST(UIFont, BoldTraitAndSystemFonts) {
    auto light = UIFont::fontWithName("RadioSans-Light", 20);
    auto bold = light->fontDescriptor()->fontDescriptorWithSymbolicTraits(UIFontDescriptorTraitBold);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->style(), "Bold");
    auto font = UIFont::fontWithDescriptor(*bold, 0);
    EXPECT_DOUBLE_EQ(font->pointSize(), 20);
    // Bold text is wider than regular text of the same size.
    EXPECT_GT(sizeOfText("Morning Radio", UIFont::boldSystemFontOfSize(17)).width,
              sizeOfText("Morning Radio", UIFont::systemFontOfSize(17)).width);
}

TEST(TextLayout, MeasuresAndTruncates) {
    TextLayoutParams oneLine;
    oneLine.font = UIFont::systemFontOfSize(17);
    const CGSize natural = TextLayout::make("The quick brown fox jumps over the lazy dog", oneLine)->size();
    EXPECT_GT(natural.width, 250);
    EXPECT_NEAR(natural.height, oneLine.font->lineHeight(), 2);

    struct Case {
        const char* name;
        std::string text;
        int lines;
        NSLineBreakMode mode;
        double width;
        int expectLines;
        bool truncated;
    };
    const std::string longText = "The quick brown fox jumps over the lazy dog and keeps running far away";
    const std::vector<Case> cases = {
        {"fits", "Radio", 1, NSLineBreakMode::ByTruncatingTail, 200, 1, false},
        {"tail truncation", longText, 1, NSLineBreakMode::ByTruncatingTail, 120, 1, true},
        {"two lines then ellipsis", longText, 2, NSLineBreakMode::ByTruncatingTail, 120, 2, true},
        {"unlimited lines wrap", longText, 0, NSLineBreakMode::ByWordWrapping, 120, 5, false},
        {"word wrapping clips extra lines", longText, 2, NSLineBreakMode::ByWordWrapping, 120, 2, true},
        {"paragraphs beyond the limit", "one\ntwo\nthree", 2, NSLineBreakMode::ByTruncatingTail, 200, 2, true},
        {"Cyrillic", "Пример длинного текста для проверки переноса строк", 0, NSLineBreakMode::ByWordWrapping, 120, 3, false},
        {"CJK breaks between characters", "日本語のテキストは単語の間に空白がありません", 0, NSLineBreakMode::ByWordWrapping, 100, 3, false},
    };
    for (const auto& c : cases) {
        TextLayoutParams p = oneLine;
        p.numberOfLines = c.lines;
        p.lineBreakMode = c.mode;
        p.width = c.width;
        auto layout = TextLayout::make(c.text, p);
        if (c.expectLines >= 3)
            EXPECT_GE(layout->lineCount(), c.expectLines) << c.name;
        else
            EXPECT_EQ(layout->lineCount(), c.expectLines) << c.name;
        EXPECT_EQ(layout->isTruncated(), c.truncated) << c.name;
        EXPECT_LE(layout->size().width, c.width + 0.01) << c.name;
        EXPECT_GT(layout->size().width, 0) << c.name;
    }
}

TEST(TextLayout, RepeatedMeasurementIsCached) {
    TextLayoutParams p;
    p.font = UIFont::fontWithName("RadioSans-Bold", 15);
    auto first = TextLayout::make("Cached title", p);
    const auto builds = TextLayout::buildCount();
    auto again = TextLayout::make(std::string("Cached title"), p);
    EXPECT_EQ(first, again);
    EXPECT_EQ(TextLayout::buildCount(), builds);
    p.width = 50;
    TextLayout::make("Cached title", p);
    EXPECT_EQ(TextLayout::buildCount(), builds + 1);
}

// Counts columns with dark ink in a rendered label.
int inkRight(const UIView& view) {
    Renderer r(2);
    auto root = const_cast<UIView&>(view).shared_from_this();
    r.render(*root);
    int right = -1;
    for (double x = 0; x < view.bounds().size.width; x += 0.5)
        for (double y = 0; y < view.bounds().size.height; y += 0.5)
            if (r.pixelAt({x, y}).a > 100) right = static_cast<int>(x);
    return right;
}

TEST(UILabel, TextAfterANulIsDrawnAsAfterOtherControlCharacters) {
    const auto widthOf = [](std::string text) {
        auto label = UIView::make<UILabel>();
        label->setFont(UIFont::fontWithName("RadioSans", 17));
        label->setText(std::move(text));
        label->sizeToFit();
        return label->bounds().size.width;
    };
    using namespace std::string_literals;
    const double withNul = widthOf("ctl\0 end"s), withBell = widthOf("ctl\a end"s);
    EXPECT_GT(withNul, widthOf("ctl") + 10) << "the text after the NUL is not drawn";
    EXPECT_EQ(withNul, withBell);
}

TEST(UILabel, LayoutAndDrawingAgreeOnTheWidth) {
    for (const std::string text : {"Jazz Radio Berlin", "Радио Маяк", "東京ラジオ", "Ünïcödé Ŵïdth"}) {
        auto label = UIView::make<UILabel>();
        label->setFont(UIFont::fontWithName("RadioSans", 17));
        label->setText(text);
        label->sizeToFit();
        const CGSize size = label->bounds().size;
        EXPECT_EQ(size, label->intrinsicContentSize()) << text;
        // At its own size nothing is cut, and the ink stays inside.
        EXPECT_FALSE(label->currentLayout()->isTruncated()) << text;
        const int right = inkRight(*label);
        EXPECT_GT(right, size.width * 0.7) << text;
        EXPECT_LT(right, size.width) << text;
        // One point narrower truncates.
        label->setFrame({0, 0, size.width - 1, size.height});
        EXPECT_TRUE(label->currentLayout()->isTruncated()) << text;
    }
}

TEST(UILabel, AttributedRangesAndLineHeight) {
    auto label = UIView::make<UILabel>();
    label->setNumberOfLines(0);
    NSAttributedString plain("line one\nline two");
    NSParagraphStyle tall;
    tall.lineHeightMultiple = 2.0;
    TextAttributes tallLines;
    tallLines.paragraphStyle = tall;
    NSAttributedString spaced("line one\nline two", tallLines);
    label->setAttributedText(std::make_shared<NSAttributedString>(plain));
    const double plainHeight = label->intrinsicContentSize().height;
    label->setAttributedText(std::make_shared<NSAttributedString>(spaced));
    EXPECT_GT(label->intrinsicContentSize().height, plainHeight * 1.6);

    // A bigger font on part of the text makes it wider; colour ranges paint.
    NSAttributedString mixed("Now playing: Jazz");
    TextAttributes loud;
    loud.font = UIFont::boldSystemFontOfSize(30);
    loud.foregroundColor = UIColor::redColor();
    mixed.addAttributes(loud, mixed.rangeOfString("Jazz"));
    label->setNumberOfLines(1);
    label->setAttributedText(std::make_shared<NSAttributedString>(mixed));
    label->sizeToFit();
    EXPECT_GT(label->bounds().size.height, 30);
    Renderer r(2);
    r.render(*label);
    bool sawRed = false;
    for (double x = label->bounds().size.width * 0.7; x < label->bounds().size.width; x += 0.5)
        for (double y = 0; y < label->bounds().size.height; y += 0.5) {
            const auto p = r.pixelAt({x, y});
            if (p.a > 200 && p.r > 200 && p.g < 60) sawRed = true;
        }
    EXPECT_TRUE(sawRed);
}

// A sentence that puts an isolated name from outside (U+2068 ... U+2069)
// among its own words is drawn in its own words' direction: a right-to-left
// name at its start, or an override in the name, no longer turns the
// sentence around. The words are told apart by colour in the drawn pixels.
TEST(UILabel, ASentenceKeepsItsOwnWordsInOrderAroundAnIsolatedName) {
    const std::string fsi = "\u2068", pdi = "\u2069";
    struct Case {
        const char* what;
        std::string text;
        std::string first, name, last;  // a word of the sentence's, the name, its last character
        bool rightToLeft;               // the sentence's own direction
    };
    const Case cases[] = {
        {"a right-to-left name first", fsi + "\u05E9\u05DC\u05D5\u05DD" + pdi + " did not play Spree Pop.", "did",
         "\u05E9\u05DC\u05D5\u05DD", ".", false},
        {"an override in a title", "No stations found for " + fsi + "\u202Eabc" + pdi + ".", "No", "\u202Eabc", ".",
         false},
        {"a left-to-right name in a right-to-left sentence", "\u05E9\u05DC\u05D5\u05DD " + fsi + "Spree Pop" + pdi + ".",
         "\u05E9\u05DC\u05D5\u05DD", "Spree Pop", ".", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NSAttributedString text(c.text);
        const auto paint = [&](const std::string& part, UIColorPtr colour, bool lastOne) {
            TextAttributes a;
            a.foregroundColor = std::move(colour);
            const auto at = lastOne ? c.text.rfind(part) : c.text.find(part);
            ASSERT_NE(at, std::string::npos);
            text.addAttributes(a, {at, part.size()});
        };
        paint(c.first, UIColor::greenColor(), false);
        paint(c.name, UIColor::redColor(), false);
        paint(c.last, UIColor::blueColor(), true);
        auto label = UIView::make<UILabel>();
        label->setFont(UIFont::fontWithName("RadioSans", 20));
        label->setAttributedText(std::make_shared<NSAttributedString>(text));
        label->sizeToFit();
        Renderer r(2);
        r.render(*label);
        // The leftmost column each colour's ink reaches.
        double green = 1e9, red = 1e9, blue = 1e9;
        for (double x = 0; x < label->bounds().size.width; x += 0.5)
            for (double y = 0; y < label->bounds().size.height; y += 0.5) {
                const auto p = r.pixelAt({x, y});
                if (p.a < 150) continue;
                if (p.g > 150 && p.r < 80 && p.b < 80) green = std::min(green, x);
                if (p.r > 150 && p.g < 80 && p.b < 80) red = std::min(red, x);
                if (p.b > 150 && p.r < 80 && p.g < 80) blue = std::min(blue, x);
            }
        ASSERT_LT(std::max({green, red, blue}), 1e9) << "a part was not drawn";
        if (c.name == "\u202Eabc") {
            EXPECT_LT(green, red);
            EXPECT_LT(red, blue) << "the full stop went into the override";
        } else if (!c.rightToLeft) {
            EXPECT_LT(red, green);
            EXPECT_LT(green, blue);
        } else {
            EXPECT_LT(blue, red);
            EXPECT_LT(red, green);
        }
    }
}

TEST(UILabel, ShrinksToFitDownToTheMinimumScale) {
    auto label = UIView::make<UILabel>(CGRect{0, 0, 100, 30});
    label->setFont(UIFont::systemFontOfSize(20));
    label->setText("A rather long station name");
    EXPECT_DOUBLE_EQ(label->effectiveFontSize(), 20);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.3);
    EXPECT_LT(label->effectiveFontSize(), 20);
    EXPECT_GE(label->effectiveFontSize(), 6);
    EXPECT_FALSE(label->currentLayout()->isTruncated());
    label->setMinimumScaleFactor(0.9);
    EXPECT_DOUBLE_EQ(label->effectiveFontSize(), 18);
    EXPECT_TRUE(label->currentLayout()->isTruncated());
}

TEST(UILabel, BaselinesForLayout) {
    auto label = UIView::make<UILabel>();
    label->setFont(UIFont::systemFontOfSize(20));
    label->setText("Baseline");
    label->sizeToFit();
    const double first = label->firstBaselineOffsetFromTop();
    EXPECT_NEAR(first, label->font()->ascender(), 1.5);
    EXPECT_NEAR(label->lastBaselineOffsetFromBottom(), -label->font()->descender(), 1.5);
    // In a taller box the text is centred vertically.
    label->setFrame({0, 0, label->bounds().size.width, label->bounds().size.height + 20});
    EXPECT_NEAR(label->firstBaselineOffsetFromTop(), first + 10, 0.5);
}

}  // namespace

namespace {

TEST(UILabel, MultiLineLabelsWrapAtTheirWidth) {
    auto label = ui::UIView::make<ui::UILabel>(ui::CGRect{0, 0, 300, 20});
    label->setNumberOfLines(0);
    label->setText("A station that plays the best of jazz, soul and funk through the night");
    const double wide = label->intrinsicContentSize().height;
    label->setFrame({0, 0, 100, 20});
    const double narrow = label->intrinsicContentSize().height;
    EXPECT_GT(narrow, wide * 2);
    EXPECT_LE(label->intrinsicContentSize().width, 100);
    label->setPreferredMaxLayoutWidth(300);
    EXPECT_EQ(label->intrinsicContentSize().height, wide);
}

// A description from outside may be megabytes of plain text. Whatever view
// shows it, measuring and drawing it costs what a screenful costs: the text
// is cut with an ellipsis before it is laid out.
TEST(UILabel, ALongTextFromOutsideCostsABoundedLayout) {
    std::string text;
    while (text.size() < 3'000'000) text += "Night owls and early birds share this frequency, all day long. ";
    const auto measure = [](const char* road, const std::function<std::shared_ptr<UIView>()>& show) {
        SCOPED_TRACE(road);
        const std::size_t heapBefore = vantuo::test::heapInUse();
        const double cpuBefore = vantuo::test::threadCPUSeconds();
        auto view = show();
        view->setFrame({0, 0, 320, 2000});
        view->sizeThatFits({320, 0});
        view->intrinsicContentSize();
        Renderer(2).render(*view);
        const double cpu = vantuo::test::threadCPUSeconds() - cpuBefore;
        const double grownMB = (double(vantuo::test::heapInUse()) - double(heapBefore)) / 1e6;
        EXPECT_LT(cpu, 2.0) << "CPU seconds on the thread that lays out";
        EXPECT_LT(grownMB, 64.0) << "heap kept";
        TextLayout::clearCache();
    };
    measure("plain label", [&] {
        auto label = UIView::make<UILabel>();
        label->setNumberOfLines(0);
        label->setText(text);
        EXPECT_LE(label->text().size(), kMaxLaidOutCharacters + kEllipsis.size());
        EXPECT_EQ(label->text().substr(label->text().size() - kEllipsis.size()), kEllipsis);
        return label;
    });
    measure("attributed label", [&] {
        auto label = UIView::make<UILabel>();
        label->setNumberOfLines(0);
        auto attributed = std::make_shared<NSAttributedString>(text);
        TextAttributes bold;
        bold.font = UIFont::boldSystemFontOfSize(17);
        attributed->addAttributes(bold, NSMakeRange(0, 5));
        label->setAttributedText(attributed);
        EXPECT_LE(label->attributedText()->length(), kMaxLaidOutCharacters + kEllipsis.size());
        EXPECT_TRUE(label->attributedText()->attributesAtIndex(0).font) << "the kept part keeps its attributes";
        return label;
    });
    measure("text view", [&] {
        auto view = UIView::make<UITextView>();
        view->setText(text);
        return view;
    });
    measure("a layout asked for directly", [&] {
        auto label = UIView::make<UILabel>();
        TextLayoutParams params;
        params.numberOfLines = 0;
        params.width = 320;
        EXPECT_GT(TextLayout::make(text, params)->lineCount(), 1);
        return label;
    });
}

}  // namespace

namespace {

// A text of line breaks is short in characters and thousands of lines tall:
// whatever breaks it uses, a view lays out and draws at most
// kMaxLaidOutLines of it, with an ellipsis after the last.
TEST(TextLayout, AnyTextFromOutsideIsLaidOutInBoundedLines) {
    for (const std::string lineBreak : {"\n", "\r\n", "\r", "\u2028", "\u2029", "\n\n\n"}) {
        SCOPED_TRACE(testing::PrintToString(lineBreak));
        std::string text;
        for (int i = 0; i < 100'000 / int(lineBreak.size()); ++i) text += lineBreak;
        text = "Show notes" + text + "the end";
        auto label = UIView::make<UILabel>(CGRect{0, 0, 320, 20});
        label->setNumberOfLines(0);
        label->setText(text);
        EXPECT_LE(label->currentLayout()->lineCount(), int(kMaxLaidOutLines));
        EXPECT_EQ(label->text().rfind(kEllipsis), label->text().size() - kEllipsis.size());
        auto view = UIView::make<UITextView>(CGRect{0, 0, 320, 400});
        view->setText(text);
        EXPECT_LE(view->sizeThatFits({320, 0}).height, label->sizeThatFits({320, 0}).height + 20);
        TextLayoutParams params;
        params.numberOfLines = 0;
        params.width = 320;
        EXPECT_LE(TextLayout::make(NSAttributedString(text), params)->lineCount(), int(kMaxLaidOutLines));
    }
    // A text within both bounds is laid out as it is.
    const std::string lines = "one\ntwo\r\nthree";
    EXPECT_EQ(boundedForLayout(lines), lines);
}

// Wrapping makes lines too: a description of one unbroken word of 8,000
// characters, laid out at width 0 (as a label is before its width is
// known) or a few points, was 8,000 lines, and Pango's work for a word
// longer than its line grows with the square of the word. The layout keeps
// kMaxLaidOutLines of them, marked cut, and costs about what the same
// characters broken into two-letter words do.
TEST(TextLayout, LinesMadeByWrappingAreBoundedToo) {
    const std::string word(8'000, 'w');
    std::string words;
    while (words.size() < word.size()) words += "w ";
    const auto layOut = [](const std::string& text, CGFloat width, int numberOfLines, NSLineBreakMode mode) {
        TextLayoutParams params;
        params.width = width;
        params.numberOfLines = numberOfLines;
        params.lineBreakMode = mode;
        TextLayout::clearCache();  // a reading again is a layout again
        const double before = vantuo::test::threadCPUSeconds();
        const auto layout = TextLayout::make(text, params);
        const double cpu = vantuo::test::threadCPUSeconds() - before;
        EXPECT_LE(layout->lineCount(), int(kMaxLaidOutLines));
        EXPECT_TRUE(layout->isTruncated());
        return cpu;
    };
    const struct {
        CGFloat width;
        int numberOfLines;
        NSLineBreakMode mode;
    } cases[] = {
        {0, 0, NSLineBreakMode::ByWordWrapping},   {3, 0, NSLineBreakMode::ByWordWrapping},
        {0, 0, NSLineBreakMode::ByCharWrapping},   {0, 3, NSLineBreakMode::ByWordWrapping},
        {0, 300, NSLineBreakMode::ByTruncatingTail},
    };
    // The first layout of a run pays for the fonts.
    (void)TextLayout::make(std::string(500, 'w'), TextLayoutParams{});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << ", " << c.numberOfLines << " lines, mode "
                                        << int(c.mode));
        const auto cpu = vantuo::test::compareCPU(
            [&](bool unbroken) { return layOut(unbroken ? word : words, c.width, c.numberOfLines, c.mode); }, 4, 0.25);
        EXPECT_LT(cpu.costly, cpu.bound) << cpu.costly << " s against " << cpu.harmless << " s";
    }
    // The label that measures a description before its width is known.
    auto label = UIView::make<UILabel>(CGRect{0, 0, 0, 20});
    label->setNumberOfLines(0);
    label->setText(word);
    EXPECT_LE(label->currentLayout()->lineCount(), int(kMaxLaidOutLines));
    const auto lines = label->currentLayout()->lines();
    EXPECT_EQ(lines.back().substr(lines.back().size() - kEllipsis.size()), kEllipsis);
    TextLayout::clearCache();
}

// Each edit of a long text typed into a field, or each long description
// shown, is a layout of its own. The cache keeps recent ones, but the memory
// they hold stays within its bytes, not a thousand times a long layout.
TEST(TextLayout, ManyLongLayoutsKeepTheCacheWithinItsBytes) {
    TextLayout::clearCache();
    const std::size_t heapBefore = vantuo::test::heapInUse();
    std::size_t made = 0;
    for (int i = 0; i < 150; ++i) {
        std::string text;
        while (text.size() < 4000) text += "edit " + std::to_string(i) + " of a long search term ";
        TextLayoutParams params;
        params.numberOfLines = 0;
        params.width = 320;
        made += TextLayout::make(text, params)->bytes();
    }
    EXPECT_GT(made, 4 * TextLayout::kCacheByteLimit) << "the layouts made hold far more than the cache keeps";
    EXPECT_LE(TextLayout::cachedBytes(), TextLayout::kCacheByteLimit);
    const double grownMB = (double(vantuo::test::heapInUse()) - double(heapBefore)) / 1e6;
    EXPECT_LT(grownMB, 2.0 * TextLayout::kCacheByteLimit / 1e6) << "heap kept by the cache";
    // Short texts still fill the cache up to its count.
    TextLayout::clearCache();
    const auto builds = TextLayout::buildCount();
    for (int i = 0; i < 2; ++i)
        for (int n = 0; n < 1000; ++n) TextLayout::make("Station " + std::to_string(n), TextLayoutParams{});
    EXPECT_EQ(TextLayout::buildCount(), builds + 1000) << "a second pass over 1,000 short labels is served cached";
    TextLayout::clearCache();
}

}  // namespace

namespace {

// The beginning of `text` that its first `count` lines show (lines leave
// out the breaks between paragraphs).
std::string keptText(const std::string& text, const std::vector<std::string>& lines, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
        EXPECT_EQ(text.compare(at, lines[i].size(), lines[i]), 0) << "line " << i << " is the text's own";
        at += lines[i].size();
        if (at < text.size() && text[at] == '\n') ++at;
    }
    return text.substr(0, at);
}

bool endsWithEllipsis(const std::string& line) {
    return line.size() >= kEllipsis.size() && line.compare(line.size() - kEllipsis.size(), kEllipsis.size(), kEllipsis) == 0;
}

// A cut text keeps to its lines: its "…" ends the last one, whatever
// paragraphs come before, instead of wrapping onto a line of its own when
// the last kept line is full. Lines before the cut are the text's own
// (wrapped by word or by character as it asks).
TEST(TextLayout, ACutEndsOnItsLastLineWithTheEllipsis) {
    const std::string show =
        "Morning show\nNews, weather and the best music of the eighties and nineties with your host every "
        "weekday from six";
    struct Case {
        const char* name;
        std::string text;
        int lines;
        NSLineBreakMode mode;
        double width;
    };
    const std::vector<Case> cases = {
        {"a full line after a short paragraph", show, 2, NSLineBreakMode::ByTruncatingTail, 320},
        {"the same at one line", show, 1, NSLineBreakMode::ByTruncatingTail, 320},
        {"three paragraphs into two lines", "one\ntwo\nthree", 2, NSLineBreakMode::ByTruncatingTail, 200},
        {"a long first paragraph", show.substr(13) + "\nand more", 2, NSLineBreakMode::ByTruncatingTail, 320},
        {"head truncation cut between paragraphs", show, 2, NSLineBreakMode::ByTruncatingHead, 320},
        {"character wrapping", show + "\nTraffic", 3, NSLineBreakMode::ByCharWrapping, 150},
        {"word wrapping", show + "\nTraffic", 3, NSLineBreakMode::ByWordWrapping, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextLayoutParams p;
        p.font = UIFont::fontWithName("RadioSans", 17);
        p.numberOfLines = c.lines;
        p.lineBreakMode = c.mode;
        p.width = c.width;
        const auto layout = TextLayout::make(c.text, p);
        const auto lines = layout->lines();
        EXPECT_EQ(layout->lineCount(), c.lines);
        EXPECT_TRUE(layout->isTruncated());
        EXPECT_LE(layout->size().width, c.width + 0.01);
        const bool truncating = c.mode != NSLineBreakMode::ByCharWrapping && c.mode != NSLineBreakMode::ByWordWrapping;
        if (truncating) {
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(endsWithEllipsis(lines.back())) << lines.back();
            EXPECT_GT(lines.back().size(), kEllipsis.size()) << "the last line holds more than the ellipsis";
        }
        // The kept lines are those the text makes uncut, in its own wrapping.
        p.numberOfLines = 0;
        const auto whole = TextLayout::make(c.text, p)->lines();
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], whole[i]) << "line " << i;
    }
}

// The bound of kMaxLaidOutLines works the same way: a long text wrapped at a
// narrow width keeps exactly that many lines, the last ending with "…",
// wrapped as the text asks (character wrapping was laid out again by word,
// and each paragraph kept its own bound: 374 lines).
TEST(TextLayout, TheLineBoundKeepsTheTextsWrappingAndEndsOnItsLastLine) {
    std::string text;
    for (int i = 0; text.size() < 7'000; ++i)
        text += (i % 7 == 6 ? "\n" : "") + std::string("Night owls and early birds share this frequency ");
    for (const NSLineBreakMode mode : {NSLineBreakMode::ByWordWrapping, NSLineBreakMode::ByCharWrapping,
                                       NSLineBreakMode::ByTruncatingTail}) {
        SCOPED_TRACE(int(mode));
        TextLayoutParams p;
        p.font = UIFont::fontWithName("RadioSans", 15);
        p.numberOfLines = 0;
        p.lineBreakMode = mode;
        p.width = 120;
        const auto layout = TextLayout::make(text, p);
        const auto lines = layout->lines();
        EXPECT_EQ(layout->lineCount(), int(kMaxLaidOutLines));
        EXPECT_TRUE(layout->isTruncated());
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(endsWithEllipsis(lines.back())) << lines.back();
        EXPECT_GT(lines.back().size(), kEllipsis.size());
        // The kept text, laid out on its own, makes the same lines.
        const std::string kept = keptText(text, lines, lines.size() - 1);
        const auto alone = TextLayout::make(kept, p)->lines();
        ASSERT_GE(alone.size(), lines.size() - 1);
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_EQ(lines[i], alone[i]) << "line " << i;
    }
}

// A label of a few lines showing a long paragraph (a station's description
// in a list row) lays out a beginning of about its own lines, not the
// bound's 250: the cut made of a 7,900-character paragraph at two lines
// looked for them among 252, and cost a list's frame 7-8 ms. The lines kept
// are those of the whole text laid out uncut.
TEST(TextLayout, AFewLinesOfALongParagraphLayOutOnlyAboutThoseLines) {
    std::string paragraph;
    while (paragraph.size() < 7'900) paragraph += "Night owls and early birds share this frequency, all day long. ";
    paragraph.resize(7'900);
    for (const int kept : {2, 3, 5}) {
        SCOPED_TRACE(testing::Message() << kept << " lines");
        TextLayoutParams p;
        p.font = UIFont::fontWithName("RadioSans", 15);
        p.numberOfLines = kept;
        p.lineBreakMode = NSLineBreakMode::ByTruncatingTail;
        p.width = 300;
        TextLayout::clearCache();
        const auto before = TextLayout::linesLaidOut();
        const auto layout = TextLayout::make(paragraph, p);
        const auto laidOut = TextLayout::linesLaidOut() - before;
        EXPECT_EQ(layout->lineCount(), kept);
        EXPECT_TRUE(layout->isTruncated());
        // A few beginnings and the cut: some ten lines, where growing the
        // beginnings towards 252 lines went on to the whole paragraph (53).
        EXPECT_LE(laidOut, 30u) << "lines laid out for a label of " << kept;
        const auto lines = layout->lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(endsWithEllipsis(lines.back())) << lines.back();
        p.numberOfLines = 0;
        const auto whole = TextLayout::make(paragraph.substr(0, 1'000), p)->lines();
        ASSERT_GE(whole.size(), lines.size());
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], whole[i]) << "line " << i;
    }
    // A title that fits its two lines is laid out once, whole: one line.
    TextLayoutParams p;
    p.font = UIFont::fontWithName("RadioSans", 15);
    p.numberOfLines = 2;
    p.lineBreakMode = NSLineBreakMode::ByTruncatingTail;
    p.width = 300;
    TextLayout::clearCache();
    const auto before = TextLayout::linesLaidOut();
    EXPECT_EQ(TextLayout::make("Mara Linden \u2013 Paper Planes", p)->lineCount(), 1);
    EXPECT_EQ(TextLayout::linesLaidOut() - before, 1u);
    TextLayout::clearCache();
}

// What a label measures for a cut text is what it draws: two lines of
// height, and no ink below them.
TEST(UILabel, ACutLabelMeasuresTheLinesItDraws) {
    auto label = UIView::make<UILabel>(CGRect{0, 0, 320, 200});
    label->setFont(UIFont::fontWithName("RadioSans", 17));
    label->setNumberOfLines(2);
    label->setPreferredMaxLayoutWidth(320);
    label->setText("Morning show\nNews, weather and the best music of the eighties and nineties with your host every "
                   "weekday from six");
    const double height = label->intrinsicContentSize().height;
    EXPECT_NEAR(height, 2 * label->font()->lineHeight(), 2);
    label->setFrame({0, 0, 320, height + 40});
    label->setTextAlignment(NSTextAlignment::Left);
    Renderer r(2);
    r.render(*label);
    // The text is centred vertically: its two lines stand between 20 and
    // 20 + height points; nothing is drawn below.
    int lowestInk = -1;
    for (double y = 0; y < height + 40; y += 0.5)
        for (double x = 0; x < 320; x += 1)
            if (r.pixelAt({x, y}).a > 60) lowestInk = static_cast<int>(y);
    EXPECT_GT(lowestInk, 20 + height / 2);
    EXPECT_LE(lowestInk, 20 + height);
}

}  // namespace
