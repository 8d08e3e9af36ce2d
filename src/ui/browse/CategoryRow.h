#pragma once

#include <memory>
#include <string>

#include "ui/browse/IndexedCollectionView.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

class HighlightLayout;

// One row of the home table: a horizontally scrolling carousel of station
// cards ("CategoryRow"), or of sponsored cards one screen wide
// ("SponsoredCategoryRow"). The carousel knows the card prototypes
// "stationCell", "sponsoredCell" and "locationCell".
class CategoryRow : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CategoryRow";
    static constexpr const char* kSponsoredReuseIdentifier = "SponsoredCategoryRow";
    // The carousel's insets and spacing as the rows are drawn.
    static constexpr double kInset = 10;
    static constexpr double kSpacing = 10;

    CategoryRow(ui::UITableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "CategoryRow"; }

    const std::shared_ptr<IndexedCollectionView>& collectionView() const { return collectionView_; }
    std::shared_ptr<HighlightLayout> layout() const;

    // Makes `object` the carousel's data source and delegate, stores the
    // row's index path in the carousel and reloads it.
    template <class T>
    void setCollectionViewDataSourceDelegate(const std::shared_ptr<T>& object, ui::NSIndexPath indexPath) {
        collectionView_->setDataSource(object);
        collectionView_->setDelegate(object);
        collectionView_->setIndexPath(indexPath);
        collectionView_->reloadData();
    }

    void layoutSubviews() override;

private:
    std::shared_ptr<IndexedCollectionView> collectionView_;
};

}  // namespace vantuo
