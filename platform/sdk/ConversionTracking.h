#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sdk {

// The ad-conversion reporter as the launch feeds it: automated usage
// reporting for a conversion id, and conversions reported by id, label,
// value and whether the same conversion may count again. Values the
// application does not have arrive unset.
class ConversionTracking {
public:
    struct Conversion {
        std::optional<std::string> conversionId;
        std::optional<std::string> label;
        std::optional<std::string> value;
        bool isRepeatable = false;
    };

    virtual ~ConversionTracking() = default;

    // The installed service; a ConversionTrackingRecorder unless something
    // else was installed.
    static std::shared_ptr<ConversionTracking> shared();
    // nullptr puts a fresh recorder in place.
    static void setShared(std::shared_ptr<ConversionTracking> service);

    virtual void enableAutomatedUsageReporting(const std::optional<std::string>& conversionId) = 0;
    virtual void reportConversion(const Conversion& conversion) = 0;
};

// Keeps what it was given, for tests; nothing leaves the machine and
// nothing is logged (the values are the account data of an outside
// service). Thread-safe.
class ConversionTrackingRecorder : public ConversionTracking {
public:
    void enableAutomatedUsageReporting(const std::optional<std::string>& conversionId) override;
    void reportConversion(const Conversion& conversion) override;

    // Each enabling, in order, with the id it was given.
    std::vector<std::optional<std::string>> usageReportingIds() const;
    std::vector<Conversion> conversions() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::optional<std::string>> usageIds_;
    std::vector<Conversion> conversions_;
};

}  // namespace sdk
