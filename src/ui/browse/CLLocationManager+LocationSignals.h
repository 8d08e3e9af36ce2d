#pragma once

#include <memory>

#include "location/Location.h"
#include "location/LocationManager.h"
#include "rx/Signal.h"

namespace vantuo {

// The location manager of the location signals: one for the process, made
// on first use, when it asks the listener for access while the application
// is in use. Its delegate serves the signals.
std::shared_ptr<location::LocationManager> vto_locationSignalsSharedManager();
// Tests: the next call makes a new manager.
void vto_resetLocationSignalsForTesting();

// A cold signal: for each subscriber the manager follows the device, and
// the first fix with a known horizontal accuracy better than `accuracy`
// metres (0 <= accuracy < wanted) is sent, then completion. A failure of the
// manager ends it with that error. When the subscription ends, updates stop
// (once no other subscription waits for a fix). The manager is held weakly.
rx::Signal<location::Location> vto_currentLocationSignalWithAccuracy(
    const std::shared_ptr<location::LocationManager>& manager, double accuracy);
// The same with three kilometres.
rx::Signal<location::Location> vto_currentLocationSignal(const std::shared_ptr<location::LocationManager>& manager);

// Whether the application may use the location: no while location services
// are off, else yes exactly when access is granted (always or in use).
bool vto_locationAccessAllowed();

}  // namespace vantuo
