/*
 * Keeps one process-wide analytics service behind a mutex and implements the in-memory recorder
 * that is installed by default. shared() builds a WebAnalyticsRecorder on first use; setShared
 * replaces it, and nullptr empties the slot so the next shared() call builds a fresh recorder. A
 * recorder hands out a single Tracker that points back to it only weakly, so hits sent after the
 * recorder is destroyed are dropped. Each hit is appended under the recorder's mutex and written
 * to the log after that lock is released, and only at the verbose level.
 */
#include "sdk/WebAnalytics.h"

#include "foundation/Log.h"
#include "foundation/TerminalText.h"

namespace sdk {

namespace {
std::mutex gSharedWebAnalyticsMutex;
std::shared_ptr<WebAnalytics> gSharedWebAnalytics;
}  // namespace

std::shared_ptr<WebAnalytics> WebAnalytics::shared() {
    std::lock_guard lock(gSharedWebAnalyticsMutex);
    // The check and the creation share one lock, so concurrent first callers all receive the same
    // recorder.
    if (!gSharedWebAnalytics) gSharedWebAnalytics = std::make_shared<WebAnalyticsRecorder>();
    return gSharedWebAnalytics;
}

void WebAnalytics::setShared(std::shared_ptr<WebAnalytics> service) {
    std::lock_guard lock(gSharedWebAnalyticsMutex);
    gSharedWebAnalytics = std::move(service);
}

class WebAnalyticsRecorder::Tracker : public AnalyticsTracker {
public:
    // The back pointer is weak because the recorder holds the tracker strongly in tracker_; a
    // strong one would keep both alive forever.
    explicit Tracker(std::weak_ptr<WebAnalyticsRecorder> owner) : owner_(std::move(owner)) {}
    void setScreenName(std::optional<std::string> name) override {
        std::lock_guard lock(mutex_);
        screenName_ = std::move(name);
    }
    void setAllowIDFACollection(bool allow) override {
        std::lock_guard lock(mutex_);
        allowIDFA_ = allow;
    }
    bool allowsIDFACollection() const override {
        std::lock_guard lock(mutex_);
        return allowIDFA_;
    }
    void sendScreenView() override {
        AnalyticsHit hit{"screenview", {}};
        {
            std::lock_guard lock(mutex_);
            hit.screenName = screenName_;
        }
        // If the recorder is already gone, lock() yields null and the hit is silently discarded.
        if (auto owner = owner_.lock()) owner->record(std::move(hit));
    }

private:
    std::weak_ptr<WebAnalyticsRecorder> owner_;
    mutable std::mutex mutex_;
    std::optional<std::string> screenName_;
    bool allowIDFA_ = false;
};

std::optional<ns::Error> WebAnalyticsRecorder::configureServicesContext() {
    std::lock_guard lock(mutex_);
    // Every call is counted, including calls that answer with an error; the stored error keeps
    // being returned until setConfigurationError changes it.
    ++configurations_;
    return configurationError_;
}

void WebAnalyticsRecorder::setTrackUncaughtExceptions(bool track) {
    std::lock_guard lock(mutex_);
    trackUncaught_ = track;
}

void WebAnalyticsRecorder::setLogLevel(int level) {
    std::lock_guard lock(mutex_);
    logLevel_ = level;
}

std::shared_ptr<AnalyticsTracker> WebAnalyticsRecorder::defaultTracker() {
    std::lock_guard lock(mutex_);
    // weak_from_this only yields a live pointer when the recorder is owned by a shared_ptr;
    // otherwise the tracker's hits go nowhere.
    if (!tracker_) tracker_ = std::make_shared<Tracker>(weak_from_this());
    return tracker_;
}

void WebAnalyticsRecorder::setConfigurationError(std::optional<ns::Error> error) {
    std::lock_guard lock(mutex_);
    configurationError_ = std::move(error);
}

int WebAnalyticsRecorder::configurationCount() const {
    std::lock_guard lock(mutex_);
    return configurations_;
}

bool WebAnalyticsRecorder::tracksUncaughtExceptions() const {
    std::lock_guard lock(mutex_);
    return trackUncaught_;
}

int WebAnalyticsRecorder::logLevel() const {
    std::lock_guard lock(mutex_);
    return logLevel_;
}

std::vector<AnalyticsHit> WebAnalyticsRecorder::hits() const {
    std::lock_guard lock(mutex_);
    return hits_;
}

void WebAnalyticsRecorder::record(AnalyticsHit hit) {
    bool verbose = false;
    {
        std::lock_guard lock(mutex_);
        // The level is read in the same critical section as the append, so whether a hit is logged
        // matches the level in force when it was recorded.
        verbose = logLevel_ >= kLogLevelVerbose;
        hits_.push_back(hit);
    }
    // Logging happens outside mutex_, so a slow or re-entrant log call cannot block other threads
    // that record hits.
    if (!verbose) return;
    ns::Log::debug("analytics", hit.type + " hit" +
                                    (hit.screenName ? " for screen " + ns::quotedInLog(*hit.screenName)
                                                    : std::string(" without a screen name")));
}

}  // namespace sdk
