#pragma once

#include <memory>
#include <string>

#include "rx/Signal.h"
#include "rx/Subject.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace vantuo {

// The header line of a list section: the section's title on the left and a
// "show all" link with an arrow on the right. A tap anywhere on the header
// comes out of tapSignal() while the link shows; with the link hidden the
// header is only a title. 53 points high, no width of its own.
class VTOBrowserItemHeaderView : public ui::UIView {
public:
    static constexpr double kHeight = 53;

    static std::shared_ptr<VTOBrowserItemHeaderView> headerViewWithTitle(const std::string& title);

    VTOBrowserItemHeaderView() = default;
    std::string className() const override { return "VTOBrowserItemHeaderView"; }
    ui::CGSize intrinsicContentSize() const override { return {ui::UIViewNoIntrinsicMetric, kHeight}; }

    bool showAllHidden() const { return showAllHidden_; }
    // Hides the link and switches the tap off (or shows it and on again).
    void setShowAllHidden(bool hidden);
    // One value per tap of the header.
    rx::Signal<rx::Unit> tapSignal() const { return taps_; }

    ui::UILabel* titleLabel() const { return title_.get(); }
    void setTitle(const std::string& title);
    ui::UIView* showAllView() const { return group_.get(); }
    ui::UILabel* showAllLabel() const { return showAll_.get(); }
    ui::UIImageView* arrowView() const { return arrow_.get(); }
    ui::UITapGestureRecognizer* tapRecognizer() const { return tap_.get(); }

private:
    void build(const std::string& title);

    bool showAllHidden_ = false;
    rx::Subject<rx::Unit> taps_;
    std::shared_ptr<ui::UILabel> title_;
    std::shared_ptr<ui::UIView> group_;
    std::shared_ptr<ui::UILabel> showAll_;
    std::shared_ptr<ui::UIImageView> arrow_;
    std::shared_ptr<ui::UITapGestureRecognizer> tap_;
};

}  // namespace vantuo
