#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/FetchedResultsController.h"
#include "data/Predicate.h"
#include "data/SortDescriptor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Timer.h"
#include "rx/Disposable.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/UIImage.h"
#include "ui/lists/UICollectionView.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

class IndexedCollectionView;
class CategoryRow;
class VTOStickyPlayerViewController;

// The home screen: one table row per home section of the local store
// (sponsored, the editorial categories, recently played, local,
// recommended), each row a horizontal carousel of station cards; the
// embedded sticky player above it in portrait.
class HighlightsVC : public ui::UIViewController,
                     public ui::UITableViewDataSource,
                     public ui::UITableViewDelegate,
                     public ui::UICollectionViewDataSource,
                     public ui::UICollectionViewDelegate,
                     public cd::FetchedResultsControllerDelegate {
public:
    static constexpr const char* kUserActivityType = "vantuo.stationlist.watch";
    static constexpr const char* kForceAllHighlightsKey = "force_all_highlights";
    static constexpr const char* kLocalCityKey = "LocalCity";
    static constexpr const char* kPartnerHomeImageKey = "PartnerHomeImage";
    static constexpr double kHeaderHeight = 38;
    static constexpr double kSponsoredAdvanceInterval = 7;

    HighlightsVC();
    ~HighlightsVC() override;

    // What a section holds, read from its first station.
    enum class SectionKind { Sponsored, RecentlyPlayed, Local, Recommended, Highlight };

    // --- views ---
    ui::UITableView* highlightsTable() const { return highlightsTable_.get(); }
    ui::UIView* stickyPlayerContainerView() const { return stickyPlayerContainerView_.get(); }
    double stickyPlayerContainerHeight() const { return stickyPlayerContainerHeight_; }
    const std::shared_ptr<VTOStickyPlayerViewController>& stickyPlayerVC() const { return stickyPlayerVC_; }
    IndexedCollectionView* sponsoredCollection() const;
    const std::shared_ptr<ns::Timer>& sponsoredTimer() const { return sponsoredTimer_; }
    const std::map<std::string, double>& contentOffsetDictionary() const { return contentOffsetDictionary_; }

    // --- the store (built on first use when the store has a coordinator) ---
    std::shared_ptr<cd::FetchedResultsController> fetchedResultsController();
    std::shared_ptr<cd::FetchedResultsController> recentlyPlayedFRC();
    std::shared_ptr<cd::FetchedResultsController> localStationsFRC();
    const cd::Predicate& localsPredicate() const { return localsPredicate_; }
    const std::vector<cd::SortDescriptor>& localsSortDescriptors() const { return localsSortDescriptors_; }
    const cd::Predicate& recentsPredicate() const { return recentsPredicate_; }
    const std::vector<cd::SortDescriptor>& recentsDescriptors() const { return recentsDescriptors_; }
    int maxLengthShortList() const { return maxLengthShortList_; }
    int locationButtonPosition() const { return locationButtonPosition_; }

    // The kind of table section s; nullopt when it has no station.
    std::optional<SectionKind> kindOfSection(int section);
    // The station at item i of table section s; null for the location card
    // (isLocationItem) or an item out of range.
    cd::ManagedObjectPtr stationAt(int section, int item, bool* isLocationItem = nullptr);

    // --- lifecycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(ui::CGSize size, ui::UIViewControllerTransitionCoordinator& coordinator) override;
    void updateUserActivityState(share::UserActivity& activity) override;

    void enteringForeground();
    void enteringBackground();
    void registerNotifications();
    void unregisterNotifications();
    // Shows the store's sections on the next turn of the main loop.
    void updateGUI();
    void showSections();

    void addStickyPlayer();
    void removeStickyPlayer();

    // The banner stays hidden: no banner is ever requested.
    void loadBannerAd();
    void showStickyAdBanner();
    void hideStickyAdBanner();
    bool isAdBannerShown() const { return bannerShown_; }
    void loadLocalPartnerImageAnimated(bool animated);
    double partnerFooterHeight() const { return partnerFooterHeight_; }

    void startUserActivity();

    // Show-all lists of the section headers.
    void showLocalList();
    void showLastPlayedList();
    void showRecommendedList();

    // Carousels.
    void playButtonTouched(ui::UIView& sender);
    void playStation(const cd::ManagedObjectPtr& station, ui::UIView* cell, long tableSection);
    void restartSponsoredTimer();
    void sponsoredTimerAction();

    // --- table ---
    int numberOfSectionsInTableView(ui::UITableView&) override;
    int numberOfRowsInSection(ui::UITableView&, int section) override;
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    std::string titleForHeaderInSection(ui::UITableView&, int section) override;
    ui::CGFloat heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override;
    ui::CGFloat estimatedHeightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override;
    ui::CGFloat heightForHeaderInSection(ui::UITableView&, int section) override;
    ui::CGFloat heightForFooterInSection(ui::UITableView&, int) override { return 0; }
    ui::UIViewPtr viewForHeaderInSection(ui::UITableView&, int section) override;
    void willDisplayHeaderView(ui::UITableView&, ui::UIView& view, int section) override;
    bool shouldHighlightRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return false; }
    void didEndDisplayingCell(ui::UITableView&, ui::UITableViewCell& cell, ui::NSIndexPath) override;
    // The carousels' and the table's other display calls stay as they are.
    using ui::UICollectionViewDelegate::didEndDisplayingCell;
    using ui::UITableViewDelegate::willDisplayCell;

    // --- carousels ---
    int numberOfSectionsInCollectionView(ui::UICollectionView&) override { return 1; }
    int numberOfItemsInSection(ui::UICollectionView&, int section) override;
    std::shared_ptr<ui::UICollectionViewCell> cellForItemAtIndexPath(ui::UICollectionView&, ui::NSIndexPath) override;
    void didSelectItemAtIndexPath(ui::UICollectionView&, ui::NSIndexPath) override;
    void willDisplayCell(ui::UICollectionView&, ui::UICollectionViewCell& cell, ui::NSIndexPath) override;
    void scrollViewWillBeginDragging(ui::UIScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::UIScrollView& scrollView, bool willDecelerate) override;

    // --- fetched results ---
    void controllerDidChangeContent(cd::FetchedResultsController&) override;

private:
    static constexpr const char* kErrorCellIdentifier = "errorCell";
    // The partner's picture, drawn across the home's width.
    ui::UIImagePtr partnerImageFromData(const ns::Value& bytes) const;
    // "%@ %@" without the format machinery: the parts are outside text.
    static std::string joined(const std::string& a, const std::string& b) { return a + " " + b; }
    std::shared_ptr<HighlightsVC> self();
    std::shared_ptr<cd::FetchedResultsController> buildController(cd::FetchRequest request, std::string sectionKey);
    std::string sectionName(int section);
    bool firstSectionIsSponsored();
    ui::CGFloat rowHeightForSection(int section);
    std::shared_ptr<ui::UICollectionViewCell> errorCellForCollectionView(ui::UICollectionView& cv,
                                                                        const cd::ManagedObjectPtr& station,
                                                                        ui::NSIndexPath ip);
    void configureStationCell(class HighlightStationCVC& cell, const cd::ManagedObjectPtr& station, long section);
    void configureSponsoredCell(class SponsoredCell& cell, const cd::ManagedObjectPtr& station);
    // The sponsored card's colours (a blurred logo behind it, or a gradient
    // to the logo's mean colour), from its logo once it is decoded.
    void showSponsoredLook(class SponsoredCell& cell, const cd::ManagedObject& station, const ui::UIImagePtr& logo);
    void attachHeaderTap(ui::UIView& header, void (HighlightsVC::*action)());
    void pushStationList(const std::string& listNameKey, const cd::Predicate& predicate,
                         const std::vector<cd::SortDescriptor>& sort, const std::string& bannerKeyPath,
                         const std::string& screenName);

    std::shared_ptr<ui::UIView> stickyPlayerContainerView_;
    std::shared_ptr<ui::UITableView> highlightsTable_;
    std::shared_ptr<ui::UIView> adBannerView_;
    double stickyPlayerContainerHeight_ = 0;
    double laidOutWidth_ = -1;
    double bannerVerticalPosition_ = 0;
    bool bannerShown_ = false;

    // Carousel offsets by the section's key (its section position), so a
    // section inserted above does not inherit another row's offset.
    std::map<std::string, double> contentOffsetDictionary_;
    // The sections' keys as the table last counted them.
    std::vector<std::string> shownSections_;
    std::shared_ptr<cd::FetchedResultsController> fetchedResultsController_;
    std::shared_ptr<cd::FetchedResultsController> recentlyPlayedFRC_;
    std::shared_ptr<cd::FetchedResultsController> localStationsFRC_;
    cd::Predicate localsPredicate_;
    std::vector<cd::SortDescriptor> localsSortDescriptors_;
    cd::Predicate recentsPredicate_;
    cd::SortDescriptor recentDescriptor_;
    std::vector<cd::SortDescriptor> recentsDescriptors_;
    int maxLengthShortList_ = 8;
    int locationButtonPosition_ = 8;

    std::weak_ptr<IndexedCollectionView> sponsoredCollection_;
    std::shared_ptr<ns::Timer> sponsoredTimer_;
    // The whole record of the podcast a card asked to play, on its way.
    rx::SerialDisposable pendingPodcast_;
    std::map<std::string, ui::UIImagePtr> blurredImages_;
    std::shared_ptr<VTOStickyPlayerViewController> stickyPlayerVC_;

    ns::NotificationCenter::Token foregroundObserver_, backgroundObserver_;
    ns::NotificationCenter::Token playStatusChangedObserver_, prohibitHomeAdBannerObserver_,
        allowHomeAdBannerObserver_, partnerHomeImageObserver_, contextDidSaveObserver_;
    bool foregroundObserved_ = false;
    bool backgroundObserved_ = false;

    ui::UIImagePtr partnerImage_;
    double partnerFooterHeight_ = 0;
};

}  // namespace vantuo
