#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace sdk {

// The tag manager as the application feeds it: a remote container that is
// opened once, and a data layer that records are pushed to. What the
// container does with a record is configured remotely, not here.
class TagManager {
public:
    virtual ~TagManager() = default;

    // The installed service; a TagManagerRecorder unless something else was
    // installed.
    static std::shared_ptr<TagManager> shared();
    // nullptr puts a fresh recorder in place.
    static void setShared(std::shared_ptr<TagManager> service);

    virtual void openContainer(const std::string& containerId) = 0;
    // Pushes one record onto the data layer.
    virtual void push(const ns::Dictionary& record) = 0;
    // Sends the hits queued so far.
    virtual void dispatch() = 0;
};

// Keeps what it was given, for tests and the console front end. Nothing
// leaves the machine. Thread-safe (screen views are pushed from a
// background queue).
class TagManagerRecorder : public TagManager {
public:
    void openContainer(const std::string& containerId) override;
    void push(const ns::Dictionary& record) override;
    void dispatch() override;

    std::vector<std::string> openedContainers() const;
    // Every record, in order.
    std::vector<ns::Dictionary> records() const;
    std::size_t dispatchCount() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> containers_;
    std::vector<ns::Dictionary> records_;
    std::size_t dispatches_ = 0;
};

// How the attribution service is started: the application's token, the
// environment ("production" or "sandbox"), the log level (5: errors only)
// and whether events are buffered.
struct AttributionConfig {
    std::string appToken;
    std::string environment = "production";
    int logLevel = 5;
    bool eventBufferingEnabled = false;
    bool operator==(const AttributionConfig&) const = default;
};

// The attribution service: started once, enabled or disabled with the
// user's tracking switch; events are identified by their tokens.
class Attribution {
public:
    virtual ~Attribution() = default;

    static std::shared_ptr<Attribution> shared();
    static void setShared(std::shared_ptr<Attribution> service);

    virtual void start(const std::string& appToken) = 0;
    virtual void start(const AttributionConfig& config) { start(config.appToken); }
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void trackEvent(const std::string& eventToken) { (void)eventToken; }
};

// Keeps what it was given. A disabled service drops events, as the real one
// sends nothing while the listener has opted out.
class AttributionRecorder : public Attribution {
public:
    using Attribution::start;
    void start(const std::string& appToken) override;
    void start(const AttributionConfig& config) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void trackEvent(const std::string& eventToken) override;

    bool started() const;
    std::string appToken() const;
    AttributionConfig config() const;
    // Event tokens tracked while enabled, in order.
    std::vector<std::string> events() const;

private:
    mutable std::mutex mutex_;
    bool started_ = false;
    bool enabled_ = true;
    AttributionConfig config_;
    std::vector<std::string> events_;
};

}  // namespace sdk
