#pragma once

namespace vantuo {

// Where the web-service client finds the listener's last location: the
// location source (a screen folder's, installed by the application) keeps
// the last fix in the user defaults under these keys and posts the
// notification after each fix. The client reads the defaults and observes
// the notification, so it never names the source itself.

// Posted (through the default notification queue, when the main run loop is
// idle, one per burst of fixes) after each location fix; sender the
// location source, user info "location" = the fix (a location::Location).
inline constexpr const char* kLocationUpdateNotification = "LocationUpdate";
inline constexpr const char* kLocationUpdateLocationKey = "location";
// User defaults with the last fix, as numbers (degrees).
inline constexpr const char* kLatitudeDefaultsKey = "latitude";
inline constexpr const char* kLongitudeDefaultsKey = "longitude";
// User default: the city of the last fix, when one was found.
inline constexpr const char* kLocalCityDefaultsKey = "LocalCity";
// Posted like "LocationUpdate" after a place was found for a fix; user info
// "placemark" = that place (a location::Placemark).
inline constexpr const char* kReverseLocationUpdateNotification = "ReverseLocationUpdate";
inline constexpr const char* kReverseLocationUpdatePlacemarkKey = "placemark";

}  // namespace vantuo
