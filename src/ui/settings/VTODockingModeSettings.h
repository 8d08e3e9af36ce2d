#pragma once

namespace vantuo {

// The user defaults of docking mode: the settings screen writes them (and
// their defaults when absent), the tab interface's docking timer reads them.
inline constexpr const char* kVTODockingModeDelayKey = "VTODockingModeDelay";
inline constexpr const char* kVTODockingModeSwitchKey = "VTODockingModeSwitch";
inline constexpr const char* kVTOHeadSetSwitchKey = "VTOHeadSetSwitch";
inline constexpr const char* kVTOLineInSwitchKey = "VTOLineInSwitch";
inline constexpr const char* kVTOCarAudioSwitchKey = "VTOCarAudioSwitch";

}  // namespace vantuo
