#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Observable.h"
#include "foundation/Value.h"
#include "rx/Disposable.h"
#include "ui/kit/VTORemoteImageView.h"
#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UIView.h"

namespace vantuo {

class VTOStationCarouselItem;

// The carousel's owner: the index of its current item, which every item
// watches to know whether it is in front.
class VTOStationCarouselItemDelegate {
public:
    virtual ~VTOStationCarouselItemDelegate() = default;
    virtual std::int64_t currentItemIndex() const = 0;
    virtual void setCurrentItemIndex(std::int64_t index) = 0;
    // Key-value observation of currentItemIndex.
    virtual ns::Observable<std::int64_t>& currentItemIndexObservable() = 0;
    // The item's logo changed (a download landed, or a new station's logo
    // shows).
    virtual void carouselItemLogoDidChange(VTOStationCarouselItem&) {}
};

// One page of the full-screen player's carousel: the logo of a station or
// podcast, a play icon over it while the radio of this station stands
// still and the item is in front, a dimmed spinner while it connects or
// buffers, and the play and pause animations (0.8 s each) the player runs
// before it asks for playback. It follows the session's current radio on
// its own; it never plays anything. Main thread only.
class VTOStationCarouselItem : public ui::UIView {
public:
    static constexpr double kAnimationDuration = 0.8;
    static constexpr double kIconSize = 60;
    static constexpr const char* kPlayIcon = "details_play";
    static constexpr const char* kDefaultLogo = "default_station_logo_175";

    VTOStationCarouselItem();
    explicit VTOStationCarouselItem(const ui::CGRect& frame);
    ~VTOStationCarouselItem() override;
    std::string className() const override { return "VTOStationCarouselItem"; }

    ui::UIImageView& logo() const { return *logo_; }
    ui::UIImageView& playIconView() const { return *playIconView_; }
    ui::UIView& playIconBackgroundView() const { return *playIconBackgroundView_; }
    ui::UIActivityIndicatorView& spinner() const { return *spinner_; }
    ui::UIView& spinnerContainer() const { return *spinnerContainer_; }

    int playState() const { return playState_; }
    bool animatingSpinner() const { return animatingSpinner_; }
    bool isVisibleItem() const { return isVisibleItem_; }
    const ns::Value& station() const { return station_; }
    void setStation(ns::Value station);
    std::int64_t podcastEpisode() const { return podcastEpisode_; }
    // The episode this item stands for (-1: the station's own stream); its
    // look follows the radio only while the radio plays this episode.
    void setPodcastEpisode(std::int64_t episode);
    // The image the logo shows now (the placeholder until a download lands).
    ui::UIImagePtr logoImage() const { return logo_->image(); }
    std::shared_ptr<VTOStationCarouselItemDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<VTOStationCarouselItemDelegate>& delegate);
    std::int64_t itemIndex() const { return itemIndex_; }
    // A reused item takes its new place's front state at once.
    void setItemIndex(std::int64_t index);

    // Ends the play-state subscriptions; the owner calls it before giving
    // the item another station.
    void prepareForReuse();

    void startSpinner();
    void stopSpinner();
    void showPlay();
    void hidePlay();
    // Each calls `completion` exactly once, with true, when its 0.8 s
    // animation is over; a null completion is allowed.
    void animatePlay(std::function<void(bool)> completion);
    void animatePause(std::function<void(bool)> completion);

    void updateConstraints() override;

private:
    void setUpItem();
    void setupSignals();
    void stationChanged();
    void logoDidChange();
    void evaluateCurrent(std::int64_t currentIndex);
    void subscribePlayState();
    void applyDisplayRule();
    void setIconConstraints(double inset, bool small);
    void installFixedConstraints();

    std::shared_ptr<VTORemoteImageView> logo_;
    std::shared_ptr<ui::UIView> playIconBackgroundView_;
    std::shared_ptr<ui::UIImageView> playIconView_;
    std::shared_ptr<ui::UIView> spinnerContainer_;
    std::shared_ptr<ui::UIActivityIndicatorView> spinner_;
    int playState_ = 0;
    bool animatingSpinner_ = false;
    bool isVisibleItem_ = false;
    ns::Value station_;
    std::int64_t podcastEpisode_ = -1;
    std::weak_ptr<VTOStationCarouselItemDelegate> delegate_;
    std::int64_t itemIndex_ = 0;
    bool fixedConstraints_ = false;
    std::vector<ui::NSLayoutConstraintPtr> iconConstraints_;
    ns::Observable<std::int64_t>::Subscription currentIndexObservation_;
    rx::CompositeDisposable radioSubscription_;
    rx::SerialDisposable playStateSubscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Counts the logos asked for: only the last one's answer shows.
    std::uint64_t logoRequest_ = 0;
};

}  // namespace vantuo
