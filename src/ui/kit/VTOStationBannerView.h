#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "rx/Disposable.h"
#include "rx/Signal.h"
#include "rx/Subject.h"
#include "ui/kit/VTORemoteImageView.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"
#include "ui/kit/VTOPlayButton.h"

namespace vantuo {

// The shared base of the station banners (the sticky player's bar and the
// banner of a station row): the logo, the name, a description line (bit
// rate, country, genres, topics), a now-playing title, a small icon beside
// the title and a play button, all filled from `station` on every change.
// A station that may not be played gets a grey look and a mask that takes
// its touches. Taps on the banner come out of tapSignal(). The base lays
// nothing out: each variant places the pieces and gives its play-button
// images, through the constructor and the icon operations alike.
//
// The station is a VTOStation object or a play-info's station dictionary,
// read by key only. Main thread only.
class VTOStationBannerView : public ui::UIView {
public:
    // Asked on every completed tap of a sticky banner (one whose
    // isStickyPlayerBanner() is true) by handleTap(): the tab interface
    // installs it at launch and presents the full-screen player when the
    // highlights or the search tab is selected (the container tabs open it
    // through the sticky controller's tapSignal instead). Empty: nothing.
    using FullscreenPlayerPresenter = std::function<void(VTOStationBannerView& banner)>;
    static void setFullscreenPlayerPresenter(FullscreenPlayerPresenter presenter);

    static constexpr const char* kPlaceholderLogo = "default_station_logo_100";
    static constexpr const char* kStationIcon = "list_station";
    static constexpr const char* kPodcastIcon = "list_podcast";
    static constexpr double kMaskAlpha = 0.1;

    // A banner without play-button images (the base is never shown alone).
    VTOStationBannerView();
    ~VTOStationBannerView() override;
    std::string className() const override { return "VTOStationBannerView"; }

    // The variant's play-button image names; the base answers none.
    virtual std::optional<std::string> playButtonIcon() const { return std::nullopt; }
    virtual std::optional<std::string> blacklistedButtonIcon() const { return std::nullopt; }
    virtual std::optional<std::string> playButtonPressedIcon() const { return std::nullopt; }
    virtual std::optional<std::string> loadingIcon() const { return std::nullopt; }
    virtual std::optional<std::string> pauseButtonIcon() const { return std::nullopt; }
    virtual std::optional<std::string> pauseButtonPressedIcon() const { return std::nullopt; }
    virtual std::optional<std::string> errorIcon() const { return std::nullopt; }
    // Whether handleTap() may ask for the full-screen player.
    virtual bool isStickyPlayerBanner() const { return false; }

    // The banner's station at each completed tap (null when none).
    rx::Signal<ns::Value> tapSignal() const { return tapSubject_; }

    ui::UIImageView& stationLogo() const { return *stationLogo_; }
    const std::shared_ptr<VTORemoteImageView>& stationLogoPtr() const { return stationLogo_; }
    const std::shared_ptr<ui::UILabel>& stationLabel() const { return stationLabel_; }
    void setStationLabel(std::shared_ptr<ui::UILabel> label) { stationLabel_ = std::move(label); }
    const std::shared_ptr<ui::UILabel>& descriptionLabel() const { return descriptionLabel_; }
    void setDescriptionLabel(std::shared_ptr<ui::UILabel> label) { descriptionLabel_ = std::move(label); }
    const std::shared_ptr<ui::UILabel>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<ui::UILabel> label) { titleLabel_ = std::move(label); }
    ui::UIImageView& eqView() const { return *eqView_; }
    VTOPlayButton& playButton() const { return *playButton_; }
    const std::shared_ptr<VTOPlayButton>& playButtonPtr() const { return playButton_; }
    ui::UITapGestureRecognizer& bannerTapRecognizer() const { return *bannerTapRecognizer_; }

    const ns::Value& station() const { return station_; }
    // Refreshes every piece at once.
    void setStation(ns::Value station);

    const std::shared_ptr<ui::UIView>& disabledStationViewMask() const { return disabledStationViewMask_; }
    void setDisabledStationViewMask(std::shared_ptr<ui::UIView> mask) { disabledStationViewMask_ = std::move(mask); }

    // The action of bannerTapRecognizer().
    void handleTap(ui::UIGestureRecognizer& recognizer);

    // "192 kbps, Germany, Rock, Pop, News": the first stream's bit rate
    // (128 without streams), then the country and the tags when present.
    static std::string descriptionLineForStation(const ns::Value& station);

protected:
    // Variants build with their own play-button images.
    explicit VTOStationBannerView(const VTOPlayButtonIcons& icons);
    void setupSignals();
    // The variant's normal label colours, put back when an allowed station
    // follows a not-allowed one. The base restores what the labels had
    // when the first not-allowed station greyed them.
    virtual void restoreLabelColors();

private:
    void build(const VTOPlayButtonIcons& icons);
    void stationDidChange();
    void showNotAllowedLook();
    void loadGreyLogo(const std::string& url);

    rx::Subject<ns::Value> tapSubject_;
    std::shared_ptr<VTORemoteImageView> stationLogo_;
    std::shared_ptr<ui::UILabel> stationLabel_;
    std::shared_ptr<ui::UILabel> descriptionLabel_;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UIImageView> eqView_;
    std::shared_ptr<VTOPlayButton> playButton_;
    std::shared_ptr<ui::UITapGestureRecognizer> bannerTapRecognizer_;
    ns::Value station_;
    std::shared_ptr<ui::UIView> disabledStationViewMask_;
    // The label colours before the not-allowed look greyed them.
    ui::UIColorPtr savedStationColor_, savedDescriptionColor_, savedTitleColor_;
    bool greyed_ = false;
    // Counts station changes, so a late grey logo of an earlier station is
    // dropped.
    std::uint64_t stationGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantuo
