#include "ui/browse/StationListRows.h"

#include "model/EntityManager.h"

namespace vantuo::stationrows {

const std::vector<ui::UIImagePtr>& equaliserFrames() {
    static const std::vector<ui::UIImagePtr> frames = [] {
        std::vector<ui::UIImagePtr> out;
        for (int i = 1; i <= kEqualiserFrameCount; ++i)
            if (auto image = ui::UIImage::imageNamed("audio_charts_" + std::to_string(i))) out.push_back(image);
        return out;
    }();
    return frames;
}

void configurePlayButton(ui::UIButton& button, const std::string& normal, const std::optional<std::string>& highlighted,
                         const ui::UIColorPtr& tint) {
    auto image = [&](const std::string& name) -> ui::UIImagePtr {
        auto loaded = ui::UIImage::imageNamed(name);
        if (loaded && tint) return loaded->imageWithRenderingMode(ui::UIImageRenderingMode::AlwaysTemplate);
        return loaded;
    };
    button.setImage(image(normal), ui::UIControlStateNormal);
    button.setImage(highlighted ? image(*highlighted) : nullptr, ui::UIControlStateHighlighted);
    if (tint) button.setTintColor(tint);
}

void showLogo(StationListCell& cell, const cd::ManagedObject& station, const cd::ManagedObjectPtr& object) {
    const ns::Value data = station.value("logo100x100Data");
    const auto* bytes = data.getData();
    auto logo = bytes && !bytes->empty() ? ui::UIImage::imageWithData(*bytes) : nullptr;
    if (logo) {
        cell.stationLogo()->setImage(logo);
        return;
    }
    cell.stationLogo()->setImage(ui::UIImage::imageNamed("default_station_logo_100"));
    if (auto em = EntityManager::sharedInstance()) em->checkMissingLogosForStation(object);
}

void showPlayState(StationListCell& cell, long status, const ui::UIColorPtr& tint, bool sponsored,
                   const std::vector<ui::UIImagePtr>& frames) {
    auto& button = *cell.playButton();
    cell.activityIndicator()->stopAnimating();
    switch (status) {
        case 0: configurePlayButton(button, "list_play", std::string("list_play_pressed"), tint); break;
        case 1:
            configurePlayButton(button, "list_loading", std::string("list_loading"), tint);
            cell.activityIndicator()->startAnimating();
            break;
        case 2:
            if (sponsored)
                configurePlayButton(button, "list_pause_pressed", std::string("list_pause"), tint);
            else
                configurePlayButton(button, "list_pause", std::string("list_pause_pressed"), tint);
            cell.volumeImage()->setAnimationImages(frames);
            cell.volumeImage()->setAnimationDuration(kEqualiserDuration);
            cell.volumeImage()->startAnimating();
            break;
        case 3: configurePlayButton(button, "sticky_error", std::string("sticky_error"), tint); break;
        case 4: configurePlayButton(button, "x_button", std::string("x_button"), tint); break;
        default: break;
    }
}

StationListCell* cellContaining(ui::UIView* view) {
    for (ui::UIView* v = view; v; v = v->superview())
        if (auto* cell = dynamic_cast<StationListCell*>(v)) return cell;
    return nullptr;
}

void NowPlayingTimer::restart(std::function<void()> action) {
    stop();
    timer_ = ns::Timer::scheduled(
        kNowPlayingInterval, true, [action = std::move(action)](ns::Timer&) { action(); }, kNowPlayingTolerance);
}

void NowPlayingTimer::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace vantuo::stationrows
