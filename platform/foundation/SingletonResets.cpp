#include "foundation/SingletonResets.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ns {

namespace {

struct Entry {
    std::string name;
    std::function<void()> reset;
};

// Made on first use: singletons register during static initialization, in
// an order no one controls.
std::mutex& mutex() {
    static std::mutex m;
    return m;
}

std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}

}  // namespace

bool SingletonResets::add(const char* name, std::function<void()> reset) {
    std::lock_guard<std::mutex> lock(mutex());
    for (auto& entry : entries()) {
        if (entry.name == name) {
            entry.reset = std::move(reset);
            return true;
        }
    }
    entries().push_back({name, std::move(reset)});
    return true;
}

void SingletonResets::resetAll() {
    std::vector<Entry> copy;
    {
        std::lock_guard<std::mutex> lock(mutex());
        copy = entries();
    }
    // Outside the lock: a reset may destroy objects that register nothing
    // but take their own locks.
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) it->reset();
}

}  // namespace ns
