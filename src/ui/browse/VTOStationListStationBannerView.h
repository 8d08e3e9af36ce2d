#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "ui/core/UILabel.h"
#include "ui/kit/VTOOnAirTitle.h"
#include "ui/kit/VTOStationBannerView.h"

namespace vantuo {

class VTOSongInfo;

// The content of a station row in the station lists: the logo with an
// optional rank badge, the name on up to two lines, the description line,
// the now-playing line with its station or podcast icon, and the play
// button at the trailing edge. A tap opens the station's page (it posts
// "VTOStationTapNotification").
class VTOStationListStationBannerView : public VTOStationBannerView {
public:
    // The side of the logo square: 62 on a phone, 70 on any other idiom.
    static double height();
    static VTOPlayButtonIcons listIcons();

    VTOStationListStationBannerView();
    ~VTOStationListStationBannerView() override;
    std::string className() const override { return "VTOStationListStationBannerView"; }

    std::optional<std::string> playButtonIcon() const override { return listIcons().play; }
    std::optional<std::string> blacklistedButtonIcon() const override { return listIcons().blackListed; }
    std::optional<std::string> playButtonPressedIcon() const override { return listIcons().playPressed; }
    std::optional<std::string> loadingIcon() const override { return listIcons().loading; }
    std::optional<std::string> pauseButtonIcon() const override { return listIcons().pause; }
    std::optional<std::string> pauseButtonPressedIcon() const override { return listIcons().pausePressed; }
    std::optional<std::string> errorIcon() const override { return listIcons().error; }

    // -1 (the start) hides the badge; any other rank shows its number.
    long rank() const { return rank_; }
    void setRank(long rank);
    ui::UILabel* rankLabel() const { return rankLabel_.lock().get(); }

    // A new station: the base look, then the now-playing line.
    void setStation(ns::Value station);
    // The shown station's now-playing song changed (the list that fetched
    // it says so): the line follows. The station on air shows the title its
    // stream carries, which moves on by itself. Changes of stations shown earlier do
    // not reach a reused banner, since the list asks the banner that shows
    // the station now.
    void nowPlayingDidChange(const ns::Value& station);

    // The now-playing text of a song: "artist - song", or the song alone.
    static std::string textForSong(const VTOSongInfo& song);

private:
    void setupSignals2();
    void makeConstraints();
    void rebuildNowPlayingLine();
    void applyIconVisibility();

    long rank_ = -1;
    std::weak_ptr<ui::UILabel> rankLabel_;
    rx::Disposable tapSubscription_;
    // The station on air shows its stream's title, not the list's.
    std::unique_ptr<VTOOnAirTitle> onAir_;
};

}  // namespace vantuo
