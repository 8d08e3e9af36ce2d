#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "rx/Disposable.h"
#include "share/UserActivity.h"
#include "ui/browse/VTOBrowserViewController.h"
#include "ui/browse/VTOContentViewController.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIScrollView.h"
#include "ui/station/VTOStationDescriptionView.h"
#include "ui/station/VTOStationHeaderViewController.h"

namespace vantuo {

class VTOSongListViewController;
class VTOPodcastEpisodeListViewController;
class VTOStickyPlayerViewController;

inline constexpr const char* kStationDetailsAppearNotification = "VTONotificationStationDetailsAppear";
inline constexpr const char* kStationDetailsDisappearNotification = "VTONotificationStationDetailsDisappear";

// The page of one station or podcast: the header, the description and the
// list sections of the station's type in one scroll view, and in portrait
// a mini player of its own at the top.
//
// Radio station: similar stations, its playlist, its family's stations and
// podcasts. Podcast: its episodes, similar podcasts, its family. The
// sections stay bound to the station as opened; the enriched record (asked
// for once, when the opened one has no description) only reaches the
// header and the description.
class VTOStationInfoViewController : public VTOBrowserViewController {
public:
    static constexpr const char* kUserActivityType = "vantuo.station.watch";
    static constexpr const char* kUserActivityUidKey = "vantuo.station.uid";
    static constexpr const char* kUserActivitySubdomainKey = "vantuo.station.subdomain";
    static constexpr double kPlaylistRefetchDelay = 2.0;
    static constexpr double kBottomMargin = 25;

    // A VTOStation value or a station dictionary.
    static std::shared_ptr<VTOStationInfoViewController> initWithStation(const ns::Value& station);
    explicit VTOStationInfoViewController(ns::Value station);
    ~VTOStationInfoViewController() override;

    const ns::Value& station() const { return station_; }
    VTOStationType stationType() const { return type_; }
    std::optional<std::string> stationUid() const;

    bool needsInnerStickyPlayer() const { return needsInnerStickyPlayer_; }
    void setNeedsInnerStickyPlayer(bool needs) { needsInnerStickyPlayer_ = needs; }
    const std::shared_ptr<VTOStickyPlayerViewController>& innerStickyPlayer() const { return innerStickyPlayer_; }
    void addInnerStickyPlayer();
    void removeInnerStickyPlayer();
    // The inner player's height on this device (50, 66 on the pad).
    static double innerStickyPlayerHeight();

    VTOStationHeaderViewController* headerController() const { return headerController_.get(); }
    VTOStationDescriptionView* descriptionView() const { return descriptionView_.get(); }
    ui::UIScrollView* scrollView() const { return scrollView_.get(); }
    ui::UIButton* partnerButton() const { return partnerButton_.get(); }
    VTOSongListViewController* playList() const { return playList_.get(); }
    VTOPodcastEpisodeListViewController* episodeList() const { return episodeList_.get(); }
    VTOStationListViewController* similarList() const { return similarList_.get(); }
    VTOStationListViewController* familyStationsList() const { return familyStationsList_.get(); }
    VTOStationListViewController* familyPodcastsList() const { return familyPodcastsList_.get(); }
    // The sections from top to bottom.
    const std::vector<std::shared_ptr<VTOContentViewController>>& sections() const { return sections_; }
    // The header's top offset in the content view (the inner player's
    // height less the bleed).
    double headerTopOffset() const;

    // The screen name of the station's type ("" for the empty type).
    std::string analyticsScreenName() const;

    void updateUserActivityState(share::UserActivity& activity) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void buildSections();
    void addSection(const std::shared_ptr<VTOContentViewController>& section);
    void applyStation();
    void setupSignals();
    void updateOffsets();
    void startUserActivity();
    // The partner picture of the native-ad chain, from the user defaults,
    // into the (collapsed) partner button; then a layout pass.
    void loadPartnerImage();
    template <class T = VTOStationInfoViewController>
    std::weak_ptr<T> weakSelf() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

    ns::Value station_;
    const ns::Value openedStation_;
    VTOStationType type_ = VTOStationTypeRadioStation;
    bool needsInnerStickyPlayer_ = false;
    std::shared_ptr<VTOStickyPlayerViewController> innerStickyPlayer_;
    std::vector<ui::NSLayoutConstraintPtr> innerStickyConstraints_;
    std::shared_ptr<VTOStationHeaderViewController> headerController_;
    std::shared_ptr<ui::UIScrollView> scrollView_;
    std::shared_ptr<ui::UIView> contentView_;
    std::shared_ptr<VTOStationDescriptionView> descriptionView_;
    std::shared_ptr<ui::UIButton> partnerButton_;
    std::shared_ptr<VTOSongListViewController> playList_;
    std::shared_ptr<VTOPodcastEpisodeListViewController> episodeList_;
    std::shared_ptr<VTOStationListViewController> similarList_;
    std::shared_ptr<VTOStationListViewController> familyStationsList_;
    std::shared_ptr<VTOStationListViewController> familyPodcastsList_;
    std::vector<std::shared_ptr<VTOContentViewController>> sections_;
    std::shared_ptr<ui::MakerConstraint> headerTop_;
    rx::CompositeDisposable subscriptions_;
    rx::SerialDisposable titleSubscription_;
    // A playlist fetch waits for its delay: titles until then ask for
    // nothing more, so a stream that changes its title every few
    // milliseconds costs the service one request per delay.
    bool playlistRefetchPending_ = false;
    rx::SerialDisposable enrichment_;
    std::vector<ns::NotificationCenter::Token> observations_;
    // From each appearance to the next disappearance.
    ns::NotificationCenter::Token partnerImageObservation_;
};

}  // namespace vantuo
