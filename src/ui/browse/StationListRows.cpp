/*
 * Helpers shared by the station list rows: play-button images per play status, the details line,
 * logo loading, finding a row from its button, and two helper objects. LiveRefresh owns the app
 * foreground and background observers, a repeating now-playing timer and a store-save observer;
 * start replaces the timer, and stop tears down the timer and the save observer but keeps the app
 * observers. SongLines keeps callbacks to reach the table, a row's station and the row configurer,
 * and when its on-air title object signals, it reconfigures only the visible rows whose song line
 * changed.
 */
#include "ui/browse/StationListRows.h"

#include "data/ManagedObjectContext.h"
#include "foundation/DispatchQueue.h"
#include "model/EntityManager.h"
#include "model/StoredStation.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "ui/UIApplication.h"
#include "ui/kit/UIImageView+Radio.h"
#include "ui/kit/VTOStationBannerView.h"

namespace vantuo::stationrows {

const std::vector<ui::UIImagePtr>& equaliserFrames() { return equalizerImages(); }

void configurePlayButton(ui::UIButton& button, const std::string& normal, const std::optional<std::string>& highlighted,
                         const ui::UIColorPtr& tint) {
    auto image = [&](const std::string& name) -> ui::UIImagePtr {
        auto loaded = ui::UIImage::imageNamed(name);
        // With a tint the image becomes a template, so the button's tint colour paints it; without
        // one it keeps its own colours.
        if (loaded && tint) return loaded->imageWithRenderingMode(ui::UIImageRenderingMode::AlwaysTemplate);
        return loaded;
    };
    button.setImage(image(normal), ui::UIControlStateNormal);
    // No highlighted name clears any highlighted image a reused button carried.
    button.setImage(highlighted ? image(*highlighted) : nullptr, ui::UIControlStateHighlighted);
    // Without a tint the button keeps whatever tint it already had.
    if (tint) button.setTintColor(tint);
}

std::string descriptionLine(const cd::ManagedObject& station) {
    const StoredStation stored(station);
    auto namesOf = [](const std::vector<std::string>& names) {
        ns::Array out;
        for (const auto& name : names) out.push_back(ns::Value(name));
        return ns::Value(std::move(out));
    };
    ns::Array streams;
    // Only the first stream's bit rate is passed; with none, the streams array given to the banner
    // view stays empty.
    if (auto rate = stored.firstStreamBitRate()) streams.push_back(ns::Value::dict({{"bitRate", *rate}}));
    return VTOStationBannerView::descriptionLineForStation(ns::Value::dict({{"streams", ns::Value(std::move(streams))},
                                                                            {"genreNames", namesOf(stored.genreNames())},
                                                                            {"topicNames", namesOf(stored.topicNames())},
                                                                            {"country", ns::Value(stored.country())}}));
}

void showLogo(StationListCell& cell, const cd::ManagedObject& station, const cd::ManagedObjectPtr& object) {
    // Decoded for the logo's box in the row once the row is laid out.
    std::weak_ptr<cd::ManagedObject> weakObject = object;
    setVTOImageWithStoredLogo(*cell.stationLogo(), StoredStation(station).logo100(),
                        ui::UIImage::imageNamed("default_station_logo_100"), [weakObject] {
                            auto em = EntityManager::sharedInstance();
                            if (auto object = weakObject.lock(); em && object) em->checkMissingLogosForStation(object);
                        });
}

void showPlayState(StationListCell& cell, PlayStatus status, const ui::UIColorPtr& tint, bool sponsored,
                   const std::vector<ui::UIImagePtr>& frames) {
    auto& button = *cell.playButton();
    // Stopped first so that only the Connecting case leaves the indicator running.
    cell.activityIndicator()->stopAnimating();
    switch (status) {
        case PlayStatus::Stopped: configurePlayButton(button, "list_play", std::string("list_play_pressed"), tint); break;
        case PlayStatus::Connecting:
            configurePlayButton(button, "list_loading", std::string("list_loading"), tint);
            cell.activityIndicator()->startAnimating();
            break;
        case PlayStatus::Playing:
            // Sponsored rows swap the pause images: the pressed one is their normal state.
            if (sponsored)
                configurePlayButton(button, "list_pause_pressed", std::string("list_pause"), tint);
            else
                configurePlayButton(button, "list_pause", std::string("list_pause_pressed"), tint);
            // Only a playing station animates the equaliser; every other status leaves it as the
            // caller set it.
            cell.volumeImage()->setAnimationImages(frames);
            cell.volumeImage()->setAnimationDuration(kEqualiserDuration);
            cell.volumeImage()->startAnimating();
            break;
        case PlayStatus::Error: configurePlayButton(button, "sticky_error", std::string("sticky_error"), tint); break;
        case PlayStatus::NotAllowed: configurePlayButton(button, "x_button", std::string("x_button"), tint); break;
        default: break;
    }
}

StationListCell* cellContaining(ui::UIView* view) {
    for (ui::UIView* v = view; v; v = v->superview())
        if (auto* cell = dynamic_cast<StationListCell*>(v)) return cell;
    return nullptr;
}

void LiveRefresh::observeApplication(std::function<void()> foreground, std::function<void()> background) {
    // Registering only once keeps repeated calls from doubling the handlers; both run on the main
    // queue.
    if (foregroundObserver_) return;
    auto& center = ns::NotificationCenter::defaultCenter();
    foregroundObserver_ = center.addObserver(ui::UIApplicationWillEnterForegroundNotification, nullptr,
                                             ns::DispatchQueue::main(),
                                             [foreground = std::move(foreground)](const ns::Notification&) { foreground(); });
    backgroundObserver_ = center.addObserver(ui::UIApplicationDidEnterBackgroundNotification, nullptr,
                                             ns::DispatchQueue::main(),
                                             [background = std::move(background)](const ns::Notification&) { background(); });
}

void LiveRefresh::start(std::function<void()> saved, std::function<void()> nowPlaying) {
    // The old timer is invalidated before the new repeating one replaces it, and the new save
    // observer token replaces the previous one.
    if (timer_) timer_->invalidate();
    timer_ = ns::Timer::scheduled(
        kNowPlayingInterval, true, [nowPlaying = std::move(nowPlaying)](ns::Timer&) { nowPlaying(); },
        kNowPlayingTolerance);
    // No queue is given for the save observer, so it runs on whichever thread posts the save; the
    // caller's handler must cope with that.
    saveObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
        cd::kManagedObjectContextDidSaveNotification, nullptr, nullptr,
        [saved = std::move(saved)](const ns::Notification&) { saved(); });
}

void LiveRefresh::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    saveObserver_.remove();
}

void SongLines::follow(std::function<ui::UITableView*()> table, StationAt stationAt, Configure configure) {
    table_ = std::move(table);
    stationAt_ = std::move(stationAt);
    configure_ = std::move(configure);
    // The callback runs only while this object lives (the title object
    // goes with it).
    onAir_ = std::make_unique<VTOOnAirTitle>([this] { refresh(); });
}

std::string SongLines::lineFor(const cd::ManagedObject& station) const {
    // A podcast's line names the episode a play of it plays, as the
    // catalogue's lists name their podcasts' latest.
    if (StoredStation(station).isPodcast()) {
        const auto episode = latestStoredEpisode(station);
        // A podcast with no stored episode gets an empty line.
        return episode ? episode->value("title").asString() : std::string();
    }
    if (onAir_)
        if (auto title = onAir_->titleFor(station.value("id").asString())) return *title;
    return StoredStation(station).nowPlaying();
}

void SongLines::refresh() {
    auto* table = table_ ? table_() : nullptr;
    if (!table || !stationAt_ || !configure_) return;
    for (const auto& cell : table->visibleCells()) {
        auto* row = dynamic_cast<StationListCell*>(cell.get());
        auto indexPath = row ? table->indexPathForCell(*row) : std::nullopt;
        auto station = indexPath ? stationAt_(*indexPath) : nullptr;
        // Only rows whose shown line differs from the current one are reconfigured, so an
        // unchanged title touches no row; a non-null index path implies row is a StationListCell.
        if (station && row->songLabel()->text() != lineFor(*station)) configure_(*row, station);
    }
}

}  // namespace vantuo::stationrows
