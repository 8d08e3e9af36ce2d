#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace vantuo {

// The text block of a station page: the station's name as a heading, its
// long description, and, when the station has a website, a link row at the
// right under the text that opens the website outside the application.
class VTOStationDescriptionView : public ui::UIView {
public:
    static std::shared_ptr<VTOStationDescriptionView> view();
    VTOStationDescriptionView();
    std::string className() const override { return "VTOStationDescriptionView"; }
    static bool requiresConstraintBasedLayout() { return true; }

    const std::optional<std::string>& stationName() const { return stationName_; }
    void setStationName(std::optional<std::string> name);
    const std::optional<std::string>& stationDescription() const { return stationDescription_; }
    void setStationDescription(std::optional<std::string> text);
    // The website as the service gives it; an address that cannot be opened
    // (empty, or a scheme other than http and https) shows no link row.
    const std::optional<std::string>& stationUrl() const { return stationUrl_; }
    void setStationUrl(std::optional<std::string> url);

    ui::UILabel* stationNameLabel() const { return nameLabel_.get(); }
    ui::UILabel* stationDescriptionLabel() const { return descriptionLabel_.get(); }
    // The link row; nullptr while none shows.
    ui::UIView* stationLinkView() const { return linkView_.get(); }

    // The address a website opens: http and https ones as they are, one
    // without a scheme ("www.example.org") as http; nothing for anything
    // else, so a record can never make the page open a script or a file.
    static std::optional<std::string> openableAddress(const std::optional<std::string>& website);

private:
    void addWebsiteLink();
    void removeWebsiteLink();
    void openWebsite() const;
    void placeDescription(bool withLink);

    std::optional<std::string> stationName_;
    std::optional<std::string> stationDescription_;
    std::optional<std::string> stationUrl_;
    std::shared_ptr<ui::UILabel> nameLabel_;
    std::shared_ptr<ui::UILabel> descriptionLabel_;
    std::shared_ptr<ui::UIView> linkView_;
};

}  // namespace vantuo
