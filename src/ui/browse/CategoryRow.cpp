/*
 * Builds a home-table row that holds a horizontally scrolling IndexedCollectionView on a
 * HighlightLayout. Three card classes are registered with it, and it is resized to the content
 * view on every layout pass.
 */
#include "ui/browse/CategoryRow.h"

#include "ui/browse/HighlightLayout.h"
#include "ui/browse/HighlightStationCVC.h"
#include "ui/browse/LocationCVC.h"
#include "ui/browse/SponsoredCell.h"

namespace vantuo {

CategoryRow::CategoryRow(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    auto layout = std::make_shared<HighlightLayout>();
    // Insets of 10 on all four sides, with 10 between cards and between lines, taken from kInset
    // and kSpacing.
    layout->setSectionInset(ui::UIEdgeInsets{kInset, kInset, kInset, kInset});
    layout->setMinimumInteritemSpacing(kSpacing);
    layout->setMinimumLineSpacing(kSpacing);
    // The first frame is the content view's bounds at construction, and layoutSubviews keeps it
    // matching later.
    collectionView_ = ui::UIView::make<IndexedCollectionView>(contentView().bounds(), layout);
    collectionView_->setShowsHorizontalScrollIndicator(false);
    collectionView_->registerClassForCell<HighlightStationCVC>(HighlightStationCVC::kReuseIdentifier);
    collectionView_->registerClassForCell<SponsoredCell>(SponsoredCell::kReuseIdentifier);
    collectionView_->registerClassForCell<LocationCVC>(LocationCVC::kReuseIdentifier);
    contentView().addSubview(collectionView_);
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
}

std::shared_ptr<HighlightLayout> CategoryRow::layout() const {
    // Null when the collection view's layout is not a HighlightLayout.
    return std::dynamic_pointer_cast<HighlightLayout>(collectionView_->collectionViewLayout());
}

void CategoryRow::layoutSubviews() {
    ui::UITableViewCell::layoutSubviews();
    // The base layout runs first, so the content view's bounds are current before the collection
    // view copies them.
    collectionView_->setFrame(contentView().bounds());
}

}  // namespace vantuo
