#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "playback/VTOStreamer.h"
#include "rx/Pacer.h"
#include "rx/Signal.h"
#include "rx/Subject.h"
#include "ui/core/UIImage.h"

namespace vantuo {

class VTOPlayLogger;

// Posted (object nil) each time the lock screen's now-playing information
// was set for a new title.
inline constexpr const char* kNowPlayingInfoUpdatedNotification = "nowPlayingInfoUpdated";

// What the radio streamer asks of the web service: the song push and the
// station logo. The defaults go through VTOStationStore::sharedStore(); tests
// install their own.
struct VTORadioStreamerServices {
    // The raw reply of "pushmetadata/pushplayingsong", or an error.
    std::function<rx::Signal<ns::Value>(const std::optional<std::string>& subdomain,
                                        const std::optional<std::string>& song)>
        pushPlayingSong;
    // The logo image (null when the data is no image), or an error.
    std::function<rx::Signal<ui::UIImagePtr>(const std::optional<ns::URL>& url)> fetchStationLogo;
};

// The streamer of one station's live stream or of one podcast episode. It
// chooses the stream address, owns the play logger, publishes the play
// state, the song title and the podcast title, guards the start with a
// time-out, retries a failed first connection once without telling the
// listener, shows an overlay message for stream errors, keeps the lock
// screen's now-playing information current and reports each new song title
// to the web service.
//
// The station is a Value: an object (VTOStation) or the station dictionary
// of a play-info; it is read by key only ("type", "name", "subdomain",
// "uid", "logo175URL", "podcastEpisodes", "hideReferer", "stationListName"),
// a missing key reading as nil. Main thread only.
class VTORadioStreamer : public VTOStreamer {
public:
    static constexpr std::int64_t kNoPodcastEpisode = -1;
    // A stream may change its title in every metadata block, a thousand
    // times a second: the first title goes to the service at once, later
    // ones at most once in this many seconds, the newest of each pause at
    // its end.
    static constexpr double kSongPushInterval = 5.0;
    // The screens and the lock screen follow such a flood at most once a
    // frame: a title after a quiet frame is shown at once, later ones at
    // most once in this many seconds, the newest of each pause at its end.
    static constexpr double kShownTitleInterval = 1.0 / 60;

    // episode: the index in the station's episode records, -1 for none.
    static std::shared_ptr<VTORadioStreamer> initWithStation(const ns::Value& station,
                                                             std::int64_t podcastEpisode = kNoPodcastEpisode);
    ~VTORadioStreamer() override;

    // Without an engine radio (no address, or one the engine refused) the
    // play state 4 is sent and nothing else happens.
    void play() override;

    // Same class, equal station (a VTOStation by uid, a dictionary by
    // contents; never a station dictionary and a VTOStation) and the same
    // episode index.
    bool isEqual(const VTORadioStreamer& other) const;

    // The engine errors after which the listener sees an overlay message:
    // 1, 4, 9 and 10.
    static bool isRadioStreamError(int error);

    // The start time-out in seconds: 30 for the first attempt, 20 after,
    // plus (bufferInSeconds / 30 - 0.1) * 80 when that is positive.
    double timeout() const;

    void radioStateChanged(const std::shared_ptr<QZRadio>& radio) override;
    void radioTitleChanged(const std::shared_ptr<QZRadio>& radio) override;

    void updatePlayingInfoWith(const std::shared_ptr<QZRadio>& radio);
    void updatePlayingInfoWith(const std::shared_ptr<QZRadio>& radio, const std::optional<std::string>& title);
    // Does nothing unless both name and title are present.
    static void setNowPlayingInfoWithName(const std::optional<std::string>& name,
                                          const std::optional<std::string>& title, const ui::UIImagePtr& image);

    const std::shared_ptr<VTOPlayLogger>& playLogger() const { return playLogger_; }
    const ns::Value& station() const { return station_; }
    std::int64_t podcastEpisode() const { return podcastEpisode_; }
    const std::optional<std::string>& streamURL() const { return streamURL_; }
    // The title to show: the episode's title for a podcast, else the
    // in-band title, at most once in kShownTitleInterval (the newest of a
    // pause at its end, repeats dropped); replays the last one.
    rx::Signal<std::optional<std::string>> titleSignal() const { return titleSignal_; }
    bool pushSongInfo() const { return pushSongInfo_.load(); }
    // Whether a start time-out is armed.
    bool hasArmedTimeout() const { return timeoutDisposable_ && !timeoutDisposable_.isDisposed(); }

    // The chosen address of a station object for an episode index.
    static std::optional<std::string> streamURLForStation(const ns::Value& station, std::int64_t podcastEpisode);

    static void setServices(VTORadioStreamerServices services);
    static VTORadioStreamerServices services();

protected:
    VTORadioStreamer() = default;

private:
    void setupSignals2();
    void armTimeout();
    bool isPodcast() const;
    std::optional<std::string> stationString(std::string_view key) const;
    // Shows the station's name with the title `title` gives, with the
    // station's logo. The logo is fetched once, for the first title; titles
    // that come while it is on its way wait for it (the newest is shown),
    // and a logo that failed leaves the later titles without one.
    void setNowPlayingInfoOnceLogoArrives(std::function<std::optional<std::string>()> title);
    void logoArrived(const ui::UIImagePtr& logo);
    // Sends the title to the service (paced by songPushPace_).
    void pushSong(const std::optional<std::string>& title);
    // Shows the radio's title: the title signal, the lock screen (paced by
    // titlePace_).
    void showTitleOf(const std::shared_ptr<QZRadio>& radio);

    std::shared_ptr<VTOPlayLogger> playLogger_;
    rx::Disposable timeoutDisposable_;
    rx::Subject<int> playStateSubject_;
    rx::ReplaySubject<std::optional<std::string>> podcastTitleSubject_{1};
    ns::Value station_;
    std::int64_t podcastEpisode_ = kNoPodcastEpisode;
    std::optional<std::string> streamURL_;
    rx::Signal<std::optional<std::string>> titleSignal_;
    // Cleared where the store delivers the push reply.
    std::atomic<bool> pushSongInfo_{true};
    // Made with the streamer's signals (they hold it weakly).
    std::optional<rx::Pacer<std::optional<std::string>>> songPushPace_;
    std::optional<rx::Pacer<std::shared_ptr<QZRadio>>> titlePace_;
    rx::Subject<std::optional<std::string>> shownTitles_;
    enum class LogoState { NotAsked, Fetching, Arrived };
    LogoState logoState_ = LogoState::NotAsked;
    ui::UIImagePtr logo_;
    std::function<std::optional<std::string>()> titleAwaitingLogo_;
};

}  // namespace vantuo
