#pragma once

#include <memory>
#include <string>

#include "ui/browse/VTOFilterListViewController.h"

namespace vantuo {

// The A-Z list of all cities with a second view by country ("A-Z" / "By
// country" segments switch the filter type between 1 and 0), or, made for
// one country, the cities of that country (no segments). In the by-country
// view a tapped country opens its cities; a tapped city opens its stations.
class VTOCitiesListViewController : public VTOFilterListViewController {
public:
    // All cities, with the two segments.
    static std::shared_ptr<VTOCitiesListViewController> initWithFilterType(VTOStationFilterType type,
                                                                           const std::string& title,
                                                                           const std::string& analyticsScreen);
    // The cities of one country, titled with its name.
    static std::shared_ptr<VTOCitiesListViewController> initWithFilter(const VTOStationFilter& countryFilter);

    VTOCitiesListViewController(VTOStationFilterType type, const std::string& title, const std::string& analyticsScreen,
                                std::shared_ptr<VTOStationFilter> countryFilter);

    const std::shared_ptr<VTOStationFilter>& countryFilter() const { return countryFilter_; }

    ItemsSignal fetchAll() override;
    void didTapCellWithData(const ns::Value& item) override;
    void didTapSortOrder(long index) override;

private:
    std::shared_ptr<VTOStationFilter> countryFilter_;
    long selectedSegment_ = 0;
};

}  // namespace vantuo
