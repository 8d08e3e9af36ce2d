#pragma once

#include <memory>

#include "foundation/NotificationCenter.h"
#include "ui/browse/VTOBrowserViewController.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UIScrollView.h"

namespace vantuo {

class StationsTableViewController;
class VTOStationListViewController;
class VTOFilterGridViewController;
class VTOLocalStationsViewController;

// The Discover tab's page: one scrolling column of nine sections, in this
// order: editor's picks, top stations, genres, topics, stations near the
// listener, countries, languages, cities and podcasts. Each section has its
// header, its content and its empty text; the lists and grids fetch when
// the page is built and again 0.5 s after each appearance, the local
// stations only then (they wait for a position).
//
// With location access off when the page is built, the local section says
// so and a tap on that text opens the application's settings. The
// "showLocalStations" notification pushes the local stations' list on the
// tab, also while the page is not shown; coming back to the foreground
// while the page is shown fetches the local stations again.
class VTODiscoveryViewController : public VTOBrowserViewController {
public:
    static constexpr double kBottomMargin = 25;
    static constexpr const char* kScreenName = "Discover Overview";
    static constexpr const char* kShowLocalStationsNotification = "showLocalStations";

    VTODiscoveryViewController();
    ~VTODiscoveryViewController() override;

    ui::UIScrollView* scrollView() const { return scrollView_.lock().get(); }
    ui::UIView* contentView() const { return contentView_.lock().get(); }

    const std::shared_ptr<StationsTableViewController>& editorTips() const { return editorTips_; }
    const std::shared_ptr<VTOStationListViewController>& popularList() const { return popularList_; }
    const std::shared_ptr<VTOFilterGridViewController>& genreGrid() const { return genreGrid_; }
    const std::shared_ptr<VTOFilterGridViewController>& topicGrid() const { return topicGrid_; }
    const std::shared_ptr<VTOLocalStationsViewController>& localList() const { return localList_; }
    const std::shared_ptr<VTOFilterGridViewController>& countryGrid() const { return countryGrid_; }
    const std::shared_ptr<VTOFilterGridViewController>& languageGrid() const { return languageGrid_; }
    const std::shared_ptr<VTOFilterGridViewController>& cityGrid() const { return cityGrid_; }
    const std::shared_ptr<VTOStationListViewController>& podcastList() const { return podcastList_; }
    // The sections' views from the top down.
    std::vector<ui::UIView*> sectionViews() const;

    // The local section's show-all: the first twenty local stations, pushed
    // on the tab whether or not the section holds any.
    void showAllLocalStations();
    // The application's settings page.
    void openSettings();
    void applicationDidBecomeActive();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void updateViewConstraints() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void addSection(const ui::UIViewControllerPtr& section, ui::UIView& content);
    void setEditorTipsHeight(double height);
    // Each section under the one before, the last 25 points above the
    // content's bottom; made once.
    void makeStackConstraints();

    std::weak_ptr<ui::UIScrollView> scrollView_;
    std::weak_ptr<ui::UIView> contentView_;
    std::weak_ptr<ui::UIView> headerView_;
    std::shared_ptr<StationsTableViewController> editorTips_;
    std::shared_ptr<VTOStationListViewController> popularList_;
    std::shared_ptr<VTOFilterGridViewController> genreGrid_;
    std::shared_ptr<VTOFilterGridViewController> topicGrid_;
    std::shared_ptr<VTOLocalStationsViewController> localList_;
    std::shared_ptr<VTOFilterGridViewController> countryGrid_;
    std::shared_ptr<VTOFilterGridViewController> languageGrid_;
    std::shared_ptr<VTOFilterGridViewController> cityGrid_;
    std::shared_ptr<VTOStationListViewController> podcastList_;

    std::vector<ui::NSLayoutConstraintPtr> stackConstraints_;
    ui::NSLayoutConstraintPtr editorTipsHeight_;
    ns::NotificationCenter::Token showLocalObservation_;
    ns::NotificationCenter::Token becomeActiveObservation_;
};

}  // namespace vantuo
