/*
 * Keeps appearance entries per class in one process-wide map. add replaces an entry with the same
 * property and container key, and apply picks the entries that an object's responder chain
 * satisfies, leaves out properties the instance set itself, and runs the rest least specific
 * first.
 */
#include "ui/core/UIAppearance.h"
#include "foundation/SingletonResets.h"

#include <algorithm>
#include <map>

namespace ui {

namespace {

std::map<std::type_index, std::vector<UIAppearanceStore::Entry>>& store() {
    static std::map<std::type_index, std::vector<UIAppearanceStore::Entry>> s;
    return s;
}

// Containers are matched in order while walking up the chain. With [A, B], A must be found at or
// above location and B somewhere above that; responders that match nothing are passed over.
bool contained(const std::vector<UIAppearanceStore::Matcher>& containers, const UIResponder* location) {
    std::size_t next = 0;
    for (const UIResponder* r = location; r && next < containers.size();
         r = r->nextResponder())
        if (containers[next](*r)) ++next;
    return next == containers.size();
}

}  // namespace

void UIAppearanceStore::add(std::type_index cls, Entry entry) {
    auto& list = store()[cls];
    std::erase_if(list, [&](const Entry& e) { return e.property == entry.property && e.containerKey == entry.containerKey; });
    list.push_back(std::move(entry));
}

void UIAppearanceStore::apply(std::type_index cls, void* object, const UIResponder* location,
                              const std::set<std::string>& explicitlySet) {
    auto it = store().find(cls);
    if (it == store().end()) return;
    std::vector<const Entry*> matching;
    for (const auto& e : it->second)
        if (!explicitlySet.count(e.property) && contained(e.containers, location)) matching.push_back(&e);
    // The sort is stable, so entries with fewer containers run first and more specific values
    // overwrite them; entries with equal counts keep the order they were added in.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Entry* a, const Entry* b) { return a->containers.size() < b->containers.size(); });
    for (const Entry* e : matching) e->apply(object);
}

void UIAppearanceStore::resetForTesting() { store().clear(); }

}  // namespace ui

namespace {
// Tests drop the shared state between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kSharedStateResetRegistered =
    ns::SingletonResets::add("ui::UIAppearanceStore", [] { ui::UIAppearanceStore::resetForTesting(); });
}  // namespace
