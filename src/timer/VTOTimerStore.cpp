#include "timer/VTOTimerStore.h"
#include "foundation/SingletonResets.h"

#include <mutex>
#include <system_error>

#include "foundation/Archive.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "model/VTOStation.h"

namespace vantuo {

namespace {

std::mutex gSharedMutex;
std::shared_ptr<VTOTimerStore> gShared;

void registerArchivedClasses() {
    // An alarm's station is archived inside the timer.
    mapping::registerArchivable<VTOTimer>();
    mapping::registerArchivable<VTOStation>();
}

VTOTimerPtr loadOrFresh(VTOTimerType type) {
    auto timer = VTOTimerStore::requestTimerClearingInvalidOfType(type);
    return timer ? timer : VTOTimer::timerOfType(type);
}

}  // namespace

std::shared_ptr<VTOTimerStore> VTOTimerStore::sharedStore() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = std::make_shared<VTOTimerStore>();
    return gShared;
}

void VTOTimerStore::resetSharedForTesting() {
    std::lock_guard lock(gSharedMutex);
    gShared.reset();
}

VTOTimerStore::VTOTimerStore()
    : alarmTimer_(loadOrFresh(VTOTimerTypeAlarm)), sleepTimer_(loadOrFresh(VTOTimerTypeSleep)) {}

ns::Observable<VTOTimerPtr>* VTOTimerStore::observableOfType(unsigned long type) {
    switch (type) {
        case VTOTimerTypeAlarm: return &alarmTimer_;
        case VTOTimerTypeSleep: return &sleepTimer_;
        default: return nullptr;
    }
}

VTOTimerPtr VTOTimerStore::timerOfType(unsigned long type) const {
    auto* self = const_cast<VTOTimerStore*>(this);
    auto* observable = self->observableOfType(type);
    return observable ? observable->get() : nullptr;
}

void VTOTimerStore::updateTimerOfType(unsigned long type, const ns::Value& object, std::string_view setting) {
    auto* observable = observableOfType(type);
    if (!observable) return;
    observable->set(observable->get()->timerWithObject(object, setting));
    // A file that cannot be written keeps its old content; the new value
    // still stands for the rest of the process.
    if (!storeTimer(*observable->get()))
        ns::Log::error("timer", "could not write the timer file of type " + std::to_string(type));
}

VTOTimerPtr VTOTimerStore::requestTimerOfType(unsigned long type) {
    const auto path = filePathForType(type);
    if (!path) return nullptr;
    registerArchivedClasses();
    const auto root = ns::Archive::readFile(*path);
    if (!root) return nullptr;
    auto timer = root->getObjectAs<VTOTimer>();
    if (!timer || timer->type() != type) return nullptr;
    return timer;
}

VTOTimerPtr VTOTimerStore::requestTimerClearingInvalidOfType(unsigned long type) { return requestTimerOfType(type); }

bool VTOTimerStore::storeTimer(const VTOTimer& timer) {
    const auto path = filePathForType(timer.type());
    if (!path) return false;
    registerArchivedClasses();
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    return ns::Archive::writeFile(*path, ns::Value(ns::ObjectPtr(std::make_shared<VTOTimer>(timer))), 0600);
}

std::optional<std::filesystem::path> VTOTimerStore::filePathForType(unsigned long type) {
    switch (type) {
        case VTOTimerTypeAlarm: return ns::Paths::documents() / "alarmTimer";
        case VTOTimerTypeSleep: return ns::Paths::documents() / "sleeptimer";
        default: return std::nullopt;
    }
}

void VTOTimerStore::clearTimerOfType(unsigned long type) {
    const auto path = filePathForType(type);
    if (!path) return;
    std::error_code ec;
    std::filesystem::remove(*path, ec);
}

namespace {
// Tests drop the shared state between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kSharedStateResetRegistered =
    ns::SingletonResets::add("VTOTimerStore", [] { VTOTimerStore::resetSharedForTesting(); });
}  // namespace

}  // namespace vantuo
