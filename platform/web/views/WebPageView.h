#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/controls/UIControl.h"
#include "ui/core/NSAttributedString.h"
#include "ui/core/TextLayout.h"
#include "ui/core/UIScrollView.h"
#include "web/WebView.h"

namespace web {

// One block of the page (paragraph, heading, list item, quote,
// preformatted text) laid out at the view's width and drawn.
class TextBlockView : public ui::UIView {
public:
    TextBlockView(const TextBlock& block, ui::NSAttributedString text);
    std::string className() const override { return "TextBlockView"; }
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const ui::CGRect& rect) override;
    ui::CGSize sizeThatFits(ui::CGSize size) const override;
    std::string accessibilityValue() const override { return text_.string(); }

    // The rectangles (one per line it spans) of the text's bytes [begin,
    // end), in this view's space, at the current width.
    std::vector<ui::CGRect> rectsOfRange(std::size_t begin, std::size_t end) const;

private:
    std::shared_ptr<const ui::TextLayout> layoutAt(double width) const;
    ui::CGRect textFrame(double width) const;

    TextBlock::Kind kind_;
    int level_;
    ui::NSAttributedString text_;
};

// The tappable area of a link (one per line the link spans). Found by the
// link's text (label) and address (value).
class WebLinkView : public ui::UIControl {
public:
    WebLinkView(std::string text, std::string url);
    std::string className() const override { return "WebLinkView"; }
    const std::string& url() const { return url_; }
    void setHighlighted(bool highlighted) override;

private:
    std::string url_;
};

// The web view on screen: the engine's readable text laid out in a scroll
// view (headings, paragraphs, list items with bullets, quotes, preformatted
// text; links blue and underlined). A tap on a link is the engine's
// clickLink: the delegate's should-start hears it as a link click and, when
// it agrees, the linked page loads and replaces the text. The page is
// rebuilt whenever the engine's document changes and laid out again when
// the width changes.
class WebPageView : public ui::UIScrollView {
public:
    static constexpr double kMargin = 16;

    WebPageView();
    ~WebPageView() override;
    std::string className() const override { return "WebPageView"; }

    const std::shared_ptr<WebView>& engine() const { return engine_; }
    void loadRequest(const net::URLRequest& request) { engine_->loadRequest(request); }
    void loadHTMLString(const std::string& html, const ns::URL& baseURL) { engine_->loadHTMLString(html, baseURL); }

    void layoutSubviews() override;
    // The link areas on screen, in page order.
    std::vector<WebLinkView*> linkViews() const;

private:
    void rebuild();

    std::shared_ptr<WebView> engine_;
    struct Block {
        std::shared_ptr<TextBlockView> view;
        struct LinkRange {
            std::size_t begin, end;
            std::string text, url;
        };
        std::vector<LinkRange> links;
        std::vector<std::shared_ptr<WebLinkView>> linkViews;
    };
    std::vector<Block> blocks_;
    double laidOutWidth_ = -1;
};

}  // namespace web
