#pragma once

// Signals of the foundation's observable things: properties, notifications,
// user defaults.

#include <memory>
#include <optional>
#include <string>

#include "foundation/NotificationCenter.h"
#include "foundation/Observable.h"
#include "foundation/UserDefaults.h"
#include "rx/Signal.h"

namespace rx {

// The property's current value, then each value it is set to. Observation
// starts at once and lasts while the signal or a subscription to it
// exists; it is safe to outlive the property, whose end completes the
// signal (a later subscriber gets the last value and completion).
template <class T>
Signal<T> fromObservable(ns::Observable<T>& property) {
    ReplaySubject<T> subject(1);
    // Lives in the property's observer list: the list going away (the
    // property's end) completes the subject.
    struct Link {
        explicit Link(ReplaySubject<T> s) : subject(std::move(s)) {}
        ~Link() { subject.sendCompleted(); }
        ReplaySubject<T> subject;
    };
    auto link = std::make_shared<Link>(subject);
    using Observation = typename ns::Observable<T>::Subscription;
    auto observation = std::make_shared<Observation>(property.observe([link](const T& v) {
        auto keep = link;  // the observer may be removed while it runs
        keep->subject.sendNext(v);
    }));
    return Signal<T>([subject, observation](Subscriber<T> s) {
        s.add(Disposable([observation] {}));
        return subject.subscribe(s);
    });
}

// Each notification of that name (and sender, unless nullptr) posted on
// the default center, delivered on the posting thread. Never completes.
inline Signal<ns::Notification> fromNotification(std::string name, const void* sender = nullptr) {
    return Signal<ns::Notification>([name, sender](Subscriber<ns::Notification> s) {
        auto token = std::make_shared<ns::NotificationCenter::Token>(
            ns::NotificationCenter::defaultCenter().addObserver(name, sender, nullptr, [s](const ns::Notification& n) {
                auto keep = s;  // the observer may be removed while it runs
                keep.sendNext(n);
            }));
        return Disposable([token] { token->remove(); });
    });
}

// The standard user defaults' value for the key (null when absent) at once,
// then after each change of it, on the thread that changed it. Never
// completes.
inline Signal<ns::Value> fromUserDefault(std::string key) {
    return Signal<ns::Value>([key](Subscriber<ns::Value> s) {
        // Instances replaced by a simulated restart stay alive, so the
        // pointer stays valid for the removal.
        ns::UserDefaults* defaults = &ns::UserDefaults::standard();
        const auto id = defaults->addObserver(key, [s](const ns::Value& v) {
            auto keep = s;  // the observer may be removed while it runs
            keep.sendNext(v);
        });
        const std::optional<ns::Value> current = defaults->objectForKey(key);
        s.sendNext(current ? *current : ns::Value());
        return Disposable([defaults, id] { defaults->removeObserver(id); });
    });
}

}  // namespace rx
