/*
 * Keeps one process-wide general pasteboard behind a mutex, created on first use as an in-memory
 * pasteboard and replaceable through setGeneral. The text and URL readers each take one snapshot
 * from items() and scan it in order. A subclass therefore only has to store items, return them and
 * count changes.
 */
#include "share/Pasteboard.h"

namespace share {
namespace {

std::mutex gPasteboardMutex;
std::shared_ptr<Pasteboard> gGeneral;

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() {
    std::lock_guard lock(gPasteboardMutex);
    // After setGeneral(nullptr) empties gGeneral, the next call lands here and makes a fresh,
    // empty memory pasteboard.
    if (!gGeneral) gGeneral = std::make_shared<MemoryPasteboard>();
    return gGeneral;
}

void Pasteboard::setGeneral(std::shared_ptr<Pasteboard> pasteboard) {
    std::lock_guard lock(gPasteboardMutex);
    gGeneral = std::move(pasteboard);
}

std::optional<std::string> Pasteboard::string() const {
    for (const auto& i : items())
        if (auto* s = std::get_if<std::string>(&i)) return *s;
    return std::nullopt;
}

std::vector<std::string> Pasteboard::strings() const {
    std::vector<std::string> out;
    for (const auto& i : items())
        if (auto* s = std::get_if<std::string>(&i)) out.push_back(*s);
    return out;
}

std::optional<ns::URL> Pasteboard::url() const {
    for (const auto& i : items())
        if (auto* u = std::get_if<ns::URL>(&i)) return *u;
    return std::nullopt;
}

void MemoryPasteboard::setItems(std::vector<Item> items) {
    std::lock_guard lock(mutex_);
    items_ = std::move(items);
    // The count rises on every call, even when the same items are set again or the list is empty.
    ++changes_;
}

std::vector<Item> MemoryPasteboard::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

long MemoryPasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

}  // namespace share
