/*
 * Turns signal events into text so that a test can check a whole event sequence with one equality.
 * The show overloads render values, and render optionals, pointers, vectors and tuples through the
 * show of their contents. Recorder subscribes and appends each event's text to a shared log.
 * record does the same for one subscription and returns a copy. values builds a cold int source
 * that ends with completion or with a coded error.
 */
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "rx/Signal.h"

namespace rxtest {

inline std::string show(int v) { return std::to_string(v); }
inline std::string show(long v) { return std::to_string(v); }
inline std::string show(bool v) { return v ? "YES" : "NO"; }
inline std::string show(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}
inline std::string show(const std::string& v) { return v; }
inline std::string show(rx::Unit) { return "()"; }
inline std::string show(const ns::Value& v) { return v.isNull() ? std::string("null") : v.description(); }
inline std::string show(const ns::Date& d) { return std::to_string(d.timeIntervalSince1970()); }
template <class T>
std::string show(const std::optional<T>& v) {
    return v ? show(*v) : std::string("nil");
}
template <class T>
std::string show(const std::shared_ptr<T>& v) {
    return v ? show(*v) : std::string("nil");
}
template <class T>
std::string show(const std::vector<T>& v) {
    std::string out = "[";
    // Commas go only between elements, so {0,1} shows as "[0,1]" and an empty vector as "[]".
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + show(v[i]);
    return out + "]";
}
template <class... Ts>
std::string show(const std::tuple<Ts...>& t) {
    std::string out = "(";
    std::apply([&](const auto&... e) {
        std::size_t i = 0;
        ((out += (i++ ? "," : "") + show(e)), ...);
    }, t);
    return out + ")";
}

// Records a subscription's events as text: values as shown, "C" for
// completion, "E<code>" for an error.
template <class T>
struct Recorder {
    // The log sits behind a shared pointer so that the handlers can keep it alive, and so that
    // copies of a Recorder read the same events.
    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();

    rx::Disposable subscribeTo(const rx::Signal<T>& signal) const {
        // The handlers capture the shared log rather than this, so they stay valid if the Recorder
        // is copied or destroyed before the signal ends.
        auto log = events;
        return signal.subscribe([log](const T& v) { log->push_back(show(v)); },
                                [log](const rx::Error& e) { log->push_back("E" + std::to_string(e.code())); },
                                [log] { log->push_back("C"); });
    }
    const std::vector<std::string>& operator*() const { return *events; }
    const std::vector<std::string>* operator->() const { return events.get(); }
};

template <class T>
std::vector<std::string> record(const rx::Signal<T>& signal) {
    // The disposable is dropped and the log is copied on return, so only events sent before
    // subscribeTo returns are included. This suits synchronous sources such as values().
    Recorder<T> r;
    r.subscribeTo(signal);
    return *r;
}

// A cold signal that sends the values and then completes, or fails with
// `errorCode` when it is set.
inline rx::Signal<int> values(std::vector<int> vs, std::optional<long> errorCode = std::nullopt) {
    return rx::Signal<int>::create([vs, errorCode](rx::Subscriber<int> s) {
        for (int v : vs) s.sendNext(v);
        if (errorCode) {
            s.sendError(rx::Error("test", *errorCode));
        } else {
            s.sendCompleted();
        }
    });
}

inline rx::Error testError(long code) { return rx::Error("test", code); }

using Events = std::vector<std::string>;

}  // namespace rxtest
