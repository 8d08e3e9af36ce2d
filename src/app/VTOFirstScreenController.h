#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "model/VTOStation.h"
#include "rx/Disposable.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIScrollView.h"

// The window's first screen until the landing and tab screens exist: the
// application's name in a black bar, the name of the list shown and the
// first stations of the catalogue (the editor's picks, or the list a link
// asked for), one row each in a scrolling list; a tap on a row asks for the
// station to play.
// A strip at the bottom shows the current radio and its play state. It
// stands in for the tab interface as the target of links.
namespace vantuo {
class VTONavigationBar;
}

class VTOFirstScreenController : public ui::UIViewController, public VTOLinkTarget {
public:
    static constexpr double kBarHeight = 44;
    static constexpr double kRowHeight = 44;
    static constexpr double kListHeaderHeight = 36;
    static constexpr double kNowPlayingHeight = 52;
    static constexpr std::size_t kMaximumRows = 100;

    VTOFirstScreenController();
    ~VTOFirstScreenController() override;

    // VTOLinkTarget: station links prepare the station (its page comes with
    // the station screens); list links show that list.
    void performDeepLinkingWithUrl(const ns::URL& url) override;
    void showStationForIdentifier(const std::string& identifier) override;

    // The stations shown, in order.
    const std::vector<VTOStation>& stations() const { return stations_; }
    const std::string& listName() const { return listName_; }
    // Shows a list (the screen fetches the editor's picks on its first
    // appearance).
    void showStations(std::vector<VTOStation> stations, std::string name);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void loadList(const std::shared_ptr<class VTOStationFilter>& filter, std::string name);
    void rebuildRows();
    void updateNowPlaying();
    void playRow(std::size_t index);

    std::vector<VTOStation> stations_;
    std::string listName_;
    bool listRequested_ = false;
    std::shared_ptr<ui::UIView> bar_;
    std::shared_ptr<vantuo::VTONavigationBar> navigationBar_;
    std::shared_ptr<ui::UILabel> listHeader_;
    std::shared_ptr<ui::UIScrollView> list_;
    std::vector<std::shared_ptr<ui::UIView>> rows_;
    std::shared_ptr<ui::UIView> nowPlaying_;
    std::shared_ptr<ui::UILabel> nowPlayingLabel_;
    rx::CompositeDisposable subscriptions_;
    rx::SerialDisposable radioState_;
};
