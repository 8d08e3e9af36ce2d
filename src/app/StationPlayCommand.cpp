#include "app/StationPlayCommand.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/AppServices.h"
#include "app/AppStoreStack.h"
#include "app/HomeClaim.h"
#include "app/PlayConsole.h"
#include "data/Errors.h"
#include "data/FetchRequest.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"
#include "foundation/URL.h"
#include "media/NowPlayingInfoCenter.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "model/PlayRequest.h"
#include "model/VTOStation.h"
#include "net/Reachability.h"
#include "net/URLSession.h"
#include "playback/VTOPlayLogger.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "playback/engine/QZHTTPRadio.h"
#include "rx/Disposable.h"
#include "service/NSError+Radio.h"
#include "service/RadioRestAPI.h"
#include "service/VTOStationStore.h"
#include "ui/AlertPresenter.h"
#include "foundation/TerminalText.h"

namespace vantuo::app {

namespace {

const char* streamStatusName(std::int64_t status) {
    switch (status) {
        case VTOStreamStatusStopped: return "stopped";
        case VTOStreamStatusConnecting: return "connecting or buffering";
        case VTOStreamStatusPlaying: return "playing";
        case VTOStreamStatusError: return "error";
        default: return "unknown";
    }
}

// A station id is a decimal number the service issued.
std::optional<long long> parseStationId(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoll(text);
}

// Where the run stands; everything here is touched on the main thread only.
struct Run {
    Run(std::ostream& out, std::ostream& err) : console(out), errors(err) {}

    ConsoleLog console;
    ConsoleLog errors;  // failures, in the listener's words
    bool done = false;
    int status = 0;
    bool hasPlayed = false;
    bool retried = false;
    bool alerted = false;

    void finish(int s) {
        if (done) return;
        done = true;
        status = s;
        ns::RunLoop::main().stop();
    }
};

// The station request, waited for on the run loop. Absent with a message on
// `err` when it failed; `interrupted` when Ctrl-C came first.
std::optional<VTOStation> fetchStation(const std::string& id, Run& run, std::ostream& err, bool& interrupted) {
    struct Outcome {
        bool ended = false;
        std::optional<VTOStation> station;
        std::optional<ns::Error> error;
    };
    auto outcome = std::make_shared<Outcome>();
    // The reply is taken over on the main thread, whichever thread delivers.
    rx::Disposable request = VTOStationStore::sharedStore()->fetchStationInfo(id).subscribe(
        [outcome](const std::optional<VTOStation>& station) {
            ns::DispatchQueue::main()->async([outcome, station] {
                if (!outcome->ended) outcome->station = station;
            });
        },
        [outcome](const ns::Error& error) {
            ns::DispatchQueue::main()->async([outcome, error] {
                outcome->error = error;
                outcome->ended = true;
            });
        },
        [outcome] { ns::DispatchQueue::main()->async([outcome] { outcome->ended = true; }); });
    const bool answered =
        ns::RunLoop::main().runUntil([&] { return outcome->ended || run.done; }, kStationRequestSeconds);
    request.dispose();
    if (run.done) {
        interrupted = true;
        return std::nullopt;
    }
    if (!answered) {
        err << "vantuo: the web service did not answer within " << int(kStationRequestSeconds) << " s\n";
        return std::nullopt;
    }
    if (outcome->error) {
        const ns::Error& e = *outcome->error;
        if (e.domain() == ns::kURLErrorDomain && e.code() == net::kURLErrorDataLengthExceedsMaximum) {
            err << "vantuo: the web service's answer for station " << id
                << " is larger than a station's answer may be; nothing was stored\n";
        } else if (const auto failure = vto_serviceFailureOfError(e); failure == VTOServiceFailure::Unreached) {
            err << "vantuo: the web service cannot be reached: " << ns::terminalQuoted(e.localizedDescription()) << "\n";
        } else if (failure == VTOServiceFailure::NotKnown) {
            err << "vantuo: the web service knows no station " << id << "\n";
        } else {
            err << "vantuo: the web service gave no station " << id << ": " << ns::terminalQuoted(e.localizedDescription());
            if (const long status = vto_HTTPStatusOfError(e)) err << " (HTTP status " << status << ")";
            err << "\n";
        }
        return std::nullopt;
    }
    if (!outcome->station) {
        err << "vantuo: the web service's answer for station " << id << " is no station\n";
        return std::nullopt;
    }
    return outcome->station;
}

bool storeHasStream(const std::string& address) {
    auto context = EntityManager::sharedInstance()->mainContext();
    if (!context) return false;
    cd::FetchRequest request(model::kStreamEntity);
    request.predicate = cd::key("streamURL") == address;
    auto rows = context->executeFetchRequest(request);
    return rows && !rows->empty();
}

std::optional<std::string> nowPlaying(const char* property) {
    auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    if (!info) return std::nullopt;
    auto it = info->find(property);
    if (it == info->end() || !it->second.isString()) return std::nullopt;
    return it->second.asString();
}

// Follows the radio the router made: its play states decide when the run
// is over.
void follow(const std::shared_ptr<VTORadioStreamer>& radio, const std::shared_ptr<Run>& run,
            std::vector<rx::Disposable>& subscriptions) {
    std::weak_ptr<Run> weakRun = run;
    std::weak_ptr<VTORadioStreamer> weakRadio = radio;
    subscriptions.push_back(radio->titleSignal().subscribe([weakRun](const std::optional<std::string>& title) {
        auto r = weakRun.lock();
        if (r && title && !title->empty()) r->console.sayLatest("title", "title: " + ns::quotedInLog(*title));
    }));
    subscriptions.push_back(radio->playStateSignal().subscribe([weakRun, weakRadio](int state) {
        auto r = weakRun.lock();
        auto radio = weakRadio.lock();
        if (!r || !radio || r->done) return;
        if (state == kRadioStatePlaying) r->hasPlayed = true;
        if (state == kRadioStateError) {
            auto engine = radio->qzRadio();
            // The streamer tries a failed first connection once more by
            // itself; a start time-out leaves the engine stopped instead.
            const bool retrying = !r->retried && engine && engine->radioState() != kRadioStateStopped &&
                                  radio->playLogger() && radio->playLogger()->reconnectCounter() == 0;
            if (retrying) {
                r->retried = true;
                r->console.say("the connection failed (" + radioErrorSentence(*engine) + "); trying once more");
                return;
            }
            r->console.say("state: error");
            if (!engine)
                r->errors.say("vantuo: the stream address cannot be played");
            else if (engine->radioState() == kRadioStateError)
                r->errors.say("vantuo: " + radioErrorSentence(*engine));
            else
                r->errors.say("vantuo: the stream did not start in time");
            r->finish(1);
            return;
        }
        if (state == kRadioStateStopped && r->hasPlayed) {
            // A stop between two states passes quickly; still stopped once
            // the loop has moved on, the stream ended.
            ns::DispatchQueue::main()->after(0.5, [weakRun, weakRadio] {
                auto r = weakRun.lock();
                auto radio = weakRadio.lock();
                if (r && radio && !r->done && radio->playState() == kRadioStateStopped) {
                    r->console.say("the stream ended");
                    r->finish(0);
                }
            });
        }
    }));
}

// What the run's notifications say, on the console: the stream's status
// changes, what is playing, messages and alerts.
std::vector<ns::NotificationCenter::Token> watchNotifications(const std::shared_ptr<Run>& run,
                                                              const std::string& streamAddress) {
    std::vector<ns::NotificationCenter::Token> observations;
    auto& center = ns::NotificationCenter::defaultCenter();
    std::weak_ptr<Run> weakRun = run;
    observations.push_back(center.addObserver(
        kStreamChangedNotification, nullptr, nullptr, [weakRun, streamAddress](const ns::Notification& n) {
            auto r = weakRun.lock();
            if (!r || n.userInfo.get(kStreamChangedStreamURLKey).asString() != streamAddress) return;
            const auto status = n.userInfo.get(kStreamChangedStreamStatusKey).asInt(-1);
            r->console.say("StreamChanged: " + std::to_string(status) + " (" + streamStatusName(status) + ")");
        }));
    observations.push_back(
        center.addObserver(kNowPlayingInfoUpdatedNotification, nullptr, nullptr, [weakRun](const ns::Notification&) {
            auto r = weakRun.lock();
            auto title = nowPlaying(media::MPMediaItemPropertyTitle);
            if (!r || !title) return;
            const auto album = nowPlaying(media::MPMediaItemPropertyAlbumTitle);
            r->console.sayLatest("now playing", "now playing: " + ns::quotedInLog(*title) +
                                                    (album ? " (" + ns::quotedInLog(*album) + ")" : ""));
        }));
    for (const char* name : {kErrorNotification, kSuccessNotification}) {
        observations.push_back(center.addObserver(name, nullptr, nullptr, [weakRun](const ns::Notification& n) {
            auto r = weakRun.lock();
            if (r) r->console.say("message: " + ns::terminalQuoted(n.userInfo.get(kNotificationOverlayMessageKey).asString()));
        }));
    }
    ui::AlertPresenter::shared().setObserver([weakRun](const ui::AlertPresenter::Presentation& p) {
        const std::string text = p.alert.title.value_or("") + (p.alert.title && p.alert.message ? ": " : "") +
                                 p.alert.message.value_or("");
        ns::DispatchQueue::main()->async([weakRun, text] {
            auto r = weakRun.lock();
            if (!r) return;
            r->alerted = true;
            r->console.say("alert: " + ns::terminalQuoted(text));
        });
    });
    return observations;
}

// Posts the play request and runs the loop until the run is over; the
// subscriptions and the time limit stay alive until the caller ends them.
void playStation(const ns::Value& station, const std::string& streamAddress, const PlayOptions& options,
                 const std::shared_ptr<Run>& run, std::ostream& err, std::vector<rx::Disposable>& subscriptions,
                 ns::TimerPtr& limit) {
    // Not after "interrupted": Ctrl-C may come while the store's copy is awaited.
    if (run->done) return;
    run->console.say("playing " + ns::quotedInLog(displayAddress(streamAddress)) + " to " + describeOutput());
    PlayRequest(station).post(kPlayNotification, nullptr);
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    if (!radio || radio->streamURL() != streamAddress) {
        // The router refused the station; its alert says why.
        ns::RunLoop::main().runUntil([&] { return run->alerted || run->done; }, 2);
        if (!run->done) {
            err << "vantuo: station " << options.stationId << " was not played"
                << (run->alerted ? " (see the alert above)" : "") << "\n";
            run->finish(1);
        }
    } else {
        follow(radio, run, subscriptions);
    }
    if (options.seconds && *options.seconds > 0) {
        std::weak_ptr<Run> weakRun = run;
        limit = ns::Timer::scheduled(*options.seconds, false, [weakRun](ns::Timer&) {
            if (auto r = weakRun.lock()) {
                r->console.say("time is up");
                r->finish(0);
            }
        });
    }
    if (!run->done) ns::RunLoop::main().run();
}

// Closes the services and lets the radio finish what it queued (its stop
// report, the last play log), briefly.
void windDown(std::optional<AppServices>& services) {
    std::weak_ptr<VTORadioStreamer> lastRadio = VTOStreamerSession::sharedInstance()->radio();
    services.reset();
    ns::RunLoop::main().runUntil(
        [&] {
            auto radio = lastRadio.lock();
            return !radio || radio->playState() == kRadioStateStopped || radio->playState() == kRadioStateError;
        },
        2);
    ns::RunLoop::main().runUntil([] { return false; }, 0.2);
}

}  // namespace

int runStationPlay(const PlayOptions& options, std::ostream& out, std::ostream& err) {
    const auto stationId = parseStationId(options.stationId);
    if (!stationId) {
        err << "vantuo: '" << ns::quotedInLog(options.stationId) << "' is no station id (a station id is a number)\n";
        return 2;
    }
    if (!configureOutput(options.output, out, err)) return 2;
    // The road writes the store and the settings of the home, as the window
    // does.
    if (std::string inUse; !claimHome("vantuo play --station", inUse)) {
        err << "vantuo: " << inUse << " `vantuo play URL` uses no home and can play beside it.\n";
        return kHomeInUseStatus;
    }

    SignalWatch signals;
    auto run = std::make_shared<Run>(out, err);
    signals.onSignal([run](int signal) {
        run->console.say(signal == SIGINT ? "interrupted" : "terminated");
        run->finish(0);
    });
    // Said once a run: another process writing to the store makes saves fail
    // quickly rather than hold up playback.
    bool busySaid = false;
    auto sayStoreBusy = [run, &busySaid] {
        if (busySaid) return;
        busySaid = true;
        run->console.say("the local store is busy: another program is writing to " +
                         std::string(AppStoreStack::kStoreFileName) + "; play statuses are not kept while it is");
    };
    auto busyObservation = ns::NotificationCenter::defaultCenter().addObserver(
        kLocalStoreBusyNotification, nullptr, nullptr, [sayStoreBusy](const ns::Notification&) { sayStoreBusy(); });
    // Damage met while playing: the store takes no more writes, and the
    // next start replaces it (the run says so once).
    auto damageObservation = ns::NotificationCenter::defaultCenter().addObserver(
        kLocalStoreDamagedNotification, nullptr, nullptr, [run](const ns::Notification&) {
            run->console.say("the local store is damaged: nothing more is saved into it, and the next start replaces "
                             "it (favourites and history kept only on this computer will then be gone)");
        });
    std::optional<AppServices> services;
    services.emplace();
    if (services->replacedDamagedStore()) {
        run->console.say("the local store was damaged and has been replaced: favourites and history kept only on "
                         "this computer are gone" +
                         (services->damagedStoreCopy()
                              ? "; the damaged file is kept as " +
                                    ns::terminalQuoted(services->damagedStoreCopy()->string())
                              : std::string()));
        services->markReplacementTold();
    }
    if (services->setAsideSaves()) {
        run->console.say("the local store's log was a link out of its folder and has been set aside unread: "
                         "favourites and history saved lately on this computer may be gone" +
                         (services->setAsideSavesCopy()
                              ? "; the link is kept as " + ns::terminalQuoted(services->setAsideSavesCopy()->string())
                              : std::string()));
        services->markSetAsideSavesTold();
    }
    if (services->storeError() && cd::isBusyStoreError(*services->storeError()))
        sayStoreBusy();
    else if (services->storeError())
        run->console.say("no local store this run (" + ns::terminalQuoted(services->storeError()->localizedDescription()) +
                         "); play statuses are not kept");

    run->console.say("asking the web service for station " + options.stationId);
    bool interrupted = false;
    auto station = fetchStation(options.stationId, *run, err, interrupted);
    if (!station) return interrupted ? 0 : 1;
    const auto stationPtr = std::make_shared<VTOStation>(*station);
    const ns::Value stationValue{ns::ObjectPtr(stationPtr)};
    run->console.say("station: " + (station->name() ? ns::quotedInLog(*station->name()) : "(no name)"));

    const auto address = VTORadioStreamer::streamURLForStation(stationValue, VTORadioStreamer::kNoPodcastEpisode);
    if (!address) {
        err << "vantuo: station " << options.stationId << " has no stream that can be played\n";
        return 1;
    }
    const auto url = ns::URL::parse(*address);
    const bool loopback = url && isLoopbackHost(url->host());
    if (loopback) net::Reachability::setBackend(makeLoopbackReachability());

    // The local store's copy, so that the station's play status is kept: the
    // REST client fetches and imports the station (unless it did so less
    // than a minute ago).
    RadioRestAPI::sharedInstance()->fetchStationForNumber(ns::Value(*stationId));
    if (!ns::RunLoop::main().runUntil([&] { return run->done || storeHasStream(*address); }, kStoreCopySeconds) &&
        !run->done)
        run->console.say("the local store has no copy of this stream yet; its play status is not kept");

    const std::string streamAddress = *address;
    auto observations = watchNotifications(run, streamAddress);
    std::vector<rx::Disposable> subscriptions;
    ns::TimerPtr limit;
    playStation(stationValue, streamAddress, options, run, err, subscriptions, limit);
    run->console.sayHeld();
    const int status = run->status;

    if (limit) limit->invalidate();
    for (auto& s : subscriptions) s.dispose();
    ui::AlertPresenter::shared().setObserver({});
    windDown(services);
    observations.clear();
    if (loopback) net::Reachability::setBackend(nullptr);
    out.flush();
    return status;
}

}  // namespace vantuo::app
