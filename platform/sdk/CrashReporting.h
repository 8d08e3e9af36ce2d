#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sdk {

// The crash-reporting service as the application starts it at launch (its
// kit in debug mode, with the crash reporter). Nothing is collected or sent
// here: the recorder keeps how it was started and any non-fatal reports,
// for tests and the console front end.
class CrashReporting {
public:
    virtual ~CrashReporting() = default;

    static std::shared_ptr<CrashReporting> shared();
    // nullptr puts a fresh recorder in place.
    static void setShared(std::shared_ptr<CrashReporting> service);

    virtual void setDebug(bool debug) = 0;
    virtual void start() = 0;
    // A problem worth knowing that did not end the process.
    virtual void recordNonFatal(const std::string& domain, long code, const std::string& message) = 0;
};

class CrashReportingRecorder : public CrashReporting {
public:
    struct Report {
        std::string domain;
        long code = 0;
        std::string message;
    };

    void setDebug(bool debug) override;
    void start() override;
    void recordNonFatal(const std::string& domain, long code, const std::string& message) override;

    bool isDebug() const;
    int startCount() const;
    std::vector<Report> reports() const;

private:
    mutable std::mutex mutex_;
    bool debug_ = false;
    int starts_ = 0;
    std::vector<Report> reports_;
};

}  // namespace sdk
