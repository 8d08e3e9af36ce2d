#pragma once

#include <map>
#include <memory>
#include <vector>

#include "ui/kit/VTOArrayDataSource.h"

namespace vantuo {

// The array data source with room for banner rows. Its factories hand out
// a plain VTOArrayDataSource made with the same arguments: banners are
// never loaded, so the lists that ask for ads get exactly the rows they
// would get without them.
class VTOAdsArrayDataSource : public VTOArrayDataSource {
public:
    static std::shared_ptr<VTOArrayDataSource> dataSourceWithCellClass(VTOListCellClass cellClass,
                                                                       ConfigureBlock configBlock = {});
    static std::shared_ptr<VTOArrayDataSource> dataSourceWithIndex(bool withIndex, VTOListCellClass cellClass,
                                                                   ConfigureBlock configBlock = {});
    template <class Cell>
    static std::shared_ptr<VTOArrayDataSource> dataSourceWithCellClass(ConfigureBlock configBlock = {}) {
        return dataSourceWithCellClass(VTOListCellClass::of<Cell>(), std::move(configBlock));
    }

    VTOAdsArrayDataSource(bool withIndex, VTOListCellClass cellClass, ConfigureBlock configBlock);
    std::string className() const override { return "VTOAdsArrayDataSource"; }

    const std::shared_ptr<ui::UIView>& firstBannerView() const { return firstBannerView_; }
    void setFirstBannerView(std::shared_ptr<ui::UIView> view) { firstBannerView_ = std::move(view); }
    std::vector<std::shared_ptr<ui::UIView>>& bannerViews() { return bannerViews_; }
    // Banner views by row.
    std::map<long, std::shared_ptr<ui::UIView>>& bannerViewDict() { return bannerViewDict_; }
    // The banner row's class (VTOAdTableViewCell).
    const VTOListCellClass& adCellClass() const { return adCellClass_; }

private:
    std::shared_ptr<ui::UIView> firstBannerView_;
    std::vector<std::shared_ptr<ui::UIView>> bannerViews_;
    std::map<long, std::shared_ptr<ui::UIView>> bannerViewDict_;
    VTOListCellClass adCellClass_;
};

}  // namespace vantuo
