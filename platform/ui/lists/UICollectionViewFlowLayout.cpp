/*
 * Computes a flow layout in prepareLayout and answers every query from that cache. prepareLayout
 * walks the sections along the scroll axis, placing for each a header, the leading inset, lines of
 * items, the trailing inset and a footer. Item attributes go to items_ by section, each line's
 * span to lines_, and headers and footers to supplementary_. Sizes, insets and spacings come from
 * the delegate when it is a UICollectionViewDelegateFlowLayout, otherwise from the layout's own
 * properties. Rectangle queries check supplementary views one by one and binary-search lines_,
 * which relies on lines being appended in main-axis order.
 */
#include "ui/lists/UICollectionViewFlowLayout.h"

#include <algorithm>
#include <memory>

namespace ui {

namespace {

// Lengths along the scroll direction ("main") and across it ("cross").
struct Axes {
    bool vertical;
    double main(CGSize s) const { return vertical ? s.height : s.width; }
    double cross(CGSize s) const { return vertical ? s.width : s.height; }
    // Swaps the axes when vertical, so the main position becomes y; vertical rect(100, 10, 50, 30)
    // gives origin (10, 100) and size (30, 50).
    CGRect rect(double mainPos, double crossPos, double mainLen, double crossLen) const {
        return vertical ? CGRect{{crossPos, mainPos}, {crossLen, mainLen}}
                        : CGRect{{mainPos, crossPos}, {mainLen, crossLen}};
    }
};

// Rounding in sums of sizes must not push the last item to a line of its own.
constexpr double kFitTolerance = 1e-6;

}  // namespace

void UICollectionViewFlowLayout::prepareLayout() {
    // Cleared first, so a layout with no collection view answers with nothing rather than with the
    // previous layout.
    items_.clear();
    lines_.clear();
    supplementary_.clear();
    contentSize_ = {};
    UICollectionView* cv = collectionView();
    if (!cv) return;
    // Kept so shouldInvalidateLayoutForBoundsChange can tell a resize from a scroll.
    preparedFor_ = cv->bounds().size;
    // Null unless the delegate derives from UICollectionViewDelegateFlowLayout; each per-section
    // value below then falls back to the layout's own property.
    auto flowDelegate = std::dynamic_pointer_cast<UICollectionViewDelegateFlowLayout>(cv->delegate());
    const Axes ax{direction_ == UICollectionViewScrollDirection::Vertical};
    // Queries read this axis, the one the cache was built with, even if scrollDirection has
    // changed since.
    preparedVertical_ = ax.vertical;
    const UIEdgeInsets ci = cv->contentInset();
    const double crossExtent = std::max(0.0, ax.vertical ? preparedFor_.width - ci.left - ci.right
                                                         : preparedFor_.height - ci.top - ci.bottom);

    double pos = 0;  // along the main axis
    const int sections = cv->numberOfSections();
    items_.resize(sections);
    for (int s = 0; s < sections; ++s) {
        const UIEdgeInsets inset = flowDelegate ? flowDelegate->insetForSectionAtIndex(*cv, *this, s) : sectionInset_;
        const double lineSpacing =
            flowDelegate ? flowDelegate->minimumLineSpacingForSectionAtIndex(*cv, *this, s) : lineSpacing_;
        const double interSpacing =
            flowDelegate ? flowDelegate->minimumInteritemSpacingForSectionAtIndex(*cv, *this, s) : interitemSpacing_;
        const double mainBefore = ax.vertical ? inset.top : inset.left;
        const double mainAfter = ax.vertical ? inset.bottom : inset.right;
        const double crossBefore = ax.vertical ? inset.left : inset.top;
        const double crossAfter = ax.vertical ? inset.right : inset.bottom;
        // With a 320-wide vertical collection, no content inset and section insets of 10 left and
        // right, available is 300.
        const double available = crossExtent - crossBefore - crossAfter;

        // Places a header or footer at pos across the whole cross extent, ignoring the section
        // insets, then advances pos; a zero main length stores no attributes for that kind and
        // section.
        auto supplementary = [&](const char* kind, CGSize size) {
            const double len = std::max(0.0, ax.main(size));
            if (len <= 0) return;
            auto a = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
                kind, NSIndexPath::forItem(0, s));
            a.frame = ax.rect(pos, 0, len, crossExtent);
            supplementary_[{kind, s}] = a;
            pos += len;
        };
        supplementary(UICollectionElementKindSectionHeader,
                      flowDelegate ? flowDelegate->referenceSizeForHeaderInSection(*cv, *this, s) : headerSize_);
        pos += mainBefore;

        const int count = cv->numberOfItemsInSection(s);
        std::vector<CGSize> sizes(count);
        for (int i = 0; i < count; ++i) {
            CGSize size = flowDelegate ? flowDelegate->sizeForItemAtIndexPath(*cv, *this, NSIndexPath::forItem(i, s))
                                       : itemSize_;
            sizes[i] = {std::max(0.0, size.width), std::max(0.0, size.height)};
        }
        auto& out = items_[s];
        out.reserve(count);
        // Seeds the last-line rule, so a section that fits on one line uses exactly interSpacing.
        double lastGap = interSpacing;
        int first = 0;
        while (first < count) {
            // Fill one line.
            int end = first + 1;
            // The first item always starts a line, even when wider than available, so each line
            // holds at least one item and the loop always advances.
            double used = ax.cross(sizes[first]);
            while (end < count && used + interSpacing + ax.cross(sizes[end]) <= available + kFitTolerance)
                used += interSpacing + ax.cross(sizes[end++]);
            const int n = end - first;
            const bool lastLine = end == count;
            double itemsCross = 0, lineMain = 0;
            for (int i = first; i < end; ++i) {
                itemsCross += ax.cross(sizes[i]);
                lineMain = std::max(lineMain, ax.main(sizes[i]));
            }
            double gap = interSpacing;
            if (n > 1) {
                // With available 300 and items 90 wide, a line takes three (a fourth would need
                // 390), so the gap is (300 - 270) / 2 = 15; a last line of two keeps max(10,
                // min(15, 120)) = 15.
                const double spread = (available - itemsCross) / (n - 1);
                gap = lastLine ? std::max(interSpacing, std::min(lastGap, spread)) : spread;
                // Only lines of two or more items update lastGap; a single-item line leaves it as
                // it was.
                lastGap = gap;
            }
            double c = crossBefore;
            for (int i = first; i < end; ++i) {
                auto a = UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
                    NSIndexPath::forItem(i, s));
                const double m = ax.main(sizes[i]);
                a.frame = ax.rect(pos + (lineMain - m) / 2, c, m, ax.cross(sizes[i]));
                out.push_back(a);
                c += ax.cross(sizes[i]) + gap;
            }
            // endItem is one past the line's last item.
            lines_.push_back({pos, pos + lineMain, s, first, end});
            pos += lineMain;
            // Line spacing goes only between lines, so the trailing inset follows the last line
            // directly.
            if (!lastLine) pos += lineSpacing;
            first = end;
        }

        pos += mainAfter;
        supplementary(UICollectionElementKindSectionFooter,
                      flowDelegate ? flowDelegate->referenceSizeForFooterInSection(*cv, *this, s) : footerSize_);
    }
    contentSize_ = ax.vertical ? CGSize{crossExtent, pos} : CGSize{pos, crossExtent};
}

std::vector<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForElementsInRect(
    const CGRect& rect) const {
    std::vector<UICollectionViewLayoutAttributes> out;
    // Headers and footers are few, at most two per section, so each is checked.
    for (const auto& [key, a] : supplementary_)
        if (a.frame.intersects(rect)) out.push_back(a);
    const bool vertical = preparedVertical_;
    const double from = vertical ? rect.minY() : rect.minX();
    const double to = vertical ? rect.maxY() : rect.maxX();
    // Finds the first line ending at or after the rectangle's start; earlier lines cannot meet it.
    auto line = std::lower_bound(lines_.begin(), lines_.end(), from,
                                 [](const Line& l, double v) { return l.mainEnd < v; });
    // Stops at the first line starting past the rectangle's end; items are still tested one by
    // one, because short items do not fill their line's span.
    for (; line != lines_.end() && line->mainStart <= to; ++line) {
        const auto& section = items_[line->section];
        for (int i = line->firstItem; i < line->endItem; ++i)
            if (section[i].frame.intersects(rect)) out.push_back(section[i]);
    }
    return out;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
    NSIndexPath ip) const {
    // Index paths outside the prepared sections or items give nullopt.
    if (ip.section < 0 || ip.section >= static_cast<int>(items_.size())) return std::nullopt;
    const auto& section = items_[ip.section];
    if (ip.row < 0 || ip.row >= static_cast<int>(section.size())) return std::nullopt;
    return section[ip.row];
}

std::optional<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, NSIndexPath ip) const {
    auto it = supplementary_.find({kind, ip.section});
    // Supplementary views are stored with row 0 only, so any other row finds nothing.
    if (it == supplementary_.end() || ip.row != 0) return std::nullopt;
    return it->second;
}

bool UICollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const CGRect& newBounds) const {
    // Any change of width or height rebuilds the layout; a change of origin alone, as in
    // scrolling, keeps the cache.
    return !(newBounds.size == preparedFor_);
}

}  // namespace ui
