#include "timer/VTOTimerStore.h"
#include "foundation/SingletonResets.h"

#include <mutex>
#include <utility>
#include <system_error>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "model/VTOStation.h"
#include "timer/VTOTimerAlert.h"

namespace vantuo {

namespace {

std::mutex gSharedMutex;
std::shared_ptr<VTOTimerStore> gShared;
std::mutex gStoreAlertMutex;
VTOTimerStore::AlertHandler gStoreAlertHandler;

void registerArchivedClasses() {
    // An alarm's station is archived inside the timer.
    mapping::registerArchivable<VTOTimer>();
    mapping::registerArchivable<VTOStation>();
}

std::filesystem::path previousTimerFile(const std::filesystem::path& file) {
    return ns::besideFile(file, ".previous");
}

// The timer of the type a file holds; null for anything else.
VTOTimerPtr timerInFile(const std::filesystem::path& file, unsigned long type) {
    const auto root = ns::Archive::readFile(file);
    if (!root) return nullptr;
    auto timer = root->getObjectAs<VTOTimer>();
    return timer && timer->type() == type ? timer : nullptr;
}

// The alarm's damage notice holds one of these.
constexpr const char* kRestoredNotice = "restored";
constexpr const char* kLostNotice = "lost";

VTOTimerPtr loadOrFresh(VTOTimerType type, VTOTimerFileDamage& damage) {
    auto timer = VTOTimerStore::requestTimerOfType(type, &damage);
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
    : alarmTimer_(loadOrFresh(VTOTimerTypeAlarm, damageAtLoad_[0])),
      sleepTimer_(loadOrFresh(VTOTimerTypeSleep, damageAtLoad_[1])) {
    const bool metNow[2] = {damageAtLoad_[0] != VTOTimerFileDamage::None,
                            damageAtLoad_[1] != VTOTimerFileDamage::None};
    // What the listener is to hear of the alarm goes to disk before the
    // damaged file is replaced: a run that ends before it could tell leaves
    // the telling to the next, which reads a good file.
    if (const auto notice = damageNoticeFile(VTOTimerTypeAlarm)) {
        if (damageAtLoad_[0] != VTOTimerFileDamage::None) {
            if (!ns::leaveNotice(*notice, damageAtLoad_[0] == VTOTimerFileDamage::Lost ? kLostNotice : kRestoredNotice))
                ns::Log::error("timer", "cannot leave the notice of the alarm's damaged file");
        } else if (const auto left = ns::noticeLeft(*notice)) {
            damageAtLoad_[0] = *left == kLostNotice ? VTOTimerFileDamage::Lost : VTOTimerFileDamage::RestoredFromCopy;
        }
    }
    // The timer as it now stands replaces what could not be read (the copy
    // stays as it is), so the damage is met once; a folder in the alarm's
    // place, which no write replaces, is moved aside first (the alarm's
    // loss is told once; the sleep timer's folder is told by the save it
    // fails when the listener sets one).
    for (const auto* observable : {&alarmTimer_, &sleepTimer_}) {
        const auto& timer = observable->get();
        if (!metNow[timer->type() == VTOTimerTypeAlarm ? 0 : 1]) continue;
        if (timer->type() == VTOTimerTypeAlarm) ns::moveFolderOutOfFilesPlace(*filePathForType(timer->type()), "timer");
        if (!storeTimer(*timer))
            ns::Log::error("timer", "could not write the timer file of type " + std::to_string(timer->type()));
    }
}

std::optional<std::filesystem::path> VTOTimerStore::damageNoticeFile(unsigned long type) {
    // The sleep timer's copy only ever ends a play: nothing to tell.
    if (type != VTOTimerTypeAlarm) return std::nullopt;
    const auto file = filePathForType(type);
    return ns::besideFile(*file, ".damaged");
}

void VTOTimerStore::damageTold(unsigned long type) {
    const auto notice = damageNoticeFile(type);
    if (!notice) return;
    ns::removeNotice(*notice);
    damageAtLoad_[0] = VTOTimerFileDamage::None;
}

VTOTimerFileDamage VTOTimerStore::fileDamageAtLoad(unsigned long type) const {
    if (type != VTOTimerTypeAlarm && type != VTOTimerTypeSleep) return VTOTimerFileDamage::None;
    return damageAtLoad_[type == VTOTimerTypeAlarm ? 0 : 1];
}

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

bool VTOTimerStore::updateTimerOfType(unsigned long type, const ns::Value& object, std::string_view setting) {
    return updateTimerOfType(type, ns::Dictionary{{std::string(setting), object}});
}

bool VTOTimerStore::updateTimerOfType(unsigned long type, const ns::Dictionary& settings) {
    auto* observable = observableOfType(type);
    if (!observable) return false;
    observable->set(observable->get()->timerWithObjects(settings));
    bool& unsaved = unsaved_[type == VTOTimerTypeAlarm ? 0 : 1];
    if (storeTimer(*observable->get())) {
        unsaved = false;
        return true;
    }
    ns::Log::error("timer", "could not write the timer file of type " + std::to_string(type));
    // One alert for a run of failed writes (a listener trying again).
    if (!std::exchange(unsaved, true)) notSavedAlert(type);
    return false;
}

void VTOTimerStore::setAlertHandler(AlertHandler handler) {
    std::lock_guard lock(gStoreAlertMutex);
    gStoreAlertHandler = std::move(handler);
}

void VTOTimerStore::notSavedAlert(unsigned long type) {
    AlertHandler handler;
    {
        std::lock_guard lock(gStoreAlertMutex);
        handler = gStoreAlertHandler;
    }
    VTOTimerAlert::show(
        ns::localized(type == VTOTimerTypeAlarm ? "vto_msg_error_alarmNotSaved" : "vto_msg_error_sleepTimerNotSaved"),
        handler);
}

VTOTimerPtr VTOTimerStore::requestTimerOfType(unsigned long type, VTOTimerFileDamage* damage) {
    if (damage) *damage = VTOTimerFileDamage::None;
    const auto path = filePathForType(type);
    if (!path) return nullptr;
    registerArchivedClasses();
    if (auto timer = timerInFile(*path, type)) return timer;
    // A file cut short or garbled (a disk that filled up), or gone, beside
    // the copy of its last write: the timer as it was before that write.
    std::error_code ec;
    const auto previous = previousTimerFile(*path);
    const bool fileThere = std::filesystem::symlink_status(*path, ec).type() != std::filesystem::file_type::not_found;
    const bool copyThere =
        std::filesystem::symlink_status(previous, ec).type() != std::filesystem::file_type::not_found;
    if (!fileThere && !copyThere) return nullptr;  // never set, or cleared
    auto timer = copyThere ? timerInFile(previous, type) : nullptr;
    const std::string what = std::string(type == VTOTimerTypeAlarm ? "the alarm's file" : "the sleep timer's file") +
                             (fileThere ? " is damaged" : " is missing");
    ns::Log::error("timer", what + (timer        ? "; keeping the timer as it was before its last change"
                                    : copyThere ? ", and its previous copy is damaged too; the timer is off"
                                                : ", and it has no previous copy; the timer is off"));
    if (damage) *damage = timer ? VTOTimerFileDamage::RestoredFromCopy : VTOTimerFileDamage::Lost;
    return timer;
}

VTOTimerPtr VTOTimerStore::requestTimerClearingInvalidOfType(unsigned long type) { return requestTimerOfType(type); }

bool VTOTimerStore::storeTimer(const VTOTimer& timer) {
    const auto path = filePathForType(timer.type());
    if (!path) return false;
    registerArchivedClasses();
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    // The file being replaced becomes the fallback copy only when it holds
    // a timer: a damaged one would push the last good copy out.
    const bool replacesGood = timerInFile(*path, timer.type()) != nullptr;
    return ns::Archive::writeFile(*path, ns::Value(ns::ObjectPtr(std::make_shared<VTOTimer>(timer))), 0600,
                                  replacesGood ? previousTimerFile(*path) : std::filesystem::path());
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
    // A cleared timer does not come back from its fallback copy.
    std::filesystem::remove(previousTimerFile(*path), ec);
}

namespace {
// Tests drop the shared state between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kSharedStateResetRegistered =
    ns::SingletonResets::add("VTOTimerStore", [] { VTOTimerStore::resetSharedForTesting(); });
}  // namespace

}  // namespace vantuo
