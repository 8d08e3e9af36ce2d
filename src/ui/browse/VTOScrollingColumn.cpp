/*
 * Builds a vertically scrolling page body: a scroll view pinned to a root view and holding one
 * content column, plus a helper that chains section views inside that column. The column takes its
 * width from the root and its top from the scroll view. Its own layout pass copies its height into
 * the scroll view's content size, so the scrollable range follows whatever the sections chained by
 * vto_stackSections add up to.
 */
#include "ui/browse/VTOScrollingColumn.h"

#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"

namespace vantuo {

namespace {

class ScrollingColumnView : public ui::UIView {
public:
    std::string className() const override { return "VTOScrollingColumnView"; }
    void layoutSubviews() override {
        ui::UIView::layoutSubviews();
        // The column has no bottom pin to the scroll view, so the content size comes from here: on
        // every layout of the column its bounds size becomes the content size. Outside a scroll
        // view nothing is copied.
        if (auto* scroll = dynamic_cast<ui::UIScrollView*>(superview())) scroll->setContentSize(bounds().size);
    }
};

}  // namespace

VTOScrollingColumn VTOScrollingColumn::addToRoot(ui::UIView& root, float edgePriority) {
    auto scroll = ui::UIView::make<ui::UIScrollView>();
    scroll->setAlwaysBounceVertical(true);
    scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
    root.addSubview(scroll);
    ui::makeConstraints(*scroll, [&](ui::ConstraintMaker& make) { make.edges().equalTo(root).priority(edgePriority); });

    auto content = ui::UIView::make<ScrollingColumnView>();
    content->setOpaque(true);
    content->setBackgroundColor(vto_viewBackgroundColor());
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    scroll->addSubview(content);
    ui::makeConstraints(*content, [&](ui::ConstraintMaker& make) {
        // Pinned to the root's sides rather than the scroll view's, which gives the column a
        // definite width even though the scroll view's content area is open.
        make.leading().trailing().equalTo(root);
        make.top().equalTo(*scroll);
    });
    return {scroll, content};
}

std::vector<ui::NSLayoutConstraintPtr> vto_stackSections(ui::UIView& column, ui::UIView* above,
                                                         const std::vector<ui::UIView*>& sections, double bottomMargin) {
    std::vector<ui::NSLayoutConstraintPtr> made;
    for (ui::UIView* v : sections) {
        if (!v) continue;
        auto some = ui::makeConstraints(*v, [&](ui::ConstraintMaker& make) {
            // Each section hangs from the bottom of the one before; `above` moves on only after a
            // non-null section, so null entries leave the chain unbroken.
            make.top().equalTo(above ? above->bottomAnchor() : column.topAnchor());
            make.left().right().equalTo(column);
            // A section is as high as what it shows, no higher.
            make.height().equalTo(0).priority(1);
        });
        made.insert(made.end(), some.begin(), some.end());
        above = v;
    }
    // No sections and no `above` view means no bottom pin and an empty result. If all sections are
    // null but `above` is given, `above` itself is pinned to the column's bottom.
    if (!above) return made;
    auto last = ui::makeConstraints(*above, [&](ui::ConstraintMaker& make) {
        make.bottom().equalTo(column.bottomAnchor()).offset(-bottomMargin);
    });
    made.insert(made.end(), last.begin(), last.end());
    return made;
}

}  // namespace vantuo
