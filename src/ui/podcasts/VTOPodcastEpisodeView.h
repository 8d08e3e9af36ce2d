#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "model/VTOPodcastEpisode.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"
#include "ui/kit/VTOPlayButton.h"

namespace vantuo {

// One podcast episode as an expandable row: title, one line of the
// description, date and duration, an arrow that shows whether the row is
// open, and the episode's play button. Open, the title may take two lines
// and the description shows in full. Main thread only.
class VTOPodcastEpisodeView : public ui::UIView {
public:
    // The widest the title and description may be: phone, other idioms.
    static constexpr double kTextWidthPhone = 250;
    static constexpr double kTextWidthPad = 580;

    static std::shared_ptr<VTOPodcastEpisodeView> view();
    static bool requiresConstraintBasedLayout() { return true; }

    VTOPodcastEpisodeView();
    std::string className() const override { return "VTOPodcastEpisodeView"; }

    // The episode shown; none shows empty texts.
    const std::optional<VTOPodcastEpisode>& podcastEpisode() const { return episode_; }
    void setPodcastEpisode(std::optional<VTOPodcastEpisode> episode);
    // The podcast the episode belongs to (a VTOStation value); linked to the
    // play button.
    const ns::Value& station() const { return station_; }
    void setStation(ns::Value station);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    // The play button plays the episode by its place in the station's
    // episode records, found by the episode's stream address (episode
    // numbers need not be places, and may repeat); absent when the station
    // has no record with that address.
    static std::optional<std::int64_t> recordIndexOfEpisode(const ns::Value& station,
                                                            const VTOPodcastEpisode& episode);

    ui::UILabel& titleLabel() const { return *title_; }
    ui::UILabel& descriptionLabel() const { return *description_; }
    ui::UILabel& dateLabel() const { return *date_; }
    ui::UILabel& durationLabel() const { return *duration_; }
    ui::UIImageView& arrowView() const { return *arrow_; }
    VTOPlayButton& playButton() const { return *playButton_; }

    // No intrinsic size: the constraints give the height.
    ui::CGSize intrinsicContentSize() const override;
    // The arrow shows only while opening the row shows more: a title or a
    // description longer than its line.
    void layoutSubviews() override;

private:
    void applyEpisode();
    void linkPlayButton();
    void applyExpanded();

    std::optional<VTOPodcastEpisode> episode_;
    ns::Value station_;
    bool expanded_ = false;
    std::shared_ptr<ui::UILabel> title_;
    std::shared_ptr<ui::UILabel> description_;
    std::shared_ptr<ui::UIImageView> arrow_;
    std::shared_ptr<ui::UILabel> date_;
    std::shared_ptr<ui::UILabel> duration_;
    std::shared_ptr<VTOPlayButton> playButton_;
};

}  // namespace vantuo
