/*
 * Wraps one episode view in a table row, framed by fixed insets inside the content view, and
 * forwards episode, station and open state to it. The row's data arrives either as an episode
 * object or as a JSON record, and a shared helper turns both into an episode.
 */
#include "ui/podcasts/VTOPodcastEpisodeTableViewCell.h"

#include <algorithm>

#include "device/Device.h"

namespace vantuo {

double VTOPodcastEpisodeTableViewCell::cellHeight() {
    return device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Pad ? 55 : 48;
}

VTOPodcastEpisodeTableViewCell::VTOPodcastEpisodeTableViewCell(ui::UITableViewCellStyle style,
                                                               std::string reuseIdentifier)
    : VTOTableViewCell(style, std::move(reuseIdentifier)) {
    episodeView_ = VTOPodcastEpisodeView::view();
    ui::UIView& content = contentView();
    // The view is placed by frame in layoutSubviews, not by constraints on the content view.
    content.addSubview(episodeView_);

}

void VTOPodcastEpisodeTableViewCell::layoutSubviews() {
    VTOTableViewCell::layoutSubviews();
    // Inset in the row by its frame; its own constraints place its parts.
    const ui::CGRect bounds = contentView().bounds();
    // Example: a 320×48 content view gives the frame (10, 3, 300, 43); widths and heights below
    // zero are clamped to 0.
    episodeView_->setFrame({bounds.minX() + kViewInsets.left, bounds.minY() + kViewInsets.top,
                            std::max(0.0, bounds.width() - kViewInsets.left - kViewInsets.right),
                            std::max(0.0, bounds.height() - kViewInsets.top - kViewInsets.bottom)});
}

void VTOPodcastEpisodeTableViewCell::configureWithData(const ns::Value& data, long) {
    setPodcastEpisode(vto_podcastEpisodeFromItem(data));
}

std::optional<VTOPodcastEpisode> vto_podcastEpisodeFromItem(const ns::Value& item) {
    // An episode object is used as is; a dictionary is decoded; anything else, or a record that
    // fails to decode, gives no episode.
    if (auto episode = item.getObjectAs<VTOPodcastEpisode>()) return *episode;
    if (item.getDictionary()) {
        if (auto episode = VTOPodcastEpisode::fromJSON(item)) return *episode;
    }
    return std::nullopt;
}

}  // namespace vantuo
