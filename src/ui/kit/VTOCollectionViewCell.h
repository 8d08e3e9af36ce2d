#pragma once

#include <memory>
#include <string>

#include "ui/core/UILabel.h"
#include "ui/kit/VTOListCell.h"
#include "ui/lists/UICollectionViewCell.h"

namespace vantuo {

// The one-label cell of the filter grids (genres, topics, countries …): a
// wrapping name on the item colour with a divider along the bottom edge.
class VTOCollectionViewCell : public ui::UICollectionViewCell, public VTOListCell {
public:
    static double cellHeight() { return 50; }
    static std::string reuseIdentifier() { return "VTOCollectionViewCell"; }

    VTOCollectionViewCell() : VTOCollectionViewCell(ui::CGRect{}) {}
    explicit VTOCollectionViewCell(const ui::CGRect& frame);
    std::string className() const override { return "VTOCollectionViewCell"; }

    ui::UILabel* nameLabel() const { return nameLabel_.lock().get(); }

    void prepareForReuse() override;
    void configureWithData(const ns::Value& data, long row) override;

private:
    std::weak_ptr<ui::UILabel> nameLabel_;
};

}  // namespace vantuo
