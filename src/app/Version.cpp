// Keeps the application library non-empty while the first subsystems land.
namespace vantuo {
const char* version() { return VANTUO_VERSION; }
}  // namespace vantuo
