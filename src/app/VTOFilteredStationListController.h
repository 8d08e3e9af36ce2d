#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/VTOStation.h"
#include "rx/Disposable.h"
#include "service/VTOStationFilter.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIScrollView.h"

// The station list of a filter as links and notifications open it on the
// Discover tab: the filter's name as title, the stations of its first page
// one row each (a tap asks to play the station), and the placeholder text
// while there are none. It stands in for the paged station list screen of
// the browsing screens until that is built.
class VTOFilteredStationListController : public ui::UIViewController {
public:
    static std::shared_ptr<VTOFilteredStationListController> initWithFilter(std::shared_ptr<VTOStationFilter> filter);
    VTOFilteredStationListController() = default;
    ~VTOFilteredStationListController() override;

    const std::shared_ptr<VTOStationFilter>& filter() const { return filter_; }
    void setPlaceholderText(std::string text);
    const std::string& placeholderText() const { return placeholder_; }
    const std::vector<VTOStation>& stations() const { return stations_; }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void showStations(std::vector<VTOStation> stations);
    void rebuildRows();
    void playRow(std::size_t index);

    std::shared_ptr<VTOStationFilter> filter_;
    std::string placeholder_;
    std::vector<VTOStation> stations_;
    std::shared_ptr<ui::UILabel> placeholderLabel_;
    std::shared_ptr<ui::UIScrollView> list_;
    std::vector<std::shared_ptr<ui::UIView>> rows_;
    rx::CompositeDisposable subscriptions_;
};
