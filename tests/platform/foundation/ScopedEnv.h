#pragma once

#include <stdlib.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace vantuo::test {

// Sets environment variables for one test and restores them afterwards, then
// runs `afterRestore` so singletons that read the environment (paths, bundle,
// locale) read it afresh.
class ScopedEnv {
public:
    explicit ScopedEnv(std::function<void()> afterRestore) : afterRestore_(std::move(afterRestore)) {}
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = ::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        afterRestore_();
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
    std::function<void()> afterRestore_;
};

}  // namespace vantuo::test
