#pragma once

#include <memory>
#include <vector>

#include "rx/Disposable.h"
#include "ui/browse/VTOBrowserViewController.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UIScrollView.h"

namespace vantuo {

class VTOStationListViewController;

// The for-you page: the stations the listener heard lately and the ones
// recommended for them, two sections one under the other in a scrolling
// column. While the page is shown, every change of the station the
// listener plays fetches the recent stations again.
//
// Nothing in the application opens this page yet.
class VTOForYouViewController : public VTOBrowserViewController {
public:
    static constexpr double kBottomMargin = 25;
    static constexpr unsigned long kRecommendedLength = 10;
    static constexpr const char* kScreenName = "For You Screen";

    static std::shared_ptr<VTOForYouViewController> initForYou();
    VTOForYouViewController() = default;
    ~VTOForYouViewController() override;

    ui::UIScrollView* scrollView() const { return scrollView_.lock().get(); }
    ui::UIView* contentView() const { return contentView_.lock().get(); }
    const std::shared_ptr<VTOStationListViewController>& recentsList() const { return recentsList_; }
    const std::shared_ptr<VTOStationListViewController>& recommendedList() const { return recommendedList_; }

protected:
    void loadView() override;
    void updateViewConstraints() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void makeStackConstraints();

    std::weak_ptr<ui::UIScrollView> scrollView_;
    std::weak_ptr<ui::UIView> contentView_;
    std::shared_ptr<VTOStationListViewController> recentsList_;
    std::shared_ptr<VTOStationListViewController> recommendedList_;
    std::vector<ui::NSLayoutConstraintPtr> stackConstraints_;
    rx::SerialDisposable stationChanges_;
};

}  // namespace vantuo
