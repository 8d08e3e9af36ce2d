#pragma once

#include <memory>
#include <string>

#include "foundation/Observable.h"
#include "foundation/Value.h"
#include "rx/Disposable.h"
#include "rx/Signal.h"
#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIControl.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"

namespace vantuo {

enum VTOUtilityButtonType : unsigned long {
    VTOUtilityButtonTypeFavorite = 0,
    VTOUtilityButtonTypeTimer = 1,
    VTOUtilityButtonTypeAlarm = 2,
    VTOUtilityButtonTypeShare = 3,
};

// A square action of the station page: an icon over a short caption on the
// dark selection background. The favourite type (0) shows whether its
// station is a favourite and adds or removes it on a tap, with a spinner
// and an overlay notice, and follows every favourite change made elsewhere;
// the timer, alarm and share types only draw themselves and their pressed
// image, their holder reacts to the control events. Any other type is
// blank. Main thread only.
class VTOUtilityButton : public ui::UIControl {
public:
    static constexpr double kWidth = 48;

    explicit VTOUtilityButton(unsigned long type);
    static std::shared_ptr<VTOUtilityButton> initWithUtilityType(unsigned long type);
    ~VTOUtilityButton() override;
    std::string className() const override { return "VTOUtilityButton"; }

    unsigned long type() const { return type_; }
    const ns::Value& station() const { return station_.get(); }
    void setStation(ns::Value station);
    bool isVisible() const { return visible_.get(); }
    void setVisible(bool visible);

    ui::UIImageView& backgroundImageView() const { return *backgroundImageView_; }
    ui::UILabel& titleLabel() const { return *titleLabel_; }
    // Null except for the favourite type.
    ui::UIActivityIndicatorView* spinner() const { return spinner_.get(); }
    // The image name the icon shows now.
    const std::string& iconName() const { return iconName_; }

    ui::CGSize intrinsicContentSize() const override;
    void setHighlighted(bool highlighted) override;
    void prepareForReuse();

    void makeLayoutConstraints();
    void setupSignals();
    std::shared_ptr<ui::UILabel> setupButtonTitleWithText(const std::string& text);
    std::shared_ptr<ui::UIActivityIndicatorView> setupSpinnerInsideTheButtonImageView(ui::UIImageView& imageView);

private:
    void setIcon(const std::string& name);
    void refreshFavouriteState();
    void changeFavourite(bool add);
    void showFavouriteLook(bool favourite);

    unsigned long type_;
    ns::Observable<ns::Value> station_;
    ns::Observable<bool> visible_{false};
    std::shared_ptr<ui::UIImageView> backgroundImageView_;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UIActivityIndicatorView> spinner_;
    std::string iconName_;
    ns::Observable<ns::Value>::Subscription stationObservation_;
    ns::Observable<bool>::Subscription visibleObservation_;
    rx::CompositeDisposable subscriptions_;
    // The favourites fetch asked last; a newer one ends it, so an older
    // answer that comes late never decides the look.
    rx::SerialDisposable latestRefresh_;
    ns::Value lastStation_;
    bool hasLastStation_ = false;
    // While this button's own add or remove runs.
    bool changing_ = false;
};

}  // namespace vantuo
