#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "ui/core/UIResponder.h"

namespace ui {

class UIView;

// Appearance proxies: property values recorded for a class (optionally only
// inside given containers) and applied to each instance when it first enters
// a window, unless the instance set that property itself. More containers
// mean more specific; the most specific value applies last.
class UIAppearanceStore {
public:
    using Matcher = std::function<bool(const UIResponder&)>;
    struct Entry {
        std::vector<Matcher> containers;  // innermost first
        std::string containerKey;         // identifies the container list
        std::string property;
        std::function<void(void*)> apply;
    };

    static void add(std::type_index cls, Entry entry);
    // Applies to `object` (of class `cls`) the entries whose containers are
    // found walking up the responders from `location` (itself included; a
    // view passes its superview, a bar item its bar).
    static void apply(std::type_index cls, void* object, const UIResponder* location,
                      const std::set<std::string>& explicitlySet);
    static void resetForTesting();
};

template <class T>
class UIAppearanceProxy {
public:
    UIAppearanceProxy(std::vector<UIAppearanceStore::Matcher> containers, std::string key)
        : containers_(std::move(containers)), key_(std::move(key)) {}

    // Records a property value: `fn` sets it on an instance.
    void record(std::string property, std::function<void(T&)> fn) const {
        UIAppearanceStore::add(std::type_index(typeid(T)),
                               {containers_, key_, std::move(property),
                                [fn = std::move(fn)](void* o) { fn(*static_cast<T*>(o)); }});
    }

private:
    std::vector<UIAppearanceStore::Matcher> containers_;
    std::string key_;
};

template <class C>
UIAppearanceStore::Matcher appearanceContainer() {
    return [](const UIResponder& r) { return dynamic_cast<const C*>(&r) != nullptr; };
}

// Marks properties an instance set itself, so appearance leaves them alone.
class UIAppearanceTracking {
public:
    const std::set<std::string>& explicitlySetProperties() const { return explicit_; }

protected:
    void markExplicit(const char* property) {
        if (!applying_) explicit_.insert(property);
    }
    template <class T>
    void applyAppearance(T& self, const UIResponder* location) {
        if (applied_) return;
        applied_ = true;
        applying_ = true;
        UIAppearanceStore::apply(std::type_index(typeid(T)), &self, location, explicit_);
        applying_ = false;
    }

private:
    std::set<std::string> explicit_;
    bool applied_ = false;
    bool applying_ = false;
};

}  // namespace ui

// Declares `Class::appearance()` and `Class::appearanceWhenContainedIn<C...>()`
// returning the class's proxy type (a UIAppearanceProxy<Class> subclass with
// the class's setters).
#define UI_APPEARANCE_ACCESSORS(Proxy)                                                              \
    static Proxy appearance() { return Proxy({}, ""); }                                             \
    template <class... Containers>                                                                  \
    static Proxy appearanceWhenContainedIn() {                                                      \
        return Proxy({::ui::appearanceContainer<Containers>()...},                                  \
                     (std::string(typeid(Containers).name()) + ... + std::string()));               \
    }
