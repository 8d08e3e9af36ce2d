#pragma once

#include <string>

#include "ui/lists/NSIndexPath.h"
#include "ui/lists/UICollectionView.h"

namespace vantuo {

// The carousel inside a home row: a collection view that remembers which
// row of the home table it serves, so the home's one data source can tell
// the carousels apart.
class IndexedCollectionView : public ui::UICollectionView {
public:
    using ui::UICollectionView::UICollectionView;
    std::string className() const override { return "IndexedCollectionView"; }

    ui::NSIndexPath indexPath() const { return indexPath_; }
    void setIndexPath(ui::NSIndexPath p) { indexPath_ = p; }
    long section() const { return section_; }
    void setSection(long s) { section_ = s; }
    // What the row shows, whatever its number: rows come and go above it.
    const std::string& sectionKey() const { return sectionKey_; }
    void setSectionKey(std::string k) { sectionKey_ = std::move(k); }
    const std::string& rowType() const { return rowType_; }
    void setRowType(std::string t) { rowType_ = std::move(t); }
    bool isLocalSection() const { return isLocalSection_; }
    void setIsLocalSection(bool on) { isLocalSection_ = on; }
    bool isRecentSection() const { return isRecentSection_; }
    void setIsRecentSection(bool on) { isRecentSection_ = on; }
    bool isSponsoredSection() const { return isSponsoredSection_; }
    void setIsSponsoredSection(bool on) { isSponsoredSection_ = on; }

private:
    ui::NSIndexPath indexPath_{};
    long section_ = 0;
    std::string sectionKey_;
    std::string rowType_;
    bool isLocalSection_ = false;
    bool isRecentSection_ = false;
    bool isSponsoredSection_ = false;
};

}  // namespace vantuo
