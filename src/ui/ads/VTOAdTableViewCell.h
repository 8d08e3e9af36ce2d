#pragma once

#include <memory>
#include <string>

#include "foundation/Object.h"
#include "ui/kit/VTOListCell.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// A banner view as a list item: views are not values, so a data source
// that hands a banner row its banner wraps it in this.
class VTOAdBannerItem : public ns::Object {
public:
    explicit VTOAdBannerItem(std::shared_ptr<ui::UIView> view) : view_(std::move(view)) {}
    std::string className() const override { return "VTOAdBannerItem"; }
    const std::shared_ptr<ui::UIView>& view() const { return view_; }

private:
    std::shared_ptr<ui::UIView> view_;
};

// The banner row of the lists: a clear 52-point row with one 320 x 50
// banner centred in it.
class VTOAdTableViewCell : public ui::UITableViewCell, public VTOListCell {
public:
    static std::string reuseIdentifier();
    static double cellHeight();

    explicit VTOAdTableViewCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                                std::string reuseIdentifier = {});
    std::string className() const override { return "VTOAdTableViewCell"; }

    // The banner view the row hosts; kept weakly, its holder owns it.
    ui::UIView* bannerView() const { return bannerView_.lock().get(); }

    // Data that is not a banner item leaves the row as it is.
    void configureWithData(const ns::Value& data, long row) override;

private:
    std::weak_ptr<ui::UIView> bannerView_;
};

}  // namespace vantuo
