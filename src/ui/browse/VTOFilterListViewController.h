#pragma once

#include <memory>
#include <string>

#include "service/VTOStationFilter.h"
#include "ui/browse/VTOListViewController.h"

namespace vantuo {

// Every value of one station filter type (all countries, cities, genres,
// topics or languages) in alphabetical sections by their localized names,
// with the section index at the right edge. A tapped value opens the paged
// list of its stations. Fetched once, on its first appearance; a later
// fetch follows a changed filter type.
class VTOFilterListViewController : public VTOListViewController {
public:
    static std::shared_ptr<VTOFilterListViewController> initWithFilterType(VTOStationFilterType type,
                                                                           const std::string& title,
                                                                           const std::string& analyticsScreen);

    VTOFilterListViewController(VTOStationFilterType type, const std::string& title, const std::string& analyticsScreen);

    VTOStationFilterType filterType() const { return filterType_; }
    void setFilterType(VTOStationFilterType type) { filterType_ = type; }

    // The screen name of the value's station list (as the filter grid's).
    static std::string typeToAnalyticsStationScreenName(const VTOStationFilter& filter);

    ItemsSignal fetchAll() override;
    void didTapCellWithData(const ns::Value& item) override;

private:
    VTOStationFilterType filterType_;
};

}  // namespace vantuo
