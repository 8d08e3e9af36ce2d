#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace sdk {

// The crash-reporting service's event analytics: named content views with
// a content type, a content identifier and custom attributes; searches with
// their query and custom attributes; named custom events.
class EventAnalytics {
public:
    struct ContentView {
        std::string name;
        std::string contentType;
        std::string contentId;
        ns::Dictionary customAttributes;
    };

    virtual ~EventAnalytics() = default;

    // The installed service; an EventAnalyticsRecorder unless something
    // else was installed.
    static std::shared_ptr<EventAnalytics> shared();
    // nullptr puts a fresh recorder in place.
    static void setShared(std::shared_ptr<EventAnalytics> service);

    virtual void logContentView(const ContentView& view) = 0;
    // A search the user acted on: the query and attributes such as the
    // category searched and the number of results.
    virtual void logSearch(const std::string& query, const ns::Dictionary& customAttributes) {
        (void)query;
        (void)customAttributes;
    }
    // A named event with text attributes ("Background" {"playing": "YES"}).
    virtual void logCustomEvent(const std::string& name, const ns::Dictionary& attributes) {
        (void)name;
        (void)attributes;
    }
};

// Keeps every content view, search and custom event, in order. Nothing
// leaves the machine.
class EventAnalyticsRecorder : public EventAnalytics {
public:
    struct CustomEvent {
        std::string name;
        ns::Dictionary attributes;
    };
    struct Search {
        std::string query;
        ns::Dictionary customAttributes;
    };

    void logContentView(const ContentView& view) override;
    void logSearch(const std::string& query, const ns::Dictionary& customAttributes) override;
    void logCustomEvent(const std::string& name, const ns::Dictionary& attributes) override;
    std::vector<ContentView> contentViews() const;
    std::vector<Search> searches() const;
    std::vector<CustomEvent> customEvents() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<ContentView> views_;
    std::vector<Search> searches_;
    std::vector<CustomEvent> events_;
};

}  // namespace sdk
