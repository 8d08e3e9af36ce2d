#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace sdk {

// Called by an open container when its remote configuration fires a
// function-call tag that the handler was registered for.
class TagFunctionCallHandler {
public:
    virtual ~TagFunctionCallHandler() = default;
    virtual void execute(const std::string& tagName, const ns::Dictionary& parameters) = 0;
};

// An opened remote container. What fires its tags is configured remotely;
// here fireFunctionCallTag stands for that configuration (tests, the
// console front end). Thread-safe.
class TagContainer {
public:
    explicit TagContainer(std::string containerId) : containerId_(std::move(containerId)) {}
    const std::string& containerId() const { return containerId_; }

    // Held weakly; a later registration for the same tag replaces it.
    void registerFunctionCallTagHandler(std::weak_ptr<TagFunctionCallHandler> handler, const std::string& tagName);
    // The handler registered for the tag executes it, on the caller's
    // thread; false when none is (or it is gone).
    bool fireFunctionCallTag(const std::string& tagName, const ns::Dictionary& parameters);

private:
    const std::string containerId_;
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<TagFunctionCallHandler>, std::less<>> handlers_;
};

// Told once the container asked for is available.
class TagContainerOpenerNotifier {
public:
    virtual ~TagContainerOpenerNotifier() = default;
    virtual void containerAvailable(const std::shared_ptr<TagContainer>& container) = 0;
};

// Which container an opening hands over: a saved or fresh non-default one
// first (0), or only a fresh one (1).
enum class TagOpenType : int { PreferNonDefault = 0, PreferFresh = 1 };

// The tag manager as the application feeds it: a remote container that is
// opened once, and a data layer that records are pushed to. What the
// container does with a record is configured remotely, not here.
class TagManager {
public:
    // Log levels: 4 reports errors only.
    static constexpr int kLogLevelError = 4;

    virtual ~TagManager() = default;

    // The installed service; a TagManagerRecorder unless something else was
    // installed.
    static std::shared_ptr<TagManager> shared();
    // nullptr puts a fresh recorder in place.
    static void setShared(std::shared_ptr<TagManager> service);

    virtual void setLogLevel(int level) = 0;
    // Opens the container; the notifier (held weakly) hears of it on the
    // main queue once it is available. No time-out means the service's
    // default.
    virtual void openContainer(const std::string& containerId, TagOpenType openType, std::optional<double> timeout,
                               std::weak_ptr<TagContainerOpenerNotifier> notifier) = 0;
    // Pushes one record onto the data layer.
    virtual void push(const ns::Dictionary& record) = 0;
    // Sends the hits queued so far.
    virtual void dispatch() = 0;
};

// Keeps what it was given, for tests and the console front end. Nothing
// leaves the machine. Thread-safe (screen views are pushed from a
// background queue).
// A container opens at once with the id asked for: its notifier hears of
// it on the next pass of the main run loop.
class TagManagerRecorder : public TagManager {
public:
    void setLogLevel(int level) override;
    void openContainer(const std::string& containerId, TagOpenType openType, std::optional<double> timeout,
                       std::weak_ptr<TagContainerOpenerNotifier> notifier) override;
    void push(const ns::Dictionary& record) override;
    void dispatch() override;

    int logLevel() const;
    std::vector<std::string> openedContainers() const;
    // The last container opened with the id; nullptr when none was.
    std::shared_ptr<TagContainer> container(const std::string& containerId) const;
    // Every record, in order.
    std::vector<ns::Dictionary> records() const;
    std::size_t dispatchCount() const;
    void clear();

private:
    mutable std::mutex mutex_;
    int logLevel_ = 0;
    std::vector<std::shared_ptr<TagContainer>> containers_;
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
