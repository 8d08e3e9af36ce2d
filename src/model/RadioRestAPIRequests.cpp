/*
 * Keeps, for each station subdomain, the time of its last logo check in a map guarded by
 * logoMutex_, because import threads and the main thread both reach it.
 */
#include "model/RadioRestAPIRequests.h"

#include <cmath>

namespace vantuo {

std::optional<ns::Date> RadioRestAPIRequests::lastLogoCheckDateForStationSubdomain(const std::string& subdomain) const {
    std::lock_guard<std::mutex> lock(logoMutex_);
    auto it = logoCheckDates_.find(subdomain);
    if (it == logoCheckDates_.end()) return std::nullopt;
    return it->second;
}

bool RadioRestAPIRequests::lastLogoCheckForStationSubdomain(const std::string& subdomain,
                                                             ns::TimeInterval seconds) const {
    auto last = lastLogoCheckDateForStationSubdomain(subdomain);
    // fabs makes a check dated in the future count as recent too, for example after the clock was
    // set back.
    return last && std::fabs(last->timeIntervalSinceNow()) < seconds;
}

void RadioRestAPIRequests::setLastLogoCheckDateForStationSubdomain(const std::string& subdomain) {
    if (subdomain.empty()) return;
    std::lock_guard<std::mutex> lock(logoMutex_);
    logoCheckDates_.insert_or_assign(subdomain, ns::Date::now());
}

}  // namespace vantuo
