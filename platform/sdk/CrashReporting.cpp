/*
 * Keeps the process-wide CrashReporting service, created lazily as a CrashReportingRecorder. The
 * recorder updates in-memory state under one mutex, and its getters return copies that tests can
 * inspect from any thread.
 */
#include "sdk/CrashReporting.h"

namespace sdk {
namespace {
std::mutex gSharedMutex;
std::shared_ptr<CrashReporting> gShared;
}  // namespace

std::shared_ptr<CrashReporting> CrashReporting::shared() {
    std::lock_guard lock(gSharedMutex);
    // Checked and created under the lock, so concurrent first calls share one recorder; a null
    // installed by setShared is replaced here.
    if (!gShared) gShared = std::make_shared<CrashReportingRecorder>();
    return gShared;
}

void CrashReporting::setShared(std::shared_ptr<CrashReporting> service) {
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(service);
}

void CrashReportingRecorder::setDebug(bool debug) {
    std::lock_guard lock(mutex_);
    debug_ = debug;
}

void CrashReportingRecorder::start() {
    std::lock_guard lock(mutex_);
    // Counts every call, so a repeated start is visible to tests.
    ++starts_;
}

void CrashReportingRecorder::recordNonFatal(const std::string& domain, long code, const std::string& message) {
    std::lock_guard lock(mutex_);
    reports_.push_back({domain, code, message});
}

bool CrashReportingRecorder::isDebug() const {
    std::lock_guard lock(mutex_);
    return debug_;
}

int CrashReportingRecorder::startCount() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

std::vector<CrashReportingRecorder::Report> CrashReportingRecorder::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

}  // namespace sdk
