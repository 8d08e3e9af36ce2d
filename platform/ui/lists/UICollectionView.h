#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ui/core/UIScrollView.h"
#include "ui/lists/NSIndexPath.h"
#include "ui/lists/ReusePool.h"
#include "ui/lists/UICollectionReusableView.h"
#include "ui/lists/UICollectionViewCell.h"
#include "ui/lists/UICollectionViewLayout.h"

namespace ui {

class UICollectionView;

// What a collection shows. Held weakly by the collection.
class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(UICollectionView&) { return 1; }
    virtual int numberOfItemsInSection(UICollectionView&, int section) = 0;
    // Usually a dequeued cell, configured for the item.
    virtual std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(UICollectionView&, NSIndexPath ip) = 0;
    // Headers and footers the layout asks for (a dequeued view).
    virtual std::shared_ptr<UICollectionReusableView> viewForSupplementaryElementOfKind(UICollectionView&,
                                                                                        const std::string& /*kind*/,
                                                                                        NSIndexPath) {
        return nullptr;
    }
};

// What a collection tells about touches and its elements coming and going,
// besides the scroll view's own calls. Held weakly by the collection.
class UICollectionViewDelegate : public UIScrollViewDelegate {
public:
    virtual bool shouldHighlightItemAtIndexPath(UICollectionView&, NSIndexPath) { return true; }
    virtual void didHighlightItemAtIndexPath(UICollectionView&, NSIndexPath) {}
    virtual void didUnhighlightItemAtIndexPath(UICollectionView&, NSIndexPath) {}
    virtual bool shouldSelectItemAtIndexPath(UICollectionView&, NSIndexPath) { return true; }
    virtual bool shouldDeselectItemAtIndexPath(UICollectionView&, NSIndexPath) { return true; }
    virtual void didSelectItemAtIndexPath(UICollectionView&, NSIndexPath) {}
    virtual void didDeselectItemAtIndexPath(UICollectionView&, NSIndexPath) {}
    virtual void willDisplayCell(UICollectionView&, UICollectionViewCell&, NSIndexPath) {}
    virtual void didEndDisplayingCell(UICollectionView&, UICollectionViewCell&, NSIndexPath) {}
    virtual void willDisplaySupplementaryView(UICollectionView&, UICollectionReusableView&, const std::string& /*kind*/,
                                              NSIndexPath) {}
    virtual void didEndDisplayingSupplementaryView(UICollectionView&, UICollectionReusableView&,
                                                   const std::string& /*kind*/, NSIndexPath) {}
};

// Where an item comes to rest when scrolled to: one vertical and one
// horizontal position may be combined.
using UICollectionViewScrollPosition = std::uint32_t;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionNone = 0;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionTop = 1u << 0;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionCenteredVertically = 1u << 1;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionBottom = 1u << 2;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionLeft = 1u << 3;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionCenteredHorizontally = 1u << 4;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionRight = 1u << 5;

// A scroll view of items in sections placed by a layout. Only the elements
// within the visible bounds plus kOffscreenMargin exist as views; the rest
// are parked in reuse pools and handed out again by the dequeue calls.
class UICollectionView : public UIScrollView {
public:
    // Points beyond each edge of the bounds within which elements are kept
    // as views, so a slow scroll does not make a view every frame.
    static constexpr double kOffscreenMargin = 50;
    static constexpr double kLayoutAnimationDuration = 0.3;

    UICollectionView(const CGRect& frame, std::shared_ptr<UICollectionViewLayout> layout);
    ~UICollectionView() override;
    std::string className() const override { return "UICollectionView"; }

    const std::shared_ptr<UICollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout, bool animated = false);

    std::shared_ptr<UICollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<UICollectionViewDataSource>& dataSource);
    // Also the scroll view's delegate.
    std::shared_ptr<UICollectionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UICollectionViewDelegate>& delegate);

    // Registration: a later one under the same identifier replaces it.
    using CellFactory = std::function<std::shared_ptr<UICollectionViewCell>()>;
    using SupplementaryFactory = std::function<std::shared_ptr<UICollectionReusableView>()>;
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    void registerSupplementaryView(const std::string& kind, const std::string& reuseIdentifier,
                                   SupplementaryFactory factory);
    template <class T>
    void registerClassForCell(const std::string& reuseIdentifier) {
        registerCell(reuseIdentifier, [] { return UIView::make<T>(); });
    }
    template <class T>
    void registerClassForSupplementaryView(const std::string& kind, const std::string& reuseIdentifier) {
        registerSupplementaryView(kind, reuseIdentifier, [] { return UIView::make<T>(); });
    }

    // A parked view (after its prepareForReuse) or a new one. Null, with an
    // error in the log, when nothing is registered under the identifier.
    std::shared_ptr<UICollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier,
                                                                                NSIndexPath ip);
    std::shared_ptr<UICollectionReusableView> dequeueReusableSupplementaryViewOfKind(
        const std::string& kind, const std::string& reuseIdentifier, NSIndexPath ip);
    template <class T>
    std::shared_ptr<T> dequeueReusableCell(const std::string& reuseIdentifier, NSIndexPath ip) {
        return std::dynamic_pointer_cast<T>(dequeueReusableCellWithReuseIdentifier(reuseIdentifier, ip));
    }

    // Counts as the data source last gave them.
    int numberOfSections();
    int numberOfItemsInSection(int section);

    // Asks the data source again for everything at the next layout pass;
    // the selection is cleared.
    void reloadData();
    // Makes the shown cells of these items again and lays out anew.
    void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);

    // Cells whose frames meet the visible bounds, in index path order.
    std::vector<std::shared_ptr<UICollectionViewCell>> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleItems() const;
    // The shown cell of an item (null when it has no view now).
    std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(NSIndexPath ip) const;
    std::shared_ptr<UICollectionReusableView> supplementaryViewForElementKind(const std::string& kind,
                                                                              NSIndexPath ip) const;
    std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell& cell) const;
    // The item under a point of the content space.
    std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint point);
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(NSIndexPath ip);

    void scrollToItemAtIndexPath(NSIndexPath ip, UICollectionViewScrollPosition position, bool animated);

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }
    std::vector<NSIndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
    // From code: the delegate is not told.
    void selectItemAtIndexPath(NSIndexPath ip, bool animated, UICollectionViewScrollPosition position);
    void deselectItemAtIndexPath(NSIndexPath ip, bool animated);

    void layoutSubviews() override;
    void didScroll() override;
    CGPoint targetContentOffsetForDrag(CGPoint proposed, CGPoint velocity) const override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    void boundsSizeDidChange(CGSize oldSize) override;

private:
    // One shown element: its category, kind (supplementary views) and path.
    struct ElementKey {
        UICollectionElementCategory category;
        std::string kind;
        NSIndexPath indexPath;
        friend bool operator<(const ElementKey& a, const ElementKey& b) {
            return std::tie(a.category, a.kind, a.indexPath) < std::tie(b.category, b.kind, b.indexPath);
        }
    };

    void ensureCounts();
    void prepareLayoutIfNeeded();
    bool isValidIndexPath(NSIndexPath ip);
    void updateVisibleElements();
    std::shared_ptr<UICollectionReusableView> makeView(const UICollectionViewLayoutAttributes& attributes);
    void retire(const ElementKey& key, const std::shared_ptr<UICollectionReusableView>& view);
    void retireAll();
    void unhighlightTouched();
    // In a window, with neither itself nor any view above it hidden.
    bool isShownInWindow() const;
    void selectFromTouch(NSIndexPath ip);
    void deselectFromTouch(NSIndexPath ip);
    static std::string poolKey(const std::string& kind, const std::string& identifier) { return kind + '\n' + identifier; }

    std::shared_ptr<UICollectionViewLayout> layout_;
    std::weak_ptr<UICollectionViewDataSource> dataSource_;
    std::weak_ptr<UICollectionViewDelegate> delegate_;
    ReusePool cells_;
    ReusePool supplementary_;
    std::map<ElementKey, std::shared_ptr<UICollectionReusableView>> shown_;
    std::vector<int> itemCounts_;
    bool countsValid_ = false;
    bool reloadPending_ = false;
    bool updating_ = false;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    std::set<NSIndexPath> selected_;
    std::optional<NSIndexPath> touched_;
    // A press on an item that a reload took the highlight from: lifting on
    // an item still selects it.
    bool pressReloaded_ = false;
};

}  // namespace ui
