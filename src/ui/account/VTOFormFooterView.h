#pragma once

#include <memory>
#include <string>

#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace vantuo {

// A hint below a form's section: grey, centred text, 80 points high; a
// longer text is cut at the bounds.
class VTOFormFooterView : public ui::UIView {
public:
    static constexpr double kFormFooterHeight = 80;

    static std::shared_ptr<VTOFormFooterView> footerViewWithText(const std::string& text);
    explicit VTOFormFooterView(const std::string& text);
    std::string className() const override { return "VTOFormFooterView"; }

    static double formFooterHeight() { return kFormFooterHeight; }
    std::shared_ptr<ui::UILabel> textLabel() const { return textLabel_.lock(); }
    ui::CGSize intrinsicContentSize() const override { return {ui::UIViewNoIntrinsicMetric, kFormFooterHeight}; }
    // Installs the layout once, in the first constraint pass.
    void updateConstraints() override;

private:
    bool constraintsInstalled_ = false;
    std::weak_ptr<ui::UILabel> textLabel_;
};

}  // namespace vantuo
