#pragma once

#include <memory>
#include <string>

#include "foundation/Value.h"
#include "ui/kit/VTORemoteImageView.h"
#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace vantuo {

// One station box of the swiper: background card, logo, name, place and
// genres, and a spinner over the logo.
class VTOStationSwiperBoxView : public ui::UIView {
public:
    VTOStationSwiperBoxView();
    std::string className() const override { return "VTOStationSwiperBoxView"; }

    // 284 x 239.5 on a pad, 260 x 218 otherwise.
    static double preferredWidth();
    static double preferredHeight();
    ui::CGSize intrinsicContentSize() const override { return {preferredWidth(), preferredHeight()}; }

    // A station object (read by key); null shows the default logo and no
    // texts.
    const ns::Value& station() const { return station_; }
    void setStation(ns::Value station);
    const ui::UIImagePtr& logoImage() const { return logoImage_; }

    ui::UIImageView& background() const { return *background_; }
    ui::UIImageView& logo() const { return *logo_; }
    ui::UILabel& name() const { return *name_; }
    ui::UILabel& location() const { return *location_; }
    ui::UILabel& info() const { return *info_; }
    ui::UIActivityIndicatorView& spinner() const { return *spinner_; }

private:
    void makeConstraints();

    ns::Value station_;
    ui::UIImagePtr logoImage_;
    std::shared_ptr<ui::UIImageView> background_;
    std::shared_ptr<VTORemoteImageView> logo_;
    std::shared_ptr<ui::UILabel> name_;
    std::shared_ptr<ui::UILabel> location_;
    std::shared_ptr<ui::UILabel> info_;
    std::shared_ptr<ui::UIActivityIndicatorView> spinner_;
};

}  // namespace vantuo
