#pragma once

#include <memory>
#include <string>

#include "ui/core/UILabel.h"
#include "ui/kit/VTOListCell.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// The base row of the list screens: a white card inset in the row, a
// hairline under it and one name label on the card.
class VTOTableViewCell : public ui::UITableViewCell, public VTOListCell {
public:
    static double cellHeight();
    static std::string reuseIdentifier() { return "VTOTableViewCell"; }

    explicit VTOTableViewCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                              std::string reuseIdentifier = {});
    std::string className() const override { return "VTOTableViewCell"; }

    ui::UILabel* nameLabel() const { return nameLabel_.lock().get(); }
    ui::UIView* cardView() const { return cardView_.lock().get(); }
    ui::UIView* separatorView() const { return separator_.lock().get(); }

    // Set by rows that must not offer swipe actions.
    bool swipeDisabled() const { return swipeDisabled_; }
    void setSwipeDisabled(bool disabled) { swipeDisabled_ = disabled; }
    // Only the left utility buttons (state 1), and only when allowed.
    bool canSwipeToState(long state) const { return !swipeDisabled_ && state == 1; }

    void configureWithData(const ns::Value& data, long row) override;

private:
    std::weak_ptr<ui::UILabel> nameLabel_;
    std::weak_ptr<ui::UIView> cardView_;
    std::weak_ptr<ui::UIView> separator_;
    bool swipeDisabled_ = false;
};

}  // namespace vantuo
