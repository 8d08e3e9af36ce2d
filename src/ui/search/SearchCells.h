#pragma once

#include <memory>
#include <string>

#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIButton.h"
#include "ui/controls/UITextField.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UITextView.h"
#include "ui/kit/VTORemoteImageView.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// Row 0 of the latest searches: the "Latest searches" field, whose clear
// button asks for the confirmation, and the confirmation button.
class RecentSearchHeaderCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "RecentSearchHeaderCell";
    static constexpr double kHeight = 50;
    RecentSearchHeaderCell(ui::UITableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "RecentSearchHeaderCell"; }

    ui::UITextField* recentSearchesHeaderTextField() const { return textField_.get(); }
    ui::UIButton* confirmationButton() const { return confirmationButton_.get(); }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::UITextField> textField_;
    std::shared_ptr<ui::UIButton> confirmationButton_;
};

// Row 0 of the results: the summary text, or a spinner while the search runs.
class StationResultsHeaderCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "StationResultsHeaderCell";
    StationResultsHeaderCell(ui::UITableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "StationResultsHeaderCell"; }

    // The summary (a multi-line label: the text is only shown, never scrolled).
    ui::UILabel* textView() const { return textView_.get(); }
    ui::UIActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    void layoutSubviews() override;
    ui::CGSize sizeThatFits(ui::CGSize size) const override;

private:
    std::shared_ptr<ui::UILabel> textView_;
    std::shared_ptr<ui::UIActivityIndicatorView> activityIndicator_;
};

// A found station (92 points): logo, name and details with the term in
// bold, the song icon before the details of a song search, the play button.
class StationResultsCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "StationResultsCell";
    StationResultsCell(ui::UITableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "StationResultsCell"; }

    ui::UILabel* titleLabel() const { return titleLabel_.get(); }
    ui::UILabel* detailsLabel() const { return detailsLabel_.get(); }
    ui::UIButton* playButton() const { return playButton_.get(); }
    ui::UIActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    VTORemoteImageView* stationLogo() const { return stationLogo_.get(); }
    ui::UIImageView* equaliserView() const { return equaliserView_.get(); }

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UILabel> detailsLabel_;
    std::shared_ptr<ui::UIButton> playButton_;
    std::shared_ptr<ui::UIActivityIndicatorView> activityIndicator_;
    std::shared_ptr<VTORemoteImageView> stationLogo_;
    std::shared_ptr<ui::UIImageView> equaliserView_;
};

}  // namespace vantuo
