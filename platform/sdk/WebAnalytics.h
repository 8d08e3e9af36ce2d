#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"

namespace sdk {

// One hit as a tracker sends it: its type ("screenview", "event", ...) and
// the screen name the tracker held at that moment (none when unset).
struct AnalyticsHit {
    std::string type;
    std::optional<std::string> screenName;
};

// A tracker of the web-analytics service: a screen name that later hits
// carry, whether the device's advertising identifier may go with them, and
// the hits themselves.
class AnalyticsTracker {
public:
    virtual ~AnalyticsTracker() = default;
    virtual void setScreenName(std::optional<std::string> name) = 0;
    virtual void setAllowIDFACollection(bool allow) = 0;
    virtual bool allowsIDFACollection() const = 0;
    // A screen-view hit with the tracker's current screen name.
    virtual void sendScreenView() = 0;
};

// The web-analytics service as the launch sets it up: the services'
// configuration context, uncaught-exception tracking, the service's own
// log level, and its default tracker.
class WebAnalytics {
public:
    // Log levels, from silent to most talkative.
    static constexpr int kLogLevelNone = 0;
    static constexpr int kLogLevelError = 1;
    static constexpr int kLogLevelWarning = 2;
    static constexpr int kLogLevelInfo = 3;
    static constexpr int kLogLevelVerbose = 4;

    virtual ~WebAnalytics() = default;

    // The installed service; a WebAnalyticsRecorder unless something else
    // was installed.
    static std::shared_ptr<WebAnalytics> shared();
    // nullptr puts a fresh recorder in place.
    static void setShared(std::shared_ptr<WebAnalytics> service);

    // Configures the context the vendor's services share; the error, when
    // there is one, says what is missing.
    virtual std::optional<ns::Error> configureServicesContext() = 0;
    virtual void setTrackUncaughtExceptions(bool track) = 0;
    virtual void setLogLevel(int level) = 0;
    // Made on first use, kept for the process.
    virtual std::shared_ptr<AnalyticsTracker> defaultTracker() = 0;
};

// Keeps what it was given, for tests and the console front end; nothing
// leaves the machine. At the verbose level it writes each hit to the
// process log (debug, category "analytics"), as the service's own log
// does. Thread-safe.
class WebAnalyticsRecorder : public WebAnalytics, public std::enable_shared_from_this<WebAnalyticsRecorder> {
public:
    std::optional<ns::Error> configureServicesContext() override;
    void setTrackUncaughtExceptions(bool track) override;
    void setLogLevel(int level) override;
    std::shared_ptr<AnalyticsTracker> defaultTracker() override;

    // Tests: what the next configuration answers.
    void setConfigurationError(std::optional<ns::Error> error);
    int configurationCount() const;
    bool tracksUncaughtExceptions() const;
    int logLevel() const;
    // Every hit of every tracker, in order.
    std::vector<AnalyticsHit> hits() const;

private:
    class Tracker;
    void record(AnalyticsHit hit);

    mutable std::mutex mutex_;
    std::optional<ns::Error> configurationError_;
    int configurations_ = 0;
    bool trackUncaught_ = false;
    int logLevel_ = kLogLevelWarning;
    std::shared_ptr<AnalyticsTracker> tracker_;
    std::vector<AnalyticsHit> hits_;
};

}  // namespace sdk
