#pragma once

#include <memory>
#include <string>

#include "ui/core/UILabel.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// The section header of the editor's-picks list ("StationListHeader"): the
// section's title, filled by the list, and "show all".
class StationListHeaderCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "StationListHeader";

    StationListHeaderCell(ui::UITableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "StationListHeaderCell"; }

    ui::UILabel* stationsSectionLabel() const { return stationsSectionLabel_.get(); }
    ui::UILabel* showAllLabel() const { return showAllLabel_.get(); }

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::UILabel> stationsSectionLabel_;
    std::shared_ptr<ui::UILabel> showAllLabel_;
};

}  // namespace vantuo
