/*
 * UI tests that place a WebPageView in a headless UI host, load HTML strings against a fixed base
 * URL, and inspect what it lays out. They check the TextBlockView subviews, the WebLinkView tap
 * areas over link text, the pixels drawn and the questions put to the delegate. load drains the
 * driver and renders a frame, so frames and pixels reflect the page that was just loaded. The last
 * test also measures main-thread CPU time and heap growth for a page close to the size cap.
 */
#include "web/views/WebPageView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/testing/UIHostFixture.h"
#include "support/WorkMeasures.h"
#include "web/ReadableText.h"

namespace {

using web::NavigationType;
using web::WebLinkView;
using web::WebPageView;

// Logs every navigation question and answers with allow, so a test can let a tap load or stop it.
class Recorder : public web::WebViewDelegate {
public:
    bool allow = true;
    std::vector<std::pair<std::string, NavigationType>> asked;
    bool shouldStartLoadWithRequest(web::WebView&, const net::URLRequest& r, NavigationType type) override {
        asked.emplace_back(r.url().absoluteString(), type);
        return allow;
    }
};

// Holds six text blocks (heading, paragraph, two list items, quote and preformatted text); neither
// the title nor the script adds a block.
const char* kPage = R"(<html><head><title>Imprint</title><script>alert(1)</script></head><body>
<h1>About Vantuo</h1>
<p>Vantuo plays <b>thousands</b> of stations. Read the <a href="/privacy">privacy policy and the terms of use of this service</a> before you listen.</p>
<ul><li>First point</li><li>Second point with <a href="https://127.0.0.1:9/more">more</a></li></ul>
<blockquote>Music is the shorthand of emotion.</blockquote>
<pre>GET /stations HTTP/1.1</pre>
</body></html>)";

class WebPage : public ui::UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        // Full width, and placed 20 points down from the top of the window.
        page = add(ui::UIView::make<WebPageView>(), {0, 20, 375, 647});
        // The delegate goes on the view's engine, so taps on link views reach the same
        // shouldStartLoadWithRequest.
        page->engine()->setDelegate(delegate);
    }
    void load(const std::string& html) {
        page->loadHTMLString(html, *ns::URL::parse("https://www.vantuo.example/imprint"));
        driver->runUntilIdle();
        // Rendering after idle is what makes pixelAt read the page just loaded.
        host->renderFrame();
    }
    void snapshot(const std::string& name) {
        // Does nothing unless VANTUO_SNAPSHOTS names a directory.
        if (const char* dir = std::getenv("VANTUO_SNAPSHOTS")) driver->snapshot(std::string(dir) + "/" + name + ".png");
    }
    // Matched by accessibility label. A link that wraps has one view per line, so more than one
    // can be returned.
    std::vector<WebLinkView*> links(const std::string& label) {
        std::vector<WebLinkView*> out;
        for (auto* l : page->linkViews())
            if (l->accessibilityLabel() == label) out.push_back(l);
        return out;
    }

    // Pixels drawn in the link colour inside a rectangle of the window.
    int bluePixels(const ui::CGRect& r) {
        int n = 0;
        // Samples every half point, offset a quarter, so a 10 by 4 rectangle gives 20 by 8, that
        // is 160 samples. A sample counts when its blue is above 150, its red below 80 and its
        // green below 140.
        for (double y = r.minY() + 0.25; y < r.maxY(); y += 0.5)
            for (double x = r.minX() + 0.25; x < r.maxX(); x += 0.5) {
                auto p = driver->pixelAt({x, y});
                if (p.b > 150 && p.r < 80 && p.g < 140) ++n;
            }
        return n;
    }

    std::shared_ptr<WebPageView> page;
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
};

TEST_F(WebPage, ThePageIsLaidOutAsBlocksWithLinksDrawnAsLinksOverTheirText) {
    load(kPage);
    snapshot("web-page");
    auto blocks = driver->findAll([](const ui::UIView& v) { return v.className() == "TextBlockView"; });
    ASSERT_EQ(blocks.size(), 6u);  // heading, paragraph, two items, quote, preformatted; no script
    for (std::size_t i = 1; i < blocks.size(); ++i)
        EXPECT_GT(blocks[i]->frame().minY(), blocks[i - 1]->frame().maxY()) << i;
    EXPECT_EQ(blocks[0]->accessibilityValue(), "About Vantuo");
    // The list items stand indented behind their bullets.
    EXPECT_DOUBLE_EQ(blocks[2]->frame().minX(), WebPageView::kMargin);

    // The long link wraps: one tappable area per line, each over link text
    // drawn in the link colour.
    auto policy = links("privacy policy and the terms of use of this service");
    ASSERT_EQ(policy.size(), 2u);
    EXPECT_LT(policy[0]->frame().minY(), policy[1]->frame().minY());
    for (auto* area : policy) {
        // Each tap area's centre lies inside the paragraph block, so it sits over the link text
        // and not beside it.
        EXPECT_TRUE(blocks[1]->frame().contains({area->frame().midX(), area->frame().midY()}));
        EXPECT_EQ(area->url(), "https://www.vantuo.example/privacy");
        // More than 10 link-coloured samples show that the link text under the area is drawn in
        // the link colour.
        EXPECT_GT(bluePixels(driver->frameInWindow(*area)), 10);
    }
    // Plain text is not.
    EXPECT_EQ(bluePixels(driver->frameInWindow(*blocks[0])), 0);
}

// The link is a loopback address: the allowed tap starts a real load.
TEST_F(WebPage, ATappedLinkAsksTheDelegateAsALinkClickAndARefusedOneLoadsNothing) {
    // Refused first, then allowed; kPage is loaded again each round, so the allowed round starts
    // from the imprint page too.
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        load(kPage);
        delegate->asked.clear();
        delegate->allow = allow;
        auto more = links("more");
        ASSERT_EQ(more.size(), 1u);
        driver->tap(*more[0]);
        ASSERT_EQ(delegate->asked.size(), 1u);
        EXPECT_EQ(delegate->asked[0].first, "https://127.0.0.1:9/more");
        EXPECT_EQ(delegate->asked[0].second, NavigationType::LinkClicked);
        // Only an allowed tap starts a load, to the loopback address on port 9; a refused one
        // leaves the request on the imprint page.
        EXPECT_EQ(page->engine()->isLoading(), allow);
        EXPECT_EQ(page->engine()->request()->url().absoluteString(),
                  allow ? "https://127.0.0.1:9/more" : "https://www.vantuo.example/imprint");
        // Stopped so that the next round and the teardown do not wait on the loopback load.
        page->engine()->stopLoading();
        // The text stays until a page arrives.
        EXPECT_EQ(page->engine()->document().blocks.size(), 6u);
    }
    // A tap on plain text is no link.
    delegate->asked.clear();
    auto blocks = driver->findAll([](const ui::UIView& v) { return v.className() == "TextBlockView"; });
    // The heading block contains no link, so a tap on it must ask nothing.
    driver->tap(*blocks[0]);
    EXPECT_TRUE(delegate->asked.empty());
}

TEST_F(WebPage, ALongPageScrollsAndItsLinksFollowTheText) {
    std::string html = "<h2>Stations</h2>";
    // Forty paragraphs, each with its own link to /s/i, so "link 20" lies well below the first
    // screen.
    for (int i = 0; i < 40; ++i)
        html += "<p>Paragraph " + std::to_string(i) + " with a <a href=\"/s/" + std::to_string(i) + "\">link " +
                std::to_string(i) + "</a>.</p>";
    load(html);
    EXPECT_GT(page->contentSize().height, 2 * page->bounds().height());
    auto target = links("link 20");
    ASSERT_EQ(target.size(), 1u);
    EXPECT_FALSE(driver->isVisible(*target[0]));

    // Pans upward from y 600 to y 150; advance then lets the scroll settle before visibility is
    // checked.
    driver->pan({200, 600}, {200, 150}, 0.5, 10, 0.2);
    driver->advance(1);
    ASSERT_TRUE(driver->isVisible(*target[0]));
    // Refused, so that the tap only records the question and loads nothing.
    delegate->allow = false;
    driver->tap(*target[0]);
    ASSERT_EQ(delegate->asked.size(), 1u);
    EXPECT_EQ(delegate->asked[0].first, "https://www.vantuo.example/s/20");

    // A new page starts at its top.
    load("<p>Short</p>");
    EXPECT_EQ(page->contentOffset().y, 0);
    // No link views are left over from the long page.
    EXPECT_TRUE(page->linkViews().empty());
}

// A legal page of megabytes (as a privacy policy was once served) shows its
// beginning and a closing "…": loading, laying out and drawing it costs the
// main thread what a long page costs, and a tap is answered right after.
TEST_F(WebPage, AMultiMegabytePageShowsItsBeginningAtTheCostOfALongPage) {
    std::string html = "<h1>Privacy policy</h1>";
    // Grows until it is within 200 bytes of kMaxPageBytes, so the page stays just under the byte
    // cap while holding far more blocks than are kept.
    for (int i = 0; html.size() < web::WebView::kMaxPageBytes - 200; ++i)
        html += "<p>Section " + std::to_string(i) + ": we keep what you tell us only as long as the service needs it, "
                "see <a href=\"/s/" + std::to_string(i) + "\">paragraph " + std::to_string(i) + "</a>.</p>";
    // Heap and CPU time are measured around the load alone, which covers parsing, layout and the
    // first drawing.
    const std::size_t heapBefore = vantuo::test::heapInUse();
    const double cpuBefore = vantuo::test::threadCPUSeconds();
    load(html);
    const double cpu = vantuo::test::threadCPUSeconds() - cpuBefore;
    EXPECT_LT(cpu, 3.0) << "CPU seconds of the main thread to load, lay out and draw";
    // Heap growth is counted in millions of bytes.
    EXPECT_LT((double(vantuo::test::heapInUse()) - double(heapBefore)) / 1e6, 150.0) << "MB kept for the page";

    auto blocks = driver->findAll([](const ui::UIView& v) { return v.className() == "TextBlockView"; });
    ASSERT_FALSE(blocks.empty());
    // Allows kMaxReadableBlocks blocks plus one more for the closing ellipsis.
    EXPECT_LE(blocks.size(), web::kMaxReadableBlocks + 1);
    EXPECT_EQ(blocks.back()->accessibilityValue(), "\u2026") << "the page says it goes on";
    EXPECT_EQ(blocks.front()->accessibilityValue(), "Privacy policy");

    // The screen still answers: the first link, tapped, is asked about.
    delegate->allow = false;
    auto first = links("paragraph 0");
    ASSERT_EQ(first.size(), 1u);
    // Times the tap alone, which must cost the main thread under half a second on a page this
    // large.
    const double tapBefore = vantuo::test::threadCPUSeconds();
    driver->tap(*first[0]);
    EXPECT_LT(vantuo::test::threadCPUSeconds() - tapBefore, 0.5);
    ASSERT_EQ(delegate->asked.size(), 1u);
    EXPECT_EQ(delegate->asked[0].first, "https://www.vantuo.example/s/0");
}

}  // namespace
