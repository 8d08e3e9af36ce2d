#pragma once

#include <memory>
#include <string>

#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/lists/UICollectionViewCell.h"

namespace vantuo {

// The last card of the local carousel until the listener was asked for
// location access ("locationCell"): an invitation to share the location.
class LocationCVC : public ui::UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "locationCell";

    LocationCVC();
    std::string className() const override { return "LocationCVC"; }

    ui::UILabel* locationLabel() const { return locationLabel_.get(); }
    ui::UIImageView* locationImageView() const { return locationImageView_.get(); }
    ui::UIView* gradientView() const { return gradientView_.get(); }

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::UIImageView> locationImageView_;
    std::shared_ptr<ui::UIView> gradientView_;
    std::shared_ptr<ui::UILabel> locationLabel_;
};

}  // namespace vantuo
