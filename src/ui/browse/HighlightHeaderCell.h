#pragma once

#include <memory>
#include <string>

#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// The header of a home section ("HighlightHeader"): the section's title
// and, for the sections that open a full list, a black disclosure arrow.
class HighlightHeaderCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "HighlightHeader";

    HighlightHeaderCell(ui::UITableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "HighlightHeaderCell"; }

    ui::UILabel* highlightSectionLabel() const { return highlightSectionLabel_.get(); }
    ui::UIImageView* disclosureIcon() const { return disclosureIcon_.get(); }

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::UILabel> highlightSectionLabel_;
    std::shared_ptr<ui::UIImageView> disclosureIcon_;
};

}  // namespace vantuo
