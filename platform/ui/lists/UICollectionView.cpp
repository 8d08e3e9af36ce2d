/*
 * Keeps only the elements near the visible bounds alive as views: the layout places them, the data
 * source makes them through the dequeue calls, and views that leave go back to reuse pools keyed
 * by identifier. Item counts are cached until reloadData, and the layout is prepared lazily
 * whenever its invalid_ flag is set. updateVisibleElements is the one pass that retires, moves and
 * creates views, and layout, scrolling and reloads all end in it. Selection is kept as a set of
 * index paths apart from the views, so cells take their selected state when made. Touches on items
 * drive highlight and selection, asking and telling the delegate at each step.
 */
#include "ui/lists/UICollectionView.h"

#include <algorithm>
#include <utility>

#include "foundation/Log.h"
#include "ui/animation/UIViewAnimation.h"

namespace ui {

namespace {

constexpr const char* kLog = "ui.collection";
// Kind used for every cell key built in this file, so keys made in different methods for the same
// cell compare equal.
constexpr const char* kCellKind = "";

// Rectangles that share more than an edge.
bool overlaps(const CGRect& a, const CGRect& b) { return !a.intersection(b).isEmpty(); }

}  // namespace

// Points the layout back at this view and marks it invalid so the first pass prepares it; with a
// null layout, updateVisibleElements and the lookups that need a layout do nothing.
UICollectionView::UICollectionView(const CGRect& frame, std::shared_ptr<UICollectionViewLayout> layout)
    : UIScrollView(frame) {
    if (layout) {
        layout_ = std::move(layout);
        layout_->collectionView_ = this;
        layout_->invalid_ = true;
    }
}

UICollectionView::~UICollectionView() {
    // A later collection constructed with the same layout takes over its back pointer, so it is
    // cleared only while it still names this view.
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

// Null or the current layout does nothing, and a layout bound to another collection is refused
// with a log error. The old layout loses its back pointer, and the new one is prepared at once so
// that its content size is known before the offset is chosen.
void UICollectionView::setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout, bool animated) {
    if (!layout || layout == layout_) return;
    if (layout->collectionView_ && layout->collectionView_ != this) {
        ns::Log::error(kLog, "a layout serves one collection at a time; the new layout is already in use");
        return;
    }
    if (layout_) layout_->collectionView_ = nullptr;
    layout_ = std::move(layout);
    layout_->collectionView_ = this;
    layout_->invalid_ = true;
    prepareLayoutIfNeeded();
    // The range comes from the content size that prepareLayoutIfNeeded just set; e.g. with a
    // maximum y of 400, a proposed y of 550 becomes 400.
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    const CGPoint asked = layout_->targetContentOffsetForProposedContentOffset(contentOffset());
    const CGPoint offset{std::clamp(asked.x, lo.x, hi.x), std::clamp(asked.y, lo.y, hi.y)};
    // Offset and view update run together so that, when animated, both happen inside the animation
    // block.
    auto apply = [this, offset] {
        setContentOffset(offset);
        updateVisibleElements();
    };
    if (animated)
        animateWithDuration(kLayoutAnimationDuration, apply);
    else
        apply();
}

void UICollectionView::setDataSource(const std::shared_ptr<UICollectionViewDataSource>& dataSource) {
    // Held weakly, so the caller keeps it alive; setting it always reloads, even when it is the
    // same object.
    dataSource_ = dataSource;
    reloadData();
}

void UICollectionView::setDelegate(const std::shared_ptr<UICollectionViewDelegate>& delegate) {
    delegate_ = delegate;
    // The same object also receives the scroll view's own calls.
    UIScrollView::setDelegate(delegate);
}

void UICollectionView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    // A null factory is handed on as null, not wrapped in a function that would hold nothing.
    if (!factory) {
        cells_.registerFactory(reuseIdentifier, nullptr);
        return;
    }
    // The wrapper widens the factory's cell pointer to the plain view pointer the pool stores.
    cells_.registerFactory(reuseIdentifier, [f = std::move(factory)]() -> UIViewPtr { return f(); });
}

void UICollectionView::registerSupplementaryView(const std::string& kind, const std::string& reuseIdentifier,
                                                 SupplementaryFactory factory) {
    // Pools are keyed by kind and identifier together, so one identifier under two kinds names two
    // registrations.
    const std::string key = poolKey(kind, reuseIdentifier);
    if (!factory) {
        supplementary_.registerFactory(key, nullptr);
        return;
    }
    supplementary_.registerFactory(key, [f = std::move(factory)]() -> UIViewPtr { return f(); });
}

std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& reuseIdentifier, NSIndexPath ip) {
    bool reused = false;
    // A reload deals every item again, and a finger may be on one of them:
    // an item gets back the cell that showed it, so the view under the
    // finger stays in the collection and the lift reaches it.
    auto cell = std::dynamic_pointer_cast<UICollectionViewCell>(cells_.dequeue(reuseIdentifier, &reused, ip));
    // A missing registration, or a factory whose view is not a UICollectionViewCell, fails the
    // cast and lands here.
    if (!cell) {
        ns::Log::error(kLog, "no cell is registered under \"" + reuseIdentifier + "\" (asked for item " +
                                 ip.description() + ")");
        return nullptr;
    }
    // Stamped on every dequeue so that retire sends the view back to the pool it came from.
    cell->setReuseIdentifier(reuseIdentifier);
    // Only a parked view is reset; a new one has shown nothing yet.
    if (reused) cell->prepareForReuse();
    return cell;
}

std::shared_ptr<UICollectionReusableView> UICollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& reuseIdentifier, NSIndexPath ip) {
    bool reused = false;
    auto view = std::dynamic_pointer_cast<UICollectionReusableView>(
        supplementary_.dequeue(poolKey(kind, reuseIdentifier), &reused, ip));
    if (!view) {
        ns::Log::error(kLog, "no " + kind + " view is registered under \"" + reuseIdentifier + "\" (asked for " +
                                 ip.description() + ")");
        return nullptr;
    }
    view->setReuseIdentifier(reuseIdentifier);
    if (reused) view->prepareForReuse();
    return view;
}

void UICollectionView::ensureCounts() {
    // Counts are asked for once per reload. The flag is set before asking, so a data source that
    // reads counts while answering gets the partial cache instead of recursing.
    if (countsValid_) return;
    countsValid_ = true;
    itemCounts_.clear();
    auto ds = dataSource();
    // With no data source the collection has zero sections.
    if (!ds) return;
    // Negative answers read as zero; e.g. -2 sections gives none, and -1 items gives an empty
    // section.
    const int sections = std::max(0, ds->numberOfSectionsInCollectionView(*this));
    itemCounts_.reserve(sections);
    for (int s = 0; s < sections; ++s) itemCounts_.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
}

int UICollectionView::numberOfSections() {
    ensureCounts();
    return static_cast<int>(itemCounts_.size());
}

int UICollectionView::numberOfItemsInSection(int section) {
    ensureCounts();
    // Out-of-range sections read as empty instead of failing.
    if (section < 0 || section >= static_cast<int>(itemCounts_.size())) return 0;
    return itemCounts_[section];
}

bool UICollectionView::isValidIndexPath(NSIndexPath ip) {
    // With 3 items in section 0, (0,2) is valid and (0,3) is not.
    return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 &&
           ip.row < numberOfItemsInSection(ip.section);
}

void UICollectionView::prepareLayoutIfNeeded() {
    // Counts are refreshed first, so a layout that reads them back while preparing sees the
    // current data.
    ensureCounts();
    if (!layout_ || !layout_->invalid_) return;
    // Cleared before prepareLayout runs, so an invalidation made during preparation survives and
    // causes another preparation later.
    layout_->invalid_ = false;
    layout_->prepareLayout();
    setContentSize(layout_->collectionViewContentSize());
    // Content that shrank (fewer items after a reload) must not leave the
    // view scrolled past its end, showing nothing; a finger or a fling
    // still moving keeps its own way back.
    if (!isDragging() && !isDecelerating()) {
        const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset(), at = contentOffset();
        // E.g. content shrank so the maximum y is 200 while the view sits at y 650: it moves to
        // 200.
        const CGPoint inside{std::clamp(at.x, lo.x, hi.x), std::clamp(at.y, lo.y, hi.y)};
        if (!(inside == at)) setContentOffset(inside);
    }
}

void UICollectionView::reloadData() {
    // Only marks state; counts, layout and views are redone in the pass that setNeedsLayout leads
    // to. Selection goes because the same paths may now name other items.
    countsValid_ = false;
    reloadPending_ = true;
    selected_.clear();
    // The highlighted item may be another one after the reload; the press
    // itself goes on (the lift selects what is under the finger then).
    if (touched_) pressReloaded_ = true;
    touched_.reset();
    if (layout_) layout_->invalid_ = true;
    setNeedsLayout();
}

// Retiring the shown cell makes the next pass ask the data source for that item again; paths
// without a shown cell need nothing, and invalid paths are logged and skipped.
void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
    for (NSIndexPath ip : indexPaths) {
        if (!isValidIndexPath(ip)) {
            ns::Log::error(kLog, "reloadItemsAtIndexPaths: no item at " + ip.description());
            continue;
        }
        const ElementKey key{UICollectionElementCategory::Cell, kCellKind, ip};
        if (auto it = shown_.find(key); it != shown_.end()) retire(it->first, it->second);
    }
    if (layout_) layout_->invalidateLayout();
    // Runs the pass now, so retired cells are replaced at once instead of at the next layout.
    updateVisibleElements();
}

void UICollectionView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    updateVisibleElements();
}

// Views are updated before the base class handles the scroll, so anything it triggers sees views
// for the new bounds.
void UICollectionView::didScroll() {
    // Only the flag is set here; updateVisibleElements prepares the layout through
    // prepareLayoutIfNeeded.
    if (layout_ && layout_->shouldInvalidateLayoutForBoundsChange(bounds())) layout_->invalid_ = true;
    updateVisibleElements();
    UIScrollView::didScroll();
}

void UICollectionView::boundsSizeDidChange(CGSize oldSize) {
    UIScrollView::boundsSizeDidChange(oldSize);
    if (layout_ && layout_->shouldInvalidateLayoutForBoundsChange(bounds())) layout_->invalidateLayout();
    setNeedsLayout();
}

// Lets the layout choose where a drag comes to rest; without a layout the proposal stands.
CGPoint UICollectionView::targetContentOffsetForDrag(CGPoint proposed, CGPoint velocity) const {
    return layout_ ? layout_->targetContentOffsetForProposedContentOffset(proposed, velocity) : proposed;
}

void UICollectionView::updateVisibleElements() {
    // The data source may call back (dequeue, counts); it must not start
    // another pass inside this one.
    if (updating_ || !layout_) return;
    // Cleared only at the end of the pass, so every call made while it is set returns at once.
    updating_ = true;
    prepareLayoutIfNeeded();
    // A pending reload retires every shown view before any is made, so none keeps old content; the
    // dequeue calls then find them in the pools.
    if (reloadPending_) {
        reloadPending_ = false;
        retireAll();
    }
    const CGRect b = bounds();
    // E.g. bounds at (0,100) sized 320x480 give an area at (-50,50) sized 420x580.
    const CGRect area{{b.minX() - kOffscreenMargin, b.minY() - kOffscreenMargin},
                      {b.width() + 2 * kOffscreenMargin, b.height() + 2 * kOffscreenMargin}};
    // One entry per key; a later attribute for the same key replaces an earlier one. Decoration
    // views are never made, as makeView has no source for them.
    std::map<ElementKey, UICollectionViewLayoutAttributes> wanted;
    for (auto& a : layout_->layoutAttributesForElementsInRect(area)) {
        // A layout that kept paths the data source no longer has is not
        // allowed to ask for their views.
        if (a.representedElementCategory == UICollectionElementCategory::DecorationView) continue;
        if (a.representedElementCategory == UICollectionElementCategory::Cell && !isValidIndexPath(a.indexPath))
            continue;
        // Attributes the layout returns outside the area are dropped too.
        if (!a.frame.intersects(area)) continue;
        ElementKey key{a.representedElementCategory, a.representedElementKind, a.indexPath};
        wanted.insert_or_assign(std::move(key), std::move(a));
    }
    for (auto it = shown_.begin(); it != shown_.end();) {
        // Taken before retire, which erases the entry and would leave the iterator invalid.
        auto next = std::next(it);
        if (!wanted.contains(it->first)) retire(it->first, it->second);
        it = next;
    }
    for (auto& [key, attributes] : wanted) {
        // Elements already shown only take their new attributes, with no data source call.
        if (auto it = shown_.find(key); it != shown_.end()) {
            it->second->applyLayoutAttributes(attributes);
            continue;
        }
        auto view = makeView(attributes);
        // A missing view is left out of shown_, so the next pass asks for it again.
        if (!view) continue;
        view->applyLayoutAttributes(attributes);
        // Inserted at the back of the subview list, behind anything else the scroll view holds.
        insertSubviewAtIndex(view, 0);
        shown_[key] = view;
        // The delegate is told only after the view is in shown_, so cellForItemAtIndexPath finds
        // it from inside the callback.
        if (auto d = delegate()) {
            if (key.category == UICollectionElementCategory::Cell)
                d->willDisplayCell(*this, static_cast<UICollectionViewCell&>(*view), key.indexPath);
            else
                d->willDisplaySupplementaryView(*this, *view, key.kind, key.indexPath);
        }
    }
    updating_ = false;
}

std::shared_ptr<UICollectionReusableView> UICollectionView::makeView(const UICollectionViewLayoutAttributes& a) {
    // Without a data source nothing is made.
    auto ds = dataSource();
    if (!ds) return nullptr;
    if (a.representedElementCategory == UICollectionElementCategory::Cell) {
        auto cell = ds->cellForItemAtIndexPath(*this, a.indexPath);
        if (!cell) {
            ns::Log::error(kLog, "the data source gave no cell for item " + a.indexPath.description());
            return nullptr;
        }
        // Selection comes from selected_ and the highlight is cleared, so a reused cell never
        // carries another item's state.
        cell->setSelected(selected_.contains(a.indexPath));
        cell->setHighlighted(false);
        return cell;
    }
    // Supplementary views are returned as given, with no selection or highlight state set.
    auto view = ds->viewForSupplementaryElementOfKind(*this, a.representedElementKind, a.indexPath);
    if (!view)
        ns::Log::error(kLog, "the data source gave no " + a.representedElementKind + " view for " +
                                 a.indexPath.description());
    return view;
}

void UICollectionView::retire(const ElementKey& key, const std::shared_ptr<UICollectionReusableView>& view) {
    // Both may refer to the map's entry, which goes first.
    const ElementKey k = key;
    auto keep = view;
    // Erased before the delegate hears, so its callbacks see the element gone from shown_.
    shown_.erase(k);
    keep->removeFromSuperview();
    if (auto d = delegate()) {
        if (k.category == UICollectionElementCategory::Cell)
            d->didEndDisplayingCell(*this, static_cast<UICollectionViewCell&>(*keep), k.indexPath);
        else
            d->didEndDisplayingSupplementaryView(*this, *keep, k.kind, k.indexPath);
    }
    // The view's path goes with it, which the dequeue calls use to give an item back the view that
    // showed it.
    if (k.category == UICollectionElementCategory::Cell)
        cells_.enqueue(keep->reuseIdentifier(), keep, k.indexPath);
    else
        supplementary_.enqueue(poolKey(k.kind, keep->reuseIdentifier()), keep, k.indexPath);
}

void UICollectionView::retireAll() {
    // Takes the first entry each time, since retire erases it and a running iterator would be
    // invalid.
    while (!shown_.empty()) {
        auto it = shown_.begin();
        retire(it->first, it->second);
    }
}

std::vector<std::shared_ptr<UICollectionViewCell>> UICollectionView::visibleCells() const {
    std::vector<std::shared_ptr<UICollectionViewCell>> out;
    // shown_ also holds views in the off-screen margin, so only cells that meet the bounds count;
    // cells share one category and kind, so map order is index path order.
    for (auto& [key, view] : shown_)
        if (key.category == UICollectionElementCategory::Cell && overlaps(view->frame(), bounds()))
            out.push_back(std::static_pointer_cast<UICollectionViewCell>(view));
    return out;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() const {
    std::vector<NSIndexPath> out;
    for (auto& [key, view] : shown_)
        if (key.category == UICollectionElementCategory::Cell && overlaps(view->frame(), bounds()))
            out.push_back(key.indexPath);
    return out;
}

// Only views that exist now: a valid item outside the kept area gives null.
std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItemAtIndexPath(NSIndexPath ip) const {
    auto it = shown_.find({UICollectionElementCategory::Cell, kCellKind, ip});
    return it == shown_.end() ? nullptr : std::static_pointer_cast<UICollectionViewCell>(it->second);
}

std::shared_ptr<UICollectionReusableView> UICollectionView::supplementaryViewForElementKind(const std::string& kind,
                                                                                            NSIndexPath ip) const {
    auto it = shown_.find({UICollectionElementCategory::SupplementaryView, kind, ip});
    return it == shown_.end() ? nullptr : it->second;
}

std::optional<NSIndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell& cell) const {
    // A linear search by identity over the shown views.
    for (auto& [key, view] : shown_)
        if (view.get() == &cell && key.category == UICollectionElementCategory::Cell) return key.indexPath;
    return std::nullopt;
}

std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint point) {
    if (!layout_) return std::nullopt;
    prepareLayoutIfNeeded();
    std::optional<NSIndexPath> found;
    // The layout is asked for a 1x1 rect at the point; among visible, valid cells whose frames
    // hold it, the last one listed wins.
    for (auto& a : layout_->layoutAttributesForElementsInRect({point, {1, 1}}))
        if (a.representedElementCategory == UICollectionElementCategory::Cell && !a.hidden &&
            a.frame.contains(point) && isValidIndexPath(a.indexPath))
            found = a.indexPath;
    return found;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionView::layoutAttributesForItemAtIndexPath(NSIndexPath ip) {
    // Validity is checked against the cached counts, then the layout is prepared so the attributes
    // are current.
    if (!layout_ || !isValidIndexPath(ip)) return std::nullopt;
    prepareLayoutIfNeeded();
    return layout_->layoutAttributesForItemAtIndexPath(ip);
}

void UICollectionView::scrollToItemAtIndexPath(NSIndexPath ip, UICollectionViewScrollPosition position,
                                               bool animated) {
    auto a = layoutAttributesForItemAtIndexPath(ip);
    if (!a) {
        ns::Log::error(kLog, "scrollToItemAtIndexPath: no item at " + ip.description());
        return;
    }
    const CGRect f = a->frame;
    const CGRect b = bounds();
    CGPoint offset = contentOffset();
    // Each axis takes the first flag it finds in order (left, centre, right; top, centre, bottom)
    // and an axis with no flag keeps its offset; e.g. a frame from x 200 to 300 centred in bounds
    // 320 wide gives x 250 - 160 = 90.
    if (position & UICollectionViewScrollPositionLeft)
        offset.x = f.minX();
    else if (position & UICollectionViewScrollPositionCenteredHorizontally)
        offset.x = f.midX() - b.width() / 2;
    else if (position & UICollectionViewScrollPositionRight)
        offset.x = f.maxX() - b.width();
    if (position & UICollectionViewScrollPositionTop)
        offset.y = f.minY();
    else if (position & UICollectionViewScrollPositionCenteredVertically)
        offset.y = f.midY() - b.height() / 2;
    else if (position & UICollectionViewScrollPositionBottom)
        offset.y = f.maxY() - b.height();
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    // Clamped so that items near the edges cannot scroll the view past its content.
    offset = {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
    setContentOffset(offset, animated);
}

void UICollectionView::selectItemAtIndexPath(NSIndexPath ip, bool animated, UICollectionViewScrollPosition position) {
    // The delegate is not asked or told. A disabled selection or an invalid path does nothing.
    if (!allowsSelection_ || !isValidIndexPath(ip)) return;
    if (!allowsMultipleSelection_) {
        // Iterates over a copy because deselecting erases from the set.
        for (NSIndexPath other : std::set<NSIndexPath>(selected_))
            if (other != ip) deselectItemAtIndexPath(other, false);
    }
    selected_.insert(ip);
    if (auto cell = cellForItemAtIndexPath(ip)) cell->setSelected(true);
    // Scrolls only when a position is given.
    if (position != UICollectionViewScrollPositionNone) scrollToItemAtIndexPath(ip, position, animated);
}

void UICollectionView::deselectItemAtIndexPath(NSIndexPath ip, bool /*animated*/) {
    // Erasing a path that is not selected changes nothing; a shown cell is updated too.
    selected_.erase(ip);
    if (auto cell = cellForItemAtIndexPath(ip)) cell->setSelected(false);
}

// Touches reach the collection from its cells up the responder chain. A
// press highlights the item at once; lifting on it selects; a drag (the
// scroll view's pan cancels the touch) only takes the highlight away.
void UICollectionView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    // A new press first drops any highlight and reload mark left from the last one.
    unhighlightTouched();
    pressReloaded_ = false;
    // Presses with more than one finger highlight nothing.
    if (!allowsSelection_ || touches.size() != 1) return;
    auto ip = indexPathForItemAtPoint(touches.front()->locationInView(this));
    if (!ip) return;
    auto d = delegate();
    // A refused highlight leaves touched_ empty, so the lift selects nothing unless a reload
    // intervened.
    if (d && !d->shouldHighlightItemAtIndexPath(*this, *ip)) return;
    touched_ = ip;
    if (auto cell = cellForItemAtIndexPath(*ip)) cell->setHighlighted(true);
    if (d) d->didHighlightItemAtIndexPath(*this, *ip);
}

void UICollectionView::touchesMoved(const UITouchSet&, UIEvent*) {}

bool UICollectionView::isShownInWindow() const {
    if (!window()) return false;
    for (const UIView* v = this; v; v = v->superview())
        if (v->isHidden()) return false;
    return true;
}

void UICollectionView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    // A list that reloads under the finger (an answer or a logo landing
    // during a tap) must not swallow the tap: the lift selects the item it
    // lands on.
    const bool reloaded = std::exchange(pressReloaded_, false);
    // A collection whose row went away under the finger (its table cell
    // parked) shows nothing any more: its items are not what the finger
    // lifts on.
    if (!isShownInWindow()) {
        unhighlightTouched();
        return;
    }
    // An empty touch set means no item was lifted on.
    const auto lifted = touches.empty() ? std::nullopt : indexPathForItemAtPoint(touches.front()->locationInView(this));
    NSIndexPath ip;
    // The usual tap: press on (0,2) and lift on (0,2) selects it; lifting on (0,3) or on no item
    // does nothing.
    if (touched_) {
        ip = *touched_;
        unhighlightTouched();
        if (lifted != ip) return;
    } else if (reloaded && lifted) {
        ip = *lifted;
    } else {
        return;
    }
    // With multiple selection a tap toggles; otherwise it selects, even an item already selected.
    if (allowsMultipleSelection_ && selected_.contains(ip))
        deselectFromTouch(ip);
    else
        selectFromTouch(ip);
}

void UICollectionView::touchesCancelled(const UITouchSet&, UIEvent*) {
    // A cancelled touch, such as a drag taken over by the scroll view's pan, selects nothing.
    pressReloaded_ = false;
    unhighlightTouched();
}

void UICollectionView::unhighlightTouched() {
    if (!touched_) return;
    const NSIndexPath ip = *touched_;
    // Cleared before the delegate hears, so a callback that re-enters sees no press.
    touched_.reset();
    if (auto cell = cellForItemAtIndexPath(ip)) cell->setHighlighted(false);
    if (auto d = delegate()) d->didUnhighlightItemAtIndexPath(*this, ip);
}

// Unlike selectItemAtIndexPath, the delegate may refuse, and it hears each deselect this causes as
// well as the select.
void UICollectionView::selectFromTouch(NSIndexPath ip) {
    auto d = delegate();
    if (d && !d->shouldSelectItemAtIndexPath(*this, ip)) return;
    if (!allowsMultipleSelection_) {
        for (NSIndexPath other : std::set<NSIndexPath>(selected_)) {
            if (other == ip) continue;
            deselectItemAtIndexPath(other, false);
            if (d) d->didDeselectItemAtIndexPath(*this, other);
        }
    }
    selected_.insert(ip);
    if (auto cell = cellForItemAtIndexPath(ip)) cell->setSelected(true);
    if (d) d->didSelectItemAtIndexPath(*this, ip);
}

void UICollectionView::deselectFromTouch(NSIndexPath ip) {
    auto d = delegate();
    // A refusal keeps the item selected.
    if (d && !d->shouldDeselectItemAtIndexPath(*this, ip)) return;
    deselectItemAtIndexPath(ip, false);
    if (d) d->didDeselectItemAtIndexPath(*this, ip);
}

}  // namespace ui
