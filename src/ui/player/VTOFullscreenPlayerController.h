#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/FetchedResultsController.h"
#include "data/Predicate.h"
#include "data/SortDescriptor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Observable.h"
#include "foundation/Value.h"
#include "model/PlayRequest.h"
#include "rx/Disposable.h"
#include "rx/Signal.h"
#include "rx/Subject.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/controls/UISlider.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/Render.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/lists/CarouselView.h"
#include "ui/player/VTOStationCarouselItem.h"

namespace vantuo {

class VTORadioStreamer;

class VTOAddRemoveButton;
class VTOLikeSongButton;

inline constexpr const char* kHideFspNotification = "hideFsp";
inline constexpr const char* kDockingModeHintKey = "VTODockingModeHint";

// The listening screen: the stations of the list the playing station came
// from in a rotary carousel, the list's and the station's names, city,
// genres and bit rate, the title now playing, the favourite, like, sleep
// timer and menu controls and a volume slider. It never plays anything: it
// follows VTOStreamerSession's current radio and posts
// "VTOPlayNotification" / "VTOPauseNotification" with itself as sender.
//
// Two roles: the full-screen player, made new for each presentation by the
// tab interface (presented with VTOFSPTransitionAnimation as its
// transitioning delegate, custom style; see that header), with
// `dockingMode` set when the docking-mode timer opened it; and the sticky
// instance (`stickyPlayer`), embedded as the side player on the pad in
// landscape. Set either before the view loads. A host closes a full-screen
// player with hidePlayer() (or the "hideFsp" notification), which
// dismisses it animated and shows the docking-mode hint once after a
// docking-mode player. The sleep-timer and alarm requests arrive on
// timerTapSignal() / alarmTapSignal().
//
// Nothing here keeps the controller alive: a dismissed player goes away
// and stops following the radio. Main thread only.
class VTOFullscreenPlayerController : public ui::UIViewController,
                                      public ui::CarouselViewDataSource,
                                      public ui::CarouselViewDelegate,
                                      public VTOStationCarouselItemDelegate,
                                      public cd::FetchedResultsControllerDelegate {
public:
    static std::shared_ptr<VTOFullscreenPlayerController> init();
    VTOFullscreenPlayerController();
    ~VTOFullscreenPlayerController() override;

    bool stickyPlayer() const { return stickyPlayer_; }
    void setStickyPlayer(bool sticky) { stickyPlayer_ = sticky; }
    bool dockingMode() const { return dockingMode_; }
    void setDockingMode(bool docking) { dockingMode_ = docking; }
    // Each sends a unit when the listener asks for the sleep timer (button
    // or menu) or the alarm (menu).
    rx::Signal<rx::Unit> timerTapSignal() const { return timerTapSignal_; }
    rx::Signal<rx::Unit> alarmTapSignal() const { return alarmTapSignal_; }
    // Sends a unit when a presented player has gone from the screen.
    rx::Signal<rx::Unit> didDisappearSignal() const { return didDisappearSignal_; }

    // Makes the view and lays it out as it will open over `window` (its
    // bounds and unsafe edges), ahead of its presentation;
    // drawPictureAhead() then draws its picture. A host does both at idle
    // moments so that the opening only shows what is ready. Out of the
    // window the prepared player asks for no frame.
    void prepare(const ui::UIView& window);
    void drawPictureAhead() { picture(); }

    // VTOStationCarouselItemDelegate.
    std::int64_t currentItemIndex() const override { return currentItemIndex_.get(); }
    void setCurrentItemIndex(std::int64_t index) override { currentItemIndex_.set(index); }
    ns::Observable<std::int64_t>& currentItemIndexObservable() override { return currentItemIndex_; }
    // The logo in front brings its colour when it lands.
    void carouselItemLogoDidChange(VTOStationCarouselItem& item) override;

    // The station on show: a VTOStation or a play-info station dictionary.
    const ns::Value& currentStation() const { return currentStation_.get(); }
    void setCurrentStation(ns::Value station) { currentStation_.set(std::move(station)); }
    ns::Observable<ns::Value>& currentStationObservable() { return currentStation_; }

    bool useFetchedResultsController() const { return useFetchedResultsController_; }
    // The fetch of a fetched list, built on first use after it was dropped.
    const std::shared_ptr<cd::FetchedResultsController>& fetchedResultsController();
    const std::optional<std::string>& stationListName() const { return stationListName_; }
    const std::optional<cd::Predicate>& stationListPredicate() const { return stationListPredicate_; }
    const std::optional<std::vector<cd::SortDescriptor>>& stationListSortDescriptors() const {
        return stationListSortDescriptors_;
    }
    // The list the current radio's station came from: a VTOArrayDataSource
    // (held weakly) or a data-source dictionary.
    ns::Value currentDataSource() const;

    // Views (built when the view loads).
    ui::UIView* listTitleView() const { return listTitleView_.get(); }
    ui::UIView* infoView() const { return infoView_.get(); }
    ui::UIView* innerInfoView() const { return innerInfoView_.get(); }
    ui::CarouselView* carouselView() const { return carouselView_.get(); }
    ui::UIView* bottomView() const { return bottomView_.get(); }
    ui::UIView* bottomHideView() const { return bottomHideView_.get(); }
    ui::UIImageView* shaderOverlay() const { return shaderOverlay_.get(); }
    ui::UIImageView* fscImage() const { return fscImage_.get(); }
    ui::UIView* buttonContainer() const { return buttonContainer_.get(); }
    // 1 (AirPlay) to 5 (menu).
    ui::UIView* buttonContainerAt(int n) const;
    ui::UIButton* menuButton() const { return menuButton_.get(); }
    VTOAddRemoveButton* addRemoveButton() const { return addRemoveButton_.get(); }
    VTOLikeSongButton* likeButton() const { return likeButton_.get(); }
    ui::UIButton* sleepTimerButton() const { return sleepTimerButton_.get(); }
    ui::UIView* airplayButton() const { return airplayButton_.get(); }
    // The route button inside airplayButton; its alpha says whether
    // AirPlay is offered (0 here: no routes on this machine).
    ui::UIButton* airplayBTN() const { return airplayBTN_.get(); }
    ui::UISlider* volumeSlider() const { return volumeSlider_.get(); }
    ui::UILabel* titleLabel() const { return titleLabel_.get(); }
    ui::UILabel* stationListLabel() const { return stationListLabel_.get(); }
    ui::UILabel* name() const { return name_.get(); }
    ui::UILabel* location() const { return location_.get(); }
    ui::UILabel* info() const { return info_.get(); }
    ui::UILabel* datarate() const { return datarate_.get(); }
    ui::UIButton* castIconButton() const { return castIconButton_.get(); }
    // What the player's views stand in. On a phone it keeps to the device's
    // portrait axes: the player turns with the device only as far as
    // supportedInterfaceOrientations allows, so in a landscape window it
    // stands a quarter turn round, laid out as in portrait.
    ui::UIView& contentRoot() const { return deviceView_ ? *deviceView_ : *viewIfLoaded(); }

    // Closes the full-screen player (the sticky instance ignores it).
    void hidePlayer();
    // Every play and pause request, and its user information.
    PlayRequest playRequest() const;
    ns::Value notificationUserInfo() const;
    void updateNowPlayingByFetchedResultsController();
    void setupSignals();
    // Hides or shows the song title; the like button's title follows (empty
    // while the title is hidden).
    void setTitleLabelHidden(bool hidden);
    // Applies at once what a radio or station change otherwise applies on
    // the next turn (the carousel's place in the list, the station's
    // labels): a picture taken now shows the station on air, not the
    // list's first.
    void settlePendingUpdates();
    // The player's whole picture at its view's size and the screen's scale,
    // kept by a renderer of its own that draws again only what changed
    // since the last call. Owned here: valid until the next call or
    // releasePicture(). Null while the view has no size.
    cairo_surface_t* picture();
    void releasePicture() { pictureRenderer_.reset(); }
    bool holdsPicture() const { return pictureRenderer_ != nullptr; }

    bool shouldAutorotate() const { return false; }
    ui::UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

    // Carousel.
    std::size_t numberOfItemsInCarousel(ui::CarouselView& carousel) override;
    ui::UIViewPtr viewForItemAtIndex(ui::CarouselView& carousel, std::size_t index, ui::UIViewPtr reusing) override;
    double valueForOption(ui::CarouselView& carousel, ui::CarouselOption option, double value) override;
    void didSelectItemAtIndex(ui::CarouselView& carousel, std::size_t index) override;
    void carouselDidEndScrollingAnimation(ui::CarouselView& carousel) override;
    void carouselCurrentItemIndexDidChange(ui::CarouselView& carousel) override;
    void useStationListName(const std::optional<std::string>& name);
    void configureCarouselScrolling();
    // The square side of a new carousel item for this device and role.
    double carouselItemSize() const;

    // Menu.
    void showStationMenu();
    // What the share entry calls (the station, the player, the menu
    // button's frame); installed by the application at launch.
    using ShareHandler = std::function<void(const ns::Value& station, ui::UIViewController& over, ui::CGRect sourceRect)>;
    static void setShareHandler(ShareHandler handler);

    // Background colour.
    void currentStationBackgroundColor();
    void setBackgroundColorFromImage(const ui::UIImagePtr& image);
    // The colour of the station's labels for a background of this relative
    // luminance (as drawn behind them): dark text over a light background,
    // else light.
    void updateTextColorFromBrightness(double brightness);
    // Every label's colour for a background colour of the player.
    void updateTextColours(const ui::UIColor& background);
    // The relative luminance of `background` as drawn under a shade (0: none,
    // 1: black).
    static double luminanceAsDrawn(const ui::UIColor& background, double shade);
    static ui::UIColorPtr textColourOver(double luminance);
    // The average colour of a logo brightened by 1.35 (alpha 1); null for
    // no image.
    static ui::UIColorPtr backgroundColorForImage(const ui::UIImagePtr& image);

    // Layout.
    void makeViewConstraints();
    void initCastButton();
    // What the system's route button reports: whether AirPlay is offered
    // (never on this machine). The row's AirPlay slot follows at once.
    void setAirplayAvailable(bool available);
    std::shared_ptr<ui::UIButton> createMenuButtonWithImage(const std::string& image, const std::string& imagePressed);

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void updateViewConstraints() override;

private:
    static bool padInPortrait();
    // The episode the session's radio plays when it plays `station` (by its
    // uid), else kNoPodcastEpisode.
    static std::int64_t episodeOnAirFor(const ns::Value& station);
    // The screen the device classes are read from: the portrait one on a
    // phone, where the player stands in portrait.
    static ui::CGSize deviceBounds();
    // Three sizes: the small phone, the medium phone, everything else.
    static double bySize(double small, double medium, double large);
    ns::Value radioChangeStep(const std::shared_ptr<VTORadioStreamer>& radio);
    void radioChangeFollowUp(const ns::Value& station, const ns::Array& array, bool hasArray, std::size_t count);
    void fillStationLabels(const ns::Value& station);
    void buildViewTree();
    void buildPanels();
    void buildLabels();
    void buildButtonRow();
    void buildVolumeSlider();
    void postRequest(const char* name);
    static void savePlayingStation();
    void applyColour(const ui::UIColorPtr& colour, bool animated);
    // The colour of the station in front: its item's logo, or, while the
    // item has none, the station's logo from the caches or the network.
    void applyFrontColour(const VTOStationCarouselItem& item, bool animated);
    void colourFromStationLogo(const ns::Value& station);
    double airplaySlotWidthMultiplier() const;

    bool stickyPlayer_ = false;
    bool dockingMode_ = false;
    rx::Subject<rx::Unit> timerTapSignal_;
    rx::Subject<rx::Unit> alarmTapSignal_;
    rx::Subject<rx::Unit> didDisappearSignal_;
    ns::Observable<std::int64_t> currentItemIndex_{0};
    ns::Observable<ns::Value> currentStation_;
    bool useFetchedResultsController_ = false;
    std::shared_ptr<cd::FetchedResultsController> fetchedResultsController_;
    std::optional<std::string> stationListName_;
    std::optional<cd::Predicate> stationListPredicate_;
    std::optional<std::vector<cd::SortDescriptor>> stationListSortDescriptors_;
    // A dictionary data source is a value; an array one is held weakly.
    ns::Value currentDataSourceDictionary_;
    std::weak_ptr<const ns::Object> currentDataSourceObject_;
    bool reloadPending_ = true;
    // What the next turn applies (settlePendingUpdates applies it now).
    std::function<void()> pendingFollowUp_;
    std::optional<ns::Value> pendingLabels_;
    std::unique_ptr<ui::Renderer> pictureRenderer_;
    // A colour asked for an earlier station is dropped when it arrives late.
    std::uint64_t colourRequest_ = 0;

    std::shared_ptr<ui::UIView> deviceView_;
    std::shared_ptr<ui::UIView> listTitleView_, infoView_, innerInfoView_, bottomView_, bottomHideView_;
    std::shared_ptr<ui::CarouselView> carouselView_;
    std::shared_ptr<ui::UIImageView> shaderOverlay_, fscImage_;
    std::shared_ptr<ui::UIView> buttonContainer_;
    std::shared_ptr<ui::UIView> buttonContainers_[5];
    std::shared_ptr<ui::UIButton> menuButton_, sleepTimerButton_, airplayBTN_, castIconButton_;
    std::shared_ptr<VTOAddRemoveButton> addRemoveButton_;
    std::shared_ptr<VTOLikeSongButton> likeButton_;
    std::shared_ptr<ui::UIView> airplayButton_;
    std::shared_ptr<ui::UISlider> volumeSlider_;
    std::shared_ptr<ui::UILabel> titleLabel_, stationListLabel_, name_, location_, info_, datarate_;
    ui::NSLayoutConstraintPtr airplayWidth_;

    rx::CompositeDisposable subscriptions_;
    rx::SerialDisposable titleSubscription_;
    // The latest title of the session's radio (empty before its first).
    std::string radioTitle_;
    rx::SerialDisposable likeTitleSubscription_;
    ns::Observable<ns::Value>::Subscription stationObservation_;
    ns::Observable<bool> titleHidden_{false};
    ns::Observable<std::string> likeSongTitle_;
    ns::Observable<std::string>::Subscription likeSongObservation_;
    ns::Observable<bool>::Subscription titleHiddenObservation_;
    ns::NotificationCenter::Token hideToken_, nowPlayingSavedToken_, nowPlayingInfoToken_, deviceVolumeToken_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantuo
