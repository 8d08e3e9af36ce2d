#pragma once

// Log lines caught for a test to read, so that a test can show that
// something (a secret) never reaches the log.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Log.h"
#include "net/NetworkLogger.h"

namespace vantuo::test {

// Every line logged while the capture lives, from any thread, as
// "category: message". The sink before it comes back at `stop` or at the
// end; a line logged late by another thread still finds the state alive.
class LogCapture {
public:
    LogCapture() : state_(std::make_shared<State>()) {
        previous_ = ns::Log::setSink([state = state_](ns::Log::Level, std::string_view category,
                                                      std::string_view message) {
            std::lock_guard lock(state->mutex);
            state->lines.push_back(std::string(category) + ": " + std::string(message));
        });
    }
    ~LogCapture() { stop(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void stop() {
        if (stopped_) return;
        stopped_ = true;
        ns::Log::setSink(previous_);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(state_->mutex);
        return state_->lines;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> state_;
    ns::Log::Sink previous_;
    bool stopped_ = false;
};

// The request log at its most talkative (every request with its headers
// and bodies) while the capture lives, caught line by line.
class RequestLogCapture : public LogCapture {
public:
    RequestLogCapture() : previousLevel_(net::NetworkLogger::shared().level()) {
        auto& logger = net::NetworkLogger::shared();
        logger.setLevel(net::NetworkLogger::Level::Debug);
        logger.startLogging();
    }
    ~RequestLogCapture() { stop(); }

    void stop() {
        if (!logging_) return;
        logging_ = false;
        auto& logger = net::NetworkLogger::shared();
        logger.stopLogging();
        logger.setLevel(previousLevel_);
        LogCapture::stop();
    }

private:
    net::NetworkLogger::Level previousLevel_;
    bool logging_ = true;
};

}  // namespace vantuo::test
