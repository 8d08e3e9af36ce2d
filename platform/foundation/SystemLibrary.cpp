/*
 * Opens the library once, on the first lookup, resolves names with dlsym and keeps the reason for
 * the last failure under a mutex.
 */
#include "foundation/SystemLibrary.h"

#include <dlfcn.h>

namespace ns {

void* SystemLibrary::symbol(const char* name) {
    // Only the first call tries dlopen. After a failed open every later call returns null, and
    // failure() keeps the loader's reason.
    std::call_once(opened_, [this] {
        handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (handle_) return;
        const char* why = ::dlerror();
        std::lock_guard lock(mutex_);
        failure_ = std::string("cannot load ") + soname_ + ": " + (why ? why : "unknown error");
    });
    if (!handle_) return nullptr;
    void* address = ::dlsym(handle_, name);
    if (!address) {
        std::lock_guard lock(mutex_);
        failure_ = std::string(soname_) + " has no " + name;
    }
    return address;
}

std::string SystemLibrary::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace ns
