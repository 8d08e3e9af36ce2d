#pragma once

#include <functional>

namespace ns {

// Every process-wide singleton registers here how a test drops it, so that
// the test fixture resets them all without knowing them. A singleton's
// source registers at static initialization, so a program resets exactly
// the singletons it links:
//
//   namespace { const bool kReset = ns::SingletonResets::add("EntityManager",
//       &EntityManager::resetSharedInstanceForTesting); }
class SingletonResets {
public:
    // Registers a reset under a name; a name registered again is replaced.
    // Returns true (to initialize a static with).
    static bool add(const char* name, std::function<void()> reset);
    // Runs every reset, the last registered first. Main thread, between
    // tests.
    static void resetAll();
};

}  // namespace ns
