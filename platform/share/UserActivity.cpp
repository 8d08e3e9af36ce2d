/*
 * Tracks the current activity through a weak pointer and appends a Record snapshot each time a
 * valid activity becomes current or is saved. One global mutex guards both the pointer and the
 * record list. becomeCurrent ends in save, so each becomeCurrent asks the delegate to refresh the
 * activity and then adds exactly one record. After invalidate, neither call has any effect.
 */
#include "share/UserActivity.h"
#include "foundation/SingletonResets.h"

namespace share {
namespace {

std::mutex gUserActivityMutex;
// Weak, so the global never keeps an activity alive: current() returns null once the last owner
// drops it.
std::weak_ptr<UserActivity> gCurrent;
std::vector<UserActivity::Record> gRecords;

}  // namespace

std::shared_ptr<UserActivity> UserActivity::create(std::string activityType) {
    return std::make_shared<UserActivity>(std::move(activityType));
}

std::shared_ptr<UserActivity> UserActivity::current() {
    std::lock_guard lock(gUserActivityMutex);
    return gCurrent.lock();
}

std::vector<UserActivity::Record> UserActivity::recorded() {
    std::lock_guard lock(gUserActivityMutex);
    return gRecords;
}

void UserActivity::resetForTesting() {
    std::lock_guard lock(gUserActivityMutex);
    gCurrent.reset();
    gRecords.clear();
}

void UserActivity::addUserInfoEntries(const ns::Dictionary& entries) {
    for (const auto& [k, v] : entries) userInfo_[k] = v;
}

void UserActivity::record() {
    Record r{type_, title_, userInfo_, std::nullopt, ns::Date::now()};
    if (webpageURL_) r.webpageURL = webpageURL_->absoluteString();
    // The record is built before the lock is taken, and save calls the delegate without holding
    // it, so a delegate may call current() or recorded() without deadlocking on the non-recursive
    // mutex.
    std::lock_guard lock(gUserActivityMutex);
    gRecords.push_back(std::move(r));
}

void UserActivity::becomeCurrent() {
    if (!valid_) return;
    {
        std::lock_guard lock(gUserActivityMutex);
        // weak_from_this is empty when the activity is not owned by a shared_ptr (for example,
        // constructed directly), and current() then returns null.
        gCurrent = weak_from_this();
    }
    save();
}

void UserActivity::resignCurrent() {
    std::lock_guard lock(gUserActivityMutex);
    // Clears only when this activity is the current one, so resigning a stale activity leaves
    // another's current status intact.
    if (gCurrent.lock().get() == this) gCurrent.reset();
}

void UserActivity::invalidate() {
    resignCurrent();
    valid_ = false;
}

void UserActivity::save() {
    if (!valid_) return;
    if (auto d = delegate_.lock()) d->userActivityWillSave(*this);
    needsSave_ = false;
    record();
}

}  // namespace share

namespace {
// Tests drop the shared state between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kSharedStateResetRegistered =
    ns::SingletonResets::add("share::UserActivity", [] { share::UserActivity::resetForTesting(); });
}  // namespace
