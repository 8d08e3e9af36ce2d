#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/URL.h"
#include "ui/kit/VTORemoteImageView.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"
#include "ui/station/VTOStationControlsView.h"

namespace vantuo {

// The top block of a station page: the logo in a frame, three centred
// lines (place, genres or topics, bit rate) and the control row along the
// bottom, on the logo's average colour darkened by a vignette around the
// logo. The background reaches topBleed() points above the visible part,
// so pulling the page down shows more header, not an empty band.
class VTOStationHeaderView : public ui::UIView {
public:
    static constexpr double kTopBleed = 732;
    static constexpr double kVisibleHeight = 244;
    static constexpr double kLogoSize = 80;
    static constexpr double kBackgroundFactor = 1.15;
    static constexpr double kDarkTextBrightness = 0.7;
    static constexpr const char* kPlaceholderLogo = "default_station_logo_175";

    static std::shared_ptr<VTOStationHeaderView> headerView();
    static double topBleed() { return kTopBleed; }
    VTOStationHeaderView();
    std::string className() const override { return "VTOStationHeaderView"; }
    ui::CGSize intrinsicContentSize() const override;

    const std::optional<ns::URL>& stationLogoUrl() const { return stationLogoUrl_; }
    void setStationLogoUrl(std::optional<ns::URL> url);
    // Kept for the controller; the header does not show the name.
    const std::optional<std::string>& stationName() const { return stationName_; }
    void setStationName(std::optional<std::string> name) { stationName_ = std::move(name); }
    const std::string& locationInfo() const { return locationInfo_; }
    void setLocationInfo(std::string text);
    const std::optional<std::string>& contentDescription() const { return contentDescription_; }
    void setContentDescription(std::optional<std::string> text);
    const std::string& bitrate() const { return bitrate_; }
    void setBitrate(std::string text);

    const ui::UIColorPtr& textColor() const { return textColor_; }
    void setTextColor(ui::UIColorPtr color);
    // Dark text over a light logo colour (brightness above 0.7), else light.
    void updateTextColorFromBrightness(double brightness);
    // The background and text colours for an image the logo view shows.
    void applyColorsFromImage(const ui::UIImage& image);
    // Whether a logo fills its square (its corners are not see-through):
    // only such a logo gets the square frame; a round one would sit in it.
    static bool fillsItsSquare(const ui::UIImage& image);

    VTORemoteImageView* logoImageView() const { return logo_.get(); }
    VTOStationControlsView* controlsView() const { return controls_.get(); }
    ui::UILabel& locationLabel() const { return *location_; }
    ui::UILabel& contentDescriptionLabel() const { return *content_; }
    ui::UILabel& bitrateLabel() const { return *bitrateLabel_; }

    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const ui::CGRect& rect) override;

private:
    std::optional<ns::URL> stationLogoUrl_;
    std::optional<std::string> stationName_;
    std::string locationInfo_;
    std::optional<std::string> contentDescription_;
    std::string bitrate_;
    ui::UIColorPtr textColor_;
    std::shared_ptr<VTORemoteImageView> logo_;
    std::shared_ptr<ui::UILabel> location_;
    std::shared_ptr<ui::UILabel> content_;
    std::shared_ptr<ui::UILabel> bitrateLabel_;
    std::shared_ptr<VTOStationControlsView> controls_;
};

}  // namespace vantuo
