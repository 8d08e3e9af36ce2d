/*
 * Holds the process-wide ConversionTracking service behind a mutex and creates a
 * ConversionTrackingRecorder the first time shared() finds none. The recorder appends each call to
 * in-memory lists under its own mutex and hands out copies.
 */
#include "sdk/ConversionTracking.h"

namespace sdk {

namespace {
std::mutex gSharedConversionTrackingMutex;
std::shared_ptr<ConversionTracking> gSharedConversionTracking;
}  // namespace

std::shared_ptr<ConversionTracking> ConversionTracking::shared() {
    std::lock_guard lock(gSharedConversionTrackingMutex);
    // Created lazily, so after setShared(nullptr) the next shared() builds a fresh recorder.
    if (!gSharedConversionTracking) gSharedConversionTracking = std::make_shared<ConversionTrackingRecorder>();
    return gSharedConversionTracking;
}

void ConversionTracking::setShared(std::shared_ptr<ConversionTracking> service) {
    std::lock_guard lock(gSharedConversionTrackingMutex);
    gSharedConversionTracking = std::move(service);
}

void ConversionTrackingRecorder::enableAutomatedUsageReporting(const std::optional<std::string>& conversionId) {
    std::lock_guard lock(mutex_);
    usageIds_.push_back(conversionId);
}

void ConversionTrackingRecorder::reportConversion(const Conversion& conversion) {
    std::lock_guard lock(mutex_);
    conversions_.push_back(conversion);
}

// Copied under the lock, so the caller can read the result while other threads keep recording.
std::vector<std::optional<std::string>> ConversionTrackingRecorder::usageReportingIds() const {
    std::lock_guard lock(mutex_);
    return usageIds_;
}

std::vector<ConversionTracking::Conversion> ConversionTrackingRecorder::conversions() const {
    std::lock_guard lock(mutex_);
    return conversions_;
}

}  // namespace sdk
