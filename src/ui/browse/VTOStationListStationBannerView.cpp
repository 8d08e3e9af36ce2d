/*
 * Sets up the station-list variant of the station banner: list icons and fonts, a hidden rank
 * badge over the logo, a full set of layout constraints, and a now-playing line under the
 * description. The line is rebuilt from the first source that applies: the first episode's title
 * for podcasts, otherwise the on-air title VTOOnAirTitle gives for the station's uid, otherwise
 * the station's fetched song. setStation, nowPlayingDidChange and the on-air callback all lead
 * into rebuildNowPlayingLine, which also decides whether the equalizer icon shows. A tap logs a
 * click and posts a play request for the current station.
 */
#include "ui/browse/VTOStationListStationBannerView.h"

#include "device/Device.h"
#include "foundation/NotificationCenter.h"
#include "model/PlayRequest.h"
#include "model/VTOPodcastEpisode.h"
#include "model/VTOSongInfo.h"
#include "model/VTOStation.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {

constexpr unsigned kClickElementButton = 0;

// The station's type as a number, read by key: a VTOStation object or a
// play-info's station dictionary.
long long typeOf(const ns::Value& station) {
    // A station object answers directly; a dictionary is read through its `type` key, and a
    // missing key counts as 0.
    if (auto object = station.getObjectAs<VTOStation>()) return static_cast<long long>(object->type());
    const auto type = station.valueForKey("type");
    return type ? type->asInt() : 0;
}

// Returns the first episode or nothing; a missing, non-array or empty `podcastEpisodes` value
// means no episode.
std::optional<ns::Value> firstEpisode(const ns::Value& station) {
    if (auto object = station.getObjectAs<VTOStation>()) {
        if (object->podcastEpisodes().empty()) return std::nullopt;
        return object->podcastEpisodes().front();
    }
    const auto episodes = station.valueForKey("podcastEpisodes");
    if (!episodes || !episodes->getArray() || episodes->getArray()->empty()) return std::nullopt;
    return episodes->getArray()->front();
}

}  // namespace

double VTOStationListStationBannerView::height() {
    return device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Phone ? 62 : 70;
}

// The names are positional: each one fills the field of the same position in VTOPlayButtonIcons,
// which the icon getters read by name, so reordering this list swaps icons.
VTOPlayButtonIcons VTOStationListStationBannerView::listIcons() {
    return {"list_play", "x_button", "list_play_pressed", "list_loading", "list_pause", "list_pause_pressed",
            "sticky_error"};
}

VTOStationListStationBannerView::VTOStationListStationBannerView() : VTOStationBannerView(listIcons()) {
    setBackgroundColor(ui::UIColor::clearColor());
    // The labels come from the base and may be null, so each one is styled only if it is present.
    if (auto& label = stationLabel()) {
        label->setFont(vto_stationTextFont());
        label->setTextColor(vto_nameTitleTextColor());
        label->setNumberOfLines(2);
        label->setLineBreakMode(ui::NSLineBreakMode::ByWordWrapping);
    }
    if (auto& label = descriptionLabel()) {
        label->setFont(vto_descriptionTextFont());
        label->setTextColor(vto_secondaryBodyTextColor());
    }
    if (auto& label = titleLabel()) {
        label->setFont(vto_descriptionTextFont());
        label->setTextColor(vto_bodyTextColor());
    }
    playButton().spinner().setColor(vto_itemBackgroundColor());

    auto badge = ui::UIView::make<ui::UILabel>();
    badge->setFont(vto_bodyTextFont());
    badge->setTextColor(vto_headerTextColor());
    badge->setBackgroundColor(vto_buttonDisabledBackgroundColor());
    badge->setTextAlignment(ui::NSTextAlignment::Center);
    // Hidden until setRank gets a rank other than -1.
    badge->setHidden(true);
    addSubview(badge);
    rankLabel_ = badge;

    // rebuildNowPlayingLine dereferences onAir_, so nothing may rebuild the line before onAir_ is
    // made here, after the signals and constraints.
    setupSignals2();
    makeConstraints();
    onAir_ = std::make_unique<VTOOnAirTitle>([this] {
        // The on-air title has changed; the line is rebuilt only while a station is shown.
        if (!station().isNull()) rebuildNowPlayingLine();
    });
}

VTOStationListStationBannerView::~VTOStationListStationBannerView() {
    // onAir_ goes first, so its callback, which captures `this`, cannot run during the rest of
    // destruction; the tap subscription, which holds a raw pointer, is disposed next.
    onAir_.reset();
    tapSubscription_.dispose();
}

void VTOStationListStationBannerView::setRank(long rank) {
    rank_ = rank;
    if (auto badge = rankLabel_.lock()) {
        badge->setText(std::to_string(rank));
        // For example, rank 3 shows "3"; -1 hides the badge, though its text is still set to "-1".
        badge->setHidden(rank == -1);
    }
}

void VTOStationListStationBannerView::setupSignals2() {
    // Disposed with the banner, so the banner outlives every call.
    auto* self = this;
    // Each tap logs one click event, then posts a play request with the station read through
    // `self` at tap time, not at subscription time.
    tapSubscription_ = tapSignal().subscribe([self](const ns::Value&) {
        VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(kClickElementButton, "station");
        PlayRequest(self->station()).post(kStationTapNotification, self);
    });
}

void VTOStationListStationBannerView::setStation(ns::Value station) {
    VTOStationBannerView::setStation(std::move(station));
    // The base applies its look first, so the rebuilt line sees the new station.
    if (!this->station().isNull()) rebuildNowPlayingLine();
}

void VTOStationListStationBannerView::nowPlayingDidChange(const ns::Value& station) {
    // Only the station shown now counts.
    if (station.isNull() || !(station == this->station())) return;
    auto object = station.getObjectAs<VTOStation>();
    // Only a station object that has a song goes on; a dictionary station, or one without a song,
    // leaves the line as it is.
    if (!object || !object->nowPlaying()) return;
    rebuildNowPlayingLine();
}

std::string VTOStationListStationBannerView::textForSong(const VTOSongInfo& song) {
    const auto artist = song.artistNameFromRawInfoIfNecessary().value_or("");
    const auto title = song.songNameOrStreamTitle().value_or("");
    // For example, artist "A" and title "B" give "A - B"; with no artist the result is "B"; with
    // neither it is an empty string.
    return artist.empty() ? title : artist + " - " + title;
}

void VTOStationListStationBannerView::rebuildNowPlayingLine() {
    const auto& label = titleLabel();
    if (!label) return;
    std::string text;
    const auto& current = station();
    // Podcasts never fall through to the on-air or song sources: without a decodable first episode
    // their line is empty.
    if (typeOf(current) == VTOStationTypePodcast) {
        if (auto record = firstEpisode(current))
            if (auto episode = VTOPodcastEpisode::fromJSON(*record)) text = episode->title().value_or("");
    } else if (auto onAir = onAir_->titleFor(player::uidOf(current))) {
        text = *onAir;
    } else if (auto object = current.getObjectAs<VTOStation>(); object && object->nowPlaying()) {
        text = textForSong(*object->nowPlaying());
    }
    // The text is set even when empty, which clears whatever a reused banner showed for its
    // previous station.
    label->setText(text);
    // Runs after the text is set, because the icon's visibility depends on that text.
    applyIconVisibility();
}

void VTOStationListStationBannerView::applyIconVisibility() {
    const bool radio = typeOf(station()) == VTOStationTypeRadioStation;
    const auto& label = titleLabel();
    // The equalizer icon hides only for radio stations with no now-playing text (or no label); for
    // other types it stays visible.
    eqView().setHidden(radio && (!label || label->text().empty()));
}

void VTOStationListStationBannerView::makeConstraints() {
    // The pieces are the base's; whichever it has not placed in the banner
    // yet goes in here, so the constraints below have a common ancestor.
    const std::initializer_list<ui::UIView*> pieces{stationLogoPtr().get(), stationLabel().get(),
                                                   descriptionLabel().get(), titleLabel().get(),
                                                   &eqView(), playButtonPtr().get()};
    for (ui::UIView* piece : pieces)
        if (piece && !piece->superview()) addSubview(piece->shared_from_this());
    // The owner places the banner with constraints too; its frame is not kept.
    setTranslatesAutoresizingMaskIntoConstraints(false);
    for (ui::UIView* piece : pieces)
        if (piece) piece->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The logo is a square whose side is height(), 62 or 70, centered vertically half a point
    // above the middle.
    const double side = height();
    auto& logo = stationLogo();
    auto& button = playButton();
    ui::makeConstraints(logo, [&](ui::ConstraintMaker& make) {
        make.width().height().equalTo(side);
        make.leading().equalTo(*this);
        make.centerY().equalTo(*this).offset(-0.5);
    });
    // The row gives the button a fixed width, wider than its image: the
    // button's own wish to hug the image (required, for hosts that leave
    // its width open) gives way here instead of fighting the width.
    button.setContentHuggingPriority(ui::UILayoutPriorityDefaultHigh, ui::UILayoutConstraintAxis::Horizontal);
    // The button is 60 wide, full height and flush with the trailing edge; the name label ends at
    // its leading edge.
    ui::makeConstraints(button, [&](ui::ConstraintMaker& make) {
        make.width().equalTo(60);
        make.height().equalTo(*this);
        make.trailing().equalTo(*this);
        make.centerY().equalTo(*this);
    });
    auto& name = *stationLabel();
    auto& description = *descriptionLabel();
    auto& title = *titleLabel();
    // The name's top is only a high-priority lower bound at the logo's top. Its actual position
    // comes from the description, which sits right under the name and is centered in the banner at
    // medium priority.
    ui::makeConstraints(name, [&](ui::ConstraintMaker& make) {
        make.top().greaterThanOrEqualTo(logo.topAnchor()).priorityHigh();
        make.leading().equalTo(logo.trailingAnchor()).offset(8);
        make.trailing().equalTo(button.leadingAnchor());
    });
    ui::makeConstraints(description, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(name.bottomAnchor()).offset(-1);
        make.centerY().equalTo(*this).offset(-1).priorityMedium();
        make.leading().trailing().equalTo(name);
    });
    ui::makeConstraints(eqView(), [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(name.leadingAnchor());
        // The equalizer's top is only a low-priority wish; its bottom meets the title's last
        // baseline, so it sits on the now-playing text line.
        make.top().equalTo(description.bottomAnchor()).offset(3).priorityLow();
        make.bottom().equalTo(title.lastBaselineAnchor());
    });
    ui::makeConstraints(title, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(description.bottomAnchor()).offset(-1);
        // The title starts 2 points after the equalizer, so the icon leads the now-playing line
        // and the title shares the name's trailing edge.
        make.leading().equalTo(eqView().trailingAnchor()).offset(2);
        make.trailing().equalTo(name.trailingAnchor());
    });
    if (auto badge = rankLabel_.lock()) {
        ui::makeConstraints(*badge, [&](ui::ConstraintMaker& make) {
            make.top().equalTo(logo.topAnchor()).offset(-2);
            make.leading().equalTo(logo.leadingAnchor()).offset(-2);
            // The badge is square and overlaps the logo's top-leading corner by 2 points; its
            // height is left to the label.
            make.width().equalTo(badge->heightAnchor());
        });
    }
}

}  // namespace vantuo
