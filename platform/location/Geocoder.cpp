/*
 * Answers reverse-geocoding requests from a process-wide list of test places, falling back to the
 * city configured for the current position, and delivers each answer on the main run loop.
 * pending_ counts answers that have been posted but not yet run. generation_ lets cancelGeocode
 * turn every answer already posted into a cancellation.
 */
#include "location/Geocoder.h"

#include <mutex>

#include "foundation/RunLoop.h"
#include "location/LocationManager.h"

namespace location {
namespace {

struct Place {
    Coordinate centre;
    double radius;
    std::string city, country;
};

// Guards gPlaces, which addPlace and resetPlacesForTesting can change from another thread while a
// request scans it.
std::mutex gPlacesMutex;
std::vector<Place> gPlaces;

}  // namespace

Placemark::Placemark(Location location, std::string name, std::string locality, std::string country,
                     std::string isoCountryCode)
    : location_(std::move(location)),
      name_(std::move(name)),
      locality_(std::move(locality)),
      country_(std::move(country)),
      isoCountryCode_(std::move(isoCountryCode)) {
    // Only non-empty fields get a key, so a configured-city placemark, made without a country, has
    // just Name and City.
    if (!name_.empty()) address_["Name"] = name_;
    if (!locality_.empty()) address_["City"] = locality_;
    if (!country_.empty()) address_["Country"] = country_;
    if (!isoCountryCode_.empty()) address_["CountryCode"] = isoCountryCode_;
}

std::shared_ptr<Geocoder> Geocoder::create() { return std::make_shared<Geocoder>(); }

void Geocoder::addPlace(Coordinate centre, double radius, std::string city, std::string country) {
    std::lock_guard lock(gPlacesMutex);
    gPlaces.push_back({centre, radius, std::move(city), std::move(country)});
}

void Geocoder::resetPlacesForTesting() {
    std::lock_guard lock(gPlacesMutex);
    gPlaces.clear();
}

void Geocoder::reverseGeocodeLocation(const Location& location, Completion completion) {
    std::vector<std::shared_ptr<const Placemark>> found;
    if (location.coordinate().isValid()) {
        {
            std::lock_guard lock(gPlacesMutex);
            // Every test place whose circle contains the location yields one placemark, with its
            // city as both name and locality; overlapping places give several placemarks.
            for (const auto& p : gPlaces)
                if (distanceMetres(p.centre, location.coordinate()) <= p.radius)
                    found.push_back(std::make_shared<Placemark>(location, p.city, p.city, p.country));
        }
        auto& services = LocationServices::shared();
        // The configured city is tried only when no test place matched, and only within
        // kConfiguredRadius (25 km) of the current fix.
        if (found.empty()) {
            auto here = services.currentLocation();
            std::string city = services.configuredCity();
            if (here && !city.empty() &&
                distanceMetres(here->coordinate(), location.coordinate()) <= kConfiguredRadius)
                found.push_back(std::make_shared<Placemark>(location, city, city));
        }
    }
    std::optional<ns::Error> error;
    if (found.empty()) error = locationError(kErrorGeocodeFoundNoResult);
    ++pending_;
    std::weak_ptr<Geocoder> weak = weak_from_this();
    // The generation is captured now. A cancelGeocode before the reply runs makes the two differ,
    // and the reply becomes kErrorGeocodeCanceled with no placemarks.
    unsigned generation = generation_;
    ns::RunLoop::main().post([weak, generation, found, error, completion] {
        auto self = weak.lock();
        if (!self) return;
        // pending_ is decremented even when the completion is empty; a geocoder destroyed before
        // the reply runs gets no callback at all.
        --self->pending_;
        if (!completion) return;
        if (generation != self->generation_)
            completion({}, ns::Error(kErrorDomain, kErrorGeocodeCanceled, "The request was cancelled"));
        else
            completion(found, error);
    });
}

void Geocoder::cancelGeocode() { ++generation_; }

}  // namespace location
