// fontconfig, Pango and GLib keep process-wide caches that they never free
// and whose owners the leak checker cannot see; so does libdbus, which the
// window's SDL loads at start-up and leaves set up at quit (its shutdown
// would pull D-Bus from under any other library of the process that uses
// it). Our own objects are still checked. A library of its own (see CMakeLists.txt), so that every program
// that may touch fonts links it, whether or not it lays out text.
// g++ says AddressSanitizer is on with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VANTUO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTUO_LEAK_CHECKED 1
#endif
#endif
#if defined(VANTUO_LEAK_CHECKED)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\n"
           "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libharfbuzz.so\nleak:libdbus-1.so\n";
}
#endif
