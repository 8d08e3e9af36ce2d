#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/ManagedObject.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Timer.h"
#include "model/StoredStation.h"
#include "ui/browse/StationListCell.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"
#include "ui/kit/VTOOnAirTitle.h"
#include "ui/lists/UITableView.h"

// What the two storyboard station lists over the local store (the
// editor's picks and the show-all list) share: filling a row's logo and
// play state, finding the row of a play button, and what runs while the
// list is shown.
namespace vantuo::stationrows {

inline constexpr double kRowHeight = 74;
inline constexpr double kSponsoredRowHeight = 94;
inline constexpr double kNowPlayingInterval = 10;
inline constexpr double kNowPlayingTolerance = 2;
inline constexpr double kEqualiserDuration = 1;

// The eight equaliser frames ("audio_charts_1" to "_8"), loaded once per
// process and shared by every row (the kit's equalizerImages()).
const std::vector<ui::UIImagePtr>& equaliserFrames();

// The button's image for the normal and the highlighted state (none for a
// missing name); with a tint both are template images and the button takes
// the tint.
void configurePlayButton(ui::UIButton& button, const std::string& normal, const std::optional<std::string>& highlighted,
                         const ui::UIColorPtr& tint = nullptr);

// The line under a stored station's name in the catalogue's station lists
// ("128 kbps, Germany, Rock, Music"): its first stream's bit rate, country,
// genres and topics.
std::string descriptionLine(const cd::ManagedObject& station);

// The stored logo, or the default logo and one request for the missing
// logos of the station.
void showLogo(StationListCell& cell, const cd::ManagedObject& station, const cd::ManagedObjectPtr& object);

// The play button, spinner and equaliser for the station's play status
// (any value outside PlayStatus leaves the button as it is). `frames`
// animate while playing.
void showPlayState(StationListCell& cell, PlayStatus status, const ui::UIColorPtr& tint, bool sponsored,
                   const std::vector<ui::UIImagePtr>& frames);

// The row cell that holds `view`, walking up from the view itself; null
// when it is not inside one.
StationListCell* cellContaining(ui::UIView* view);

// What a list over the store does while it is shown, and stops when it is
// not: the application's foreground and background notifications (observed
// from the view's load for as long as the list lives), the observation of
// store saves (of any context, on any thread) and the repeating 10-s
// now-playing timer (tolerance 2) on the main run loop.
class LiveRefresh {
public:
    ~LiveRefresh() { stop(); }
    // Once: calls `foreground` and `background` on the main queue for the
    // application's notifications.
    void observeApplication(std::function<void()> foreground, std::function<void()> background);
    // (Re)starts the timer calling `nowPlaying` and the save observation
    // calling `saved`.
    void start(std::function<void()> saved, std::function<void()> nowPlaying);
    // The timer and the save observation end; the application observers stay.
    void stop();
    bool isTimerRunning() const { return timer_ != nullptr; }

private:
    std::shared_ptr<ns::Timer> timer_;
    ns::NotificationCenter::Token foregroundObserver_, backgroundObserver_, saveObserver_;
};

// The song line of a list's rows: the title the stream on air carries now
// for its station's row, as the sticky bar shows it, and the stored title
// (which the 10-s poll brings a song or more later) for the others. After
// each change of radio or title (at most once a frame) the visible rows
// whose line changed are configured again, the others are left alone.
class SongLines {
public:
    using StationAt = std::function<cd::ManagedObjectPtr(ui::NSIndexPath)>;
    using Configure = std::function<void(StationListCell&, const cd::ManagedObjectPtr&)>;
    SongLines() = default;
    SongLines(const SongLines&) = delete;
    SongLines& operator=(const SongLines&) = delete;
    // Follows the radio from now on for the list: its table, its stations
    // and its rows' configuration, reached through its members (the list
    // holds this object, so only a weak reference to it is kept).
    template <class List>
    void follow(std::weak_ptr<List> list, ui::UITableView* (List::*table)() const,
                cd::ManagedObjectPtr (List::*stationAt)(ui::NSIndexPath),
                void (List::*configure)(StationListCell&, const cd::ManagedObjectPtr&)) {
        follow(
            [list, table]() -> ui::UITableView* {
                auto l = list.lock();
                return l ? (l.get()->*table)() : nullptr;
            },
            [list, stationAt](ui::NSIndexPath indexPath) {
                auto l = list.lock();
                return l ? (l.get()->*stationAt)(indexPath) : nullptr;
            },
            [list, configure](StationListCell& cell, const cd::ManagedObjectPtr& station) {
                if (auto l = list.lock()) (l.get()->*configure)(cell, station);
            });
    }
    std::string lineFor(const cd::ManagedObject& station) const;

private:
    void follow(std::function<ui::UITableView*()> table, StationAt stationAt, Configure configure);
    void refresh();

    std::function<ui::UITableView*()> table_;
    StationAt stationAt_;
    Configure configure_;
    std::unique_ptr<VTOOnAirTitle> onAir_;
};

}  // namespace vantuo::stationrows
