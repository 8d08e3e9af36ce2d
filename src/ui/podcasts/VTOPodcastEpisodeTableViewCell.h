#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "model/VTOPodcastEpisode.h"
#include "ui/kit/VTOTableViewCell.h"
#include "ui/podcasts/VTOPodcastEpisodeView.h"

namespace vantuo {

// The list row of a podcast page's episodes: one episode view inset in the
// row, given the row's episode, the podcast and the open state.
class VTOPodcastEpisodeTableViewCell : public VTOTableViewCell {
public:
    static std::string reuseIdentifier() { return "VTOPodcastEpisodeTableViewCell"; }
    // 48 on a phone, 55 on any other idiom.
    static double cellHeight();
    // The episode view's insets in the row.
    static constexpr ui::UIEdgeInsets kViewInsets{3, 10, 2, 10};

    explicit VTOPodcastEpisodeTableViewCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                                            std::string reuseIdentifier = "VTOPodcastEpisodeTableViewCell");
    std::string className() const override { return "VTOPodcastEpisodeTableViewCell"; }

    const std::optional<VTOPodcastEpisode>& podcastEpisode() const { return episodeView_->podcastEpisode(); }
    void setPodcastEpisode(std::optional<VTOPodcastEpisode> episode) {
        episodeView_->setPodcastEpisode(std::move(episode));
    }
    const ns::Value& station() const { return episodeView_->station(); }
    void setStation(ns::Value station) { episodeView_->setStation(std::move(station)); }
    bool isExpanded() const { return episodeView_->isExpanded(); }
    void setExpanded(bool expanded) { episodeView_->setExpanded(expanded); }

    VTOPodcastEpisodeView& episodeView() const { return *episodeView_; }

    // `data` is the row's episode (a VTOPodcastEpisode object or its JSON
    // record); the row is not used.
    void configureWithData(const ns::Value& data, long row) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<VTOPodcastEpisodeView> episodeView_;
};

// The episode an item of the episode lists holds: a VTOPodcastEpisode
// object, or a record that decodes to one.
std::optional<VTOPodcastEpisode> vto_podcastEpisodeFromItem(const ns::Value& item);

}  // namespace vantuo
