#pragma once

#include <memory>
#include <string>

#include "foundation/Value.h"
#include "ui/kit/VTOTableViewCell.h"

namespace vantuo {

class VTOStationListStationBannerView;

// The table row of the station lists: one list banner with the row's
// station and rank; the station stays with the row for the list's swipe
// actions and more menu.
class VTOStationCell : public VTOTableViewCell {
public:
    static std::string reuseIdentifier() { return "VTOStationCell"; }
    // 74 on a phone, 90 on any other idiom.
    static double cellHeight();

    explicit VTOStationCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                            std::string reuseIdentifier = "VTOStationCell");
    std::string className() const override { return "VTOStationCell"; }

    long rank() const { return rank_; }
    // Passed on to the banner at once.
    void setRank(long rank);
    const ns::Value& station() const { return station_; }
    VTOStationListStationBannerView* banner() const { return banner_.lock().get(); }

    // `data` is the row's station; the row index is not used.
    void configureWithData(const ns::Value& data, long row) override;
    void prepareForReuse() override;
    // Posts `name` with the cell as object and {"station": the station}; a
    // cell without a station posts nothing (no row to act on).
    void postNotification(const std::string& name);

private:
    long rank_ = -1;
    ns::Value station_;
    std::weak_ptr<VTOStationListStationBannerView> banner_;
};

}  // namespace vantuo
