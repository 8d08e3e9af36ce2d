// fontconfig, Pango and GLib keep process-wide caches that they never free
// and whose owners the leak checker cannot see; our own objects are still
// checked. The library's users link this object whether or not they draw
// text (see CMakeLists.txt), since fonts are looked up without drawing too.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\n"
           "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libharfbuzz.so\n";
}
#endif
