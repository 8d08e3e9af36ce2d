/*
 * Declares the sponsored card: a collection cell that exposes its subviews for the home's data
 * source to fill, plus an optional slot number. The constructor creates the views and
 * layoutSubviews places them. The getters hand out raw pointers to views the cell holds through
 * shared pointers, so callers should use them only while the cell lives.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UITextView.h"
#include "ui/kit/VTORemoteImageView.h"
#include "ui/lists/UICollectionViewCell.h"

namespace vantuo {

// A sponsored station's card, one screen wide ("sponsoredCell"): logo,
// name, description and the sponsor's text over a blurred or coloured
// background.
class SponsoredCell : public ui::UICollectionViewCell {
public:
    // The identifier under which the card is registered and dequeued.
    static constexpr const char* kReuseIdentifier = "sponsoredCell";

    SponsoredCell();
    std::string className() const override { return "SponsoredCell"; }

    // Each getter returns a non-owning pointer; ownership stays with the cell's shared_ptr
    // members.
    ui::UIActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    ui::UILabel* titleLabel() const { return titleLabel_.get(); }
    ui::UILabel* descriptionLabel() const { return descriptionLabel_.get(); }
    VTORemoteImageView* stationLogo() const { return stationLogo_.get(); }
    ui::UITextView* sponsoredTextView() const { return sponsoredTextView_.get(); }
    ui::UIView* groupView() const { return groupView_.get(); }
    ui::UIImageView* backgroundImage() const { return backgroundImage_.get(); }
    // The home sponsored slot the card shows (1 to 6).
    std::optional<long long> sponsoredPosition() const { return sponsoredPosition_; }
    // nullopt means no slot. The class overrides no prepareForReuse, so a reused card keeps its
    // previous position until this is called again.
    void setSponsoredPosition(std::optional<long long> p) { sponsoredPosition_ = p; }

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::UIImageView> backgroundImage_;
    std::shared_ptr<ui::UIView> groupView_;
    std::shared_ptr<VTORemoteImageView> stationLogo_;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UILabel> descriptionLabel_;
    std::shared_ptr<ui::UITextView> sponsoredTextView_;
    std::shared_ptr<ui::UIActivityIndicatorView> activityIndicator_;
    std::optional<long long> sponsoredPosition_;
};

}  // namespace vantuo
