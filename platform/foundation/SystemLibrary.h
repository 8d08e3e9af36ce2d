#pragma once

#include <mutex>
#include <string>

namespace ns {

// A system shared library opened the first time a caller needs it, rather
// than recorded in the program and loaded before main. The terminal program
// plays a stream without a sound card or an XML playlist, and every library
// the loader maps costs it start-up time (docs/building.md, "Start-up of
// the terminal program").
// Opened once per process and never closed: what it returned may live until
// the process ends.
class SystemLibrary {
public:
    // `soname` names the library as the loader finds it ("libasound.so.2").
    explicit SystemLibrary(const char* soname) : soname_(soname) {}
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    // Points `function` at the library's function of that name. False when
    // the library cannot be opened or has no such function; failure() then
    // says why. Safe from any thread.
    template <typename Function>
    bool bind(Function& function, const char* name) {
        function = reinterpret_cast<Function>(symbol(name));
        return function != nullptr;
    }
    // Why the last bind failed; empty while none has.
    std::string failure() const;

private:
    void* symbol(const char* name);

    const char* soname_;
    std::once_flag opened_;
    void* handle_ = nullptr;
    mutable std::mutex mutex_;
    std::string failure_;
};

}  // namespace ns
