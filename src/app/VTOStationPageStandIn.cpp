/*
 * Shows a station as a plain page while its full record loads. The title and a share button are
 * set from the record the tap supplied. A station-info fetch by uid delivers on the main queue; a
 * full record, or on failure the record the tap supplied, is passed to show. show picks an episode
 * list for podcasts and a song list for anything else, then pins that list to the page's edges.
 * The fetch is disposed when the page is destroyed.
 */
#include "app/VTOStationPageStandIn.h"

#include "foundation/Bundle.h"
#include "model/ImportValues.h"
#include "model/VTOStation.h"
#include "rx/Disposable.h"
#include "service/VTOStationStore.h"
#include "ui/controls/UIBarButtonItem.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/podcasts/VTOPodcastEpisodeListViewController.h"
#include "ui/songs/VTOSharing.h"
#include "ui/songs/VTOSongListViewController.h"

namespace vantuo {

namespace {

// A missing or null key, or a value that is neither a string nor a number, gives nullopt. Numbers
// become decimal text through asInt, so 42 gives "42".
std::optional<std::string> textFor(const ns::Value& station, std::string_view key) {
    const auto value = station.valueForKey(key);
    if (!value || value->isNull()) return std::nullopt;
    if (const auto* text = value->getString()) return *text;
    if (value->isNumber()) return std::to_string(value->asInt());
    return std::nullopt;
}

class StationPageStandIn : public ui::UIViewController {
public:
    explicit StationPageStandIn(ns::Value station) : station_(std::move(station)) {}
    // Disposing the fetch stops any later callback from reaching a destroyed page.
    ~StationPageStandIn() override { fetch_.dispose(); }

protected:
    void viewDidLoad() override {
        ui::UIViewController::viewDidLoad();
        view()->setBackgroundColor(vto_viewBackgroundColor());
        // A station without a name gets an empty title.
        setTitle(textFor(station_, "name").value_or(""));
        std::weak_ptr<StationPageStandIn> weak = std::static_pointer_cast<StationPageStandIn>(shared_from_this());
        navigationItem().setRightBarButtonItem(std::make_shared<ui::UIBarButtonItem>(
            ui::UIBarButtonSystemItem::Action, [weak](ui::UIBarButtonItem&) {
                auto self = weak.lock();
                if (!self) return;
                const ui::CGRect bounds = self->view()->bounds();
                // The share popover is anchored to a 44×1 strip at the top-right of the view. For
                // example, 375-point-wide bounds give x = 331.
                VTOSharing::shareStation(self->station_, *self, {bounds.maxX() - 44, bounds.minY(), 44, 1});
            }));
        // A station with no uid is still fetched, with nullopt as its id.
        fetch_ = VTOStationStore::sharedStore()->fetchStationInfo(textFor(station_, "uid")).deliverOnMain().subscribe(
            [weak](const std::optional<VTOStation>& full) {
                auto self = weak.lock();
                // A success carrying no station shows nothing; a full station is wrapped in a new
                // Value and replaces the tapped one.
                if (self && full) self->show(ns::Value(std::make_shared<const VTOStation>(*full)));
            },
            [weak](const ns::Error&) {
                // What the tap brought is all there is.
                if (auto self = weak.lock()) self->show(self->station_);
            });
    }

private:
    void show(const ns::Value& station) {
        // The shown record becomes the one later shares use.
        station_ = station;
        const std::string name = textFor(station, "name").value_or("");
        const auto type = station.valueForKey("type");
        ui::UIViewControllerPtr list;
        // Only the podcast type picks the episode list; a missing or other type falls through to
        // the song list.
        if (type && type->asInt() == VTOStationTypePodcast) {
            auto episodes = VTOPodcastEpisodeListViewController::initWithType(
                VTOContentTypeFull, station, ns::localized("vto_label_otherEpisodes"), "", "");
            episodes->setPlaceholderText(ns::localized("vto_label_otherEpisodesEmpty"));
            list = episodes;
        } else {
            // Every "%s" in the localized playlist title is replaced by the station name, which
            // may be empty.
            auto songs = VTOSongListViewController::initWithType(
                VTOContentTypeFull, VTOSongListFilterPlaylist,
                imports::replacingAll(ns::localized("vto_label_playlist_s"), "%s", name), "Playlist see all",
                "playlists_see_all", station);
            songs->setPlaceholderText(ns::localized("vto_label_playlistEmpty"));
            list = songs;
        }
        addChildViewController(list);
        view()->addSubview(list->view());
        // The list fills the page edge to edge.
        ui::makeConstraints(*list->view(), [&](ui::ConstraintMaker& make) { make.edges().equalTo(*view()); });
        list->didMoveToParentViewController(this);
    }

    ns::Value station_;
    rx::Disposable fetch_;
};

}  // namespace

// The only way to build the page, since the class lives in an unnamed namespace.
ui::UIViewControllerPtr makeStationPageStandIn(const ns::Value& station) {
    return ui::UIViewController::make<StationPageStandIn>(station);
}

}  // namespace vantuo
