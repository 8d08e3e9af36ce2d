// fontconfig, Pango and GLib keep process-wide caches that they never free
// and whose owners the leak checker cannot see; our own objects are still
// checked. A library of its own (see CMakeLists.txt), so that every program
// that may touch fonts links it, whether or not it lays out text.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\n"
           "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libharfbuzz.so\n";
}
#endif
