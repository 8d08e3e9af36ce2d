#pragma once

#include <memory>
#include <string>

#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace vantuo {

// The header of a titled section in the station lists: a coloured band
// inset in the header with the title on it; with a section index at the
// list's edge the band stops before the index column.
class VTOTableSectionHeaderView : public ui::UIView {
public:
    static std::shared_ptr<VTOTableSectionHeaderView> initWithTitle(const std::string& title, bool withIndex);
    // 32 on a phone, 44 elsewhere.
    static double cellHeight();

    VTOTableSectionHeaderView() = default;
    std::string className() const override { return "VTOTableSectionHeaderView"; }

    ui::UIView* bandView() const { return band_.lock().get(); }
    ui::UILabel* titleLabel() const { return title_.lock().get(); }

private:
    void build(const std::string& title, bool withIndex);

    std::weak_ptr<ui::UIView> band_;
    std::weak_ptr<ui::UILabel> title_;
};

}  // namespace vantuo
