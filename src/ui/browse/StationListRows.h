#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/ManagedObject.h"
#include "foundation/Timer.h"
#include "ui/browse/StationListCell.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"

namespace ui {
class UITableView;
}

// What the two storyboard station lists over the local store (the
// editor's picks and the show-all list) share: filling a row's logo and
// play state, finding the row of a play button, and the now-playing timer.
namespace vantuo::stationrows {

inline constexpr double kRowHeight = 74;
inline constexpr double kSponsoredRowHeight = 94;
inline constexpr double kNowPlayingInterval = 10;
inline constexpr double kNowPlayingTolerance = 2;
inline constexpr double kEqualiserDuration = 1;
inline constexpr int kEqualiserFrameCount = 8;

// The eight equaliser frames ("audio_charts_1" to "_8"), loaded once per
// process and shared by every row.
const std::vector<ui::UIImagePtr>& equaliserFrames();

// The button's image for the normal and the highlighted state (none for a
// missing name); with a tint both are template images and the button takes
// the tint.
void configurePlayButton(ui::UIButton& button, const std::string& normal, const std::optional<std::string>& highlighted,
                         const ui::UIColorPtr& tint = nullptr);

// The stored logo, or the default logo and one request for the missing
// logos of the station.
void showLogo(StationListCell& cell, const cd::ManagedObject& station, const cd::ManagedObjectPtr& object);

// The play button, spinner and equaliser for the station's play status
// (0 stopped, 1 connecting, 2 playing, 3 error, 4 not allowed; any other
// value leaves the button as it is). `frames` animate while playing.
void showPlayState(StationListCell& cell, long status, const ui::UIColorPtr& tint, bool sponsored,
                   const std::vector<ui::UIImagePtr>& frames);

// The row cell that holds `view`, walking up from the view itself; null
// when it is not inside one.
StationListCell* cellContaining(ui::UIView* view);

// A repeating timer of 10 s (tolerance 2) on the main run loop, held by
// its owner; starting it again replaces the running one.
class NowPlayingTimer {
public:
    ~NowPlayingTimer() { stop(); }
    void restart(std::function<void()> action);
    void stop();
    bool isRunning() const { return timer_ != nullptr; }

private:
    std::shared_ptr<ns::Timer> timer_;
};

}  // namespace vantuo::stationrows
