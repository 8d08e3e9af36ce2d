/*
 * Builds one podcast episode row from labels, an arrow image and a play button, placed by
 * constraints set once in the constructor. Three private steps keep the row in step with its
 * state: applyEpisode fills the texts from episode_, linkPlayButton ties the button to the
 * episode's place among the station's records, and applyExpanded switches line counts and
 * wrapping. Each setter stores its value and reruns only the steps that depend on it. The
 * constructor runs all three once, so an empty row starts out consistent. layoutSubviews then
 * decides whether the arrow shows.
 */
#include "ui/podcasts/VTOPodcastEpisodeView.h"

#include "device/Device.h"
#include "model/VTOStation.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UILabel+Radio.h"
#include "system/NSDate+Formatter.h"

namespace vantuo {

namespace {

// Chooses the width cap for the title and description in the constructor.
bool isPhone() { return device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Phone; }

// A null font leaves the label's own font in place; every label gets the body text colour either
// way.
std::shared_ptr<ui::UILabel> makeLabel(const ui::UIFontPtr& font) {
    auto label = ui::UIView::make<ui::UILabel>();
    if (font) label->setFont(font);
    label->setTextColor(vto_bodyTextColor());
    return label;
}

// A record without a "streamUrl" string gives nullopt, so it can never match an episode, whose
// address is checked to be non-empty first.
std::optional<std::string> streamAddressOf(const ns::Value& record) {
    const ns::Value address = record.get("streamUrl");
    if (const auto* text = address.getString()) return *text;
    return std::nullopt;
}

}  // namespace

// Factory that creates the row through the view system's make.
std::shared_ptr<VTOPodcastEpisodeView> VTOPodcastEpisodeView::view() {
    return ui::UIView::make<VTOPodcastEpisodeView>();
}

VTOPodcastEpisodeView::VTOPodcastEpisodeView() {
    setClipsToBounds(true);
    setBackgroundColor(vto_itemBackgroundColor());

    title_ = makeLabel(vto_mediumBoldTextFont());
    // Priority 1000 makes the title hold its width, while its lessThanOrEqualTo cap below still
    // bounds it.
    title_->setContentCompressionResistancePriority(1000, ui::UILayoutConstraintAxis::Horizontal);
    addSubview(title_);

    description_ = makeLabel(vto_bodyTextFont());
    addSubview(description_);

    arrow_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("ico_arrow_down"));
    arrow_->setHighlightedImage(ui::UIImage::imageNamed("ico_arrow_up"));
    addSubview(arrow_);

    date_ = makeLabel(vto_smallTextFont());
    date_->setTextAlignment(ui::NSTextAlignment::Left);
    // The low priority of 250 (duration too) lets the date and duration give up width first when
    // the bottom line is too narrow for both.
    date_->setContentCompressionResistancePriority(250, ui::UILayoutConstraintAxis::Horizontal);
    addSubview(date_);

    duration_ = makeLabel(vto_smallTextFont());
    duration_->setTextAlignment(ui::NSTextAlignment::Right);
    duration_->setContentCompressionResistancePriority(250, ui::UILayoutConstraintAxis::Horizontal);
    addSubview(duration_);

    // Seven image names, passed in the order the initializer takes them.
    playButton_ = VTOPlayButton::initWithIconsPlay("list_play", "x_button", "list_play_pressed", "list_loading",
                                                   "list_pause", "list_pause_pressed", "sticky_error");
    playButton_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    // The spinner is drawn in the row's background colour.
    playButton_->spinner().setColor(vto_itemBackgroundColor());
    addSubview(playButton_);

    // Applied to both title and description as an upper bound: 250 points on a phone, 580 on any
    // other idiom.
    const double wide = isPhone() ? kTextWidthPhone : kTextWidthPad;
    ui::UIView& self = *this;
    // The play button is a 48 by 48 square, vertically centred and 10 points in from the trailing
    // edge.
    ui::makeConstraints(*playButton_, [&](ui::ConstraintMaker& make) {
        make.width().height().equalTo(48);
        make.centerY().equalTo(self);
        make.trailing().equalTo(self).offset(-10);
    });
    ui::makeConstraints(*title_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(self).offset(5);
        make.leading().equalTo(self).offset(10);
        make.width().lessThanOrEqualTo(wide);
    });
    // The row's height follows from this chain: 5 + title + 5 + description + 25, where the 25
    // points below hold the date line.
    ui::makeConstraints(*description_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(title_->bottomAnchor()).offset(5);
        make.leading().equalTo(self).offset(10);
        make.width().lessThanOrEqualTo(wide);
        make.bottom().equalTo(self).offset(-25);
    });
    ui::makeConstraints(*duration_, [&](ui::ConstraintMaker& make) {
        // Duration sits 5 points above the bottom and 5 points before the play button.
        make.bottom().equalTo(self).offset(-5);
        make.trailing().equalTo(playButton_->leadingAnchor()).offset(-5);
    });
    // The arrow starts at the title's leading edge and is centred on the date's line.
    ui::makeConstraints(*arrow_, [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(title_->leadingAnchor());
        make.centerY().equalTo(date_->centerYAnchor());
    });
    // The date follows the arrow and may reach at most 5 points short of the duration.
    ui::makeConstraints(*date_, [&](ui::ConstraintMaker& make) {
        make.bottom().equalTo(duration_->bottomAnchor());
        make.leading().equalTo(arrow_->trailingAnchor()).offset(5);
        make.trailing().lessThanOrEqualTo(duration_->leadingAnchor()).offset(-5);
    });

    // Order matters: the texts exist before layout measures them, the button is unlinked while
    // episode_ and station_ are empty, and the line modes start closed.
    applyEpisode();
    linkPlayButton();
    applyExpanded();
}

ui::CGSize VTOPodcastEpisodeView::intrinsicContentSize() const {
    // No intrinsic size on either axis, so only the constraints size the row.
    return {ui::UIViewNoIntrinsicMetric, ui::UIViewNoIntrinsicMetric};
}

void VTOPodcastEpisodeView::layoutSubviews() {
    // The base pass runs first, so label bounds are current before the widths are compared.
    ui::UIView::layoutSubviews();
    // A text longer than its label's width is cut while the row is closed
    // and wraps while it is open; rows whose texts all fit have nothing to
    // open, and an arrow there would turn without the row growing.
    auto longerThanItsLine = [](const ui::UILabel& label) {
        // The half point of slack stops rounding from counting a text that just fits: 120.3
        // measured in a 120-wide label is not longer.
        return !label.text().empty() && label.sizeThatFits({0, 0}).width > label.bounds().width() + 0.5;
    };
    // The arrow is hidden only when neither the title nor the description overflows.
    arrow_->setHidden(!longerThanItsLine(*title_) && !longerThanItsLine(*description_));
}

// The expanded state is kept; texts refill and the button relinks for the new episode.
void VTOPodcastEpisodeView::setPodcastEpisode(std::optional<VTOPodcastEpisode> episode) {
    episode_ = std::move(episode);
    applyEpisode();
    linkPlayButton();
}

// The station only affects the button link, so the texts are left as they are.
void VTOPodcastEpisodeView::setStation(ns::Value station) {
    station_ = std::move(station);
    linkPlayButton();
}

// Stores the flag and reapplies line counts, wrapping and the arrow image.
void VTOPodcastEpisodeView::setExpanded(bool expanded) {
    expanded_ = expanded;
    applyExpanded();
}

void VTOPodcastEpisodeView::applyEpisode() {
    // With no episode the pointer is null and every text falls back to an empty string.
    const VTOPodcastEpisode* e = episode_ ? &*episode_ : nullptr;
    title_->setText(e ? e->title().value_or("") : "");
    // The date stays empty when the episode has no published date.
    date_->setText(e && e->published() ? mediumDateString(*e->published()) : "");
    duration_->setText(e ? e->duration().value_or("") : "");
    // The description is rendered as HTML only when present; otherwise it is cleared, not left
    // from the previous episode.
    if (e && e->episodeDescription())
        setHtml(*description_, e->episodeDescription(), vto_bodyTextFont());
    else
        description_->setText("");
    // Whether the arrow shows follows the texts.
    setNeedsLayout();
}

// Returns the index of the first record whose address equals the episode's. For records with
// addresses a, b, b and an episode at b, the result is 1.
std::optional<std::int64_t> VTOPodcastEpisodeView::recordIndexOfEpisode(const ns::Value& station,
                                                                        const VTOPodcastEpisode& episode) {
    const auto object = station.getObjectAs<VTOStation>();
    // No result for a non-VTOStation value or a missing or empty episode address, so an empty
    // address never matches a record holding an empty string.
    if (!object || !episode.streamUrl() || episode.streamUrl()->empty()) return std::nullopt;
    const ns::Array& records = object->podcastEpisodes();
    for (std::size_t i = 0; i < records.size(); ++i)
        if (streamAddressOf(records[i]) == episode.streamUrl()) return static_cast<std::int64_t>(i);
    return std::nullopt;
}

void VTOPodcastEpisodeView::linkPlayButton() {
    // A button that would play some other record (or nothing) is not linked.
    const auto index = episode_ ? recordIndexOfEpisode(station_, *episode_) : std::nullopt;
    // Clears the button's previous state before it is linked again.
    playButton_->prepareForReuse();
    // The button gets -1 and an empty station when there is no match.
    playButton_->setPodcastEpisode(index.value_or(-1));
    playButton_->setLinkedStation(index ? station_ : ns::Value());
    // An unlinked button ignores touches.
    playButton_->setUserInteractionEnabled(index.has_value());
}

void VTOPodcastEpisodeView::applyExpanded() {
    // Open: the description has no line limit (0) and the title gets 2 lines. Closed: both get 1
    // line with tail truncation.
    description_->setNumberOfLines(expanded_ ? 0 : 1);
    title_->setNumberOfLines(expanded_ ? 2 : 1);
    const auto mode = expanded_ ? ui::NSLineBreakMode::ByWordWrapping : ui::NSLineBreakMode::ByTruncatingTail;
    description_->setLineBreakMode(mode);
    title_->setLineBreakMode(mode);
    // The highlighted arrow image points up while the row is open.
    arrow_->setHighlighted(expanded_);
    // Laid out with the next pass of the tree it is in (a row's height is
    // measured on a sizing view of its own).
    setNeedsUpdateConstraints();
    setNeedsLayout();
}

}  // namespace vantuo
