#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "demo-service/DemoStation.h"
#include "support/fakeservice/FakeWebService.h"

namespace vantuo::demo {

// Replies a hostile web service could give in place of the demo's, for the
// robustness check (scripts/hostile-replies): each kind alters one sort of
// reply and leaves the rest to the demo.
//
//   svg-use        every logo: an SVG of ten levels of four nested <use>
//   svg-blur       every logo: an SVG of 400 blurred circles
//   endless-logo   every logo: a body that never ends (about 4 MB/s)
//   endless-json   every service reply: a JSON body that never ends
//   huge-list      every station list: 100,000 stations (about 110 MB)
//   many-streams   every station: 100,000 stream addresses
//   not-json       every service reply: a page with control characters
//   unclosed-json  every service reply and the remote configuration: JSON
//                  that ends inside a string of a million characters
//   hostile-names  every name in a reply, and every channel's stream name:
//                  7,999 characters that open with direction controls
//                  (U+202E, a stray U+2069, U+2066, U+202B, U+2067); every
//                  channel's titles 4,000 such characters
//   small-stations every station list: 20,000 stations of a few bytes each
//                  (within the body and JSON value limits)
//   long-text      every station: a description of 3 MB of plain text
//   refusing-login every account reply: the service's failure, status 200
//   huge-page      the legal pages: 6.4 MB of HTML
class HostileReplies {
public:
    using CatalogueAnswer = test::FakeWebService::CatalogueAnswer;

    static const std::vector<std::string>& kinds();
    // nullopt for an unknown kind.
    static std::optional<HostileReplies> named(const std::string& kind);

    // The altered reply, or nothing for a request this kind leaves alone.
    std::optional<test::FakeResponse> answer(const test::RecordedRequest& request,
                                             const CatalogueAnswer& catalogue) const;
    // A channel of the demo station as this kind alters it (before the
    // station starts).
    void alter(DemoChannel& channel) const;

    // The beginning of every hostile name and title, after its direction
    // controls: a reader of the output finds the names by it.
    static constexpr const char* kNameMark = "HostileFM";

private:
    std::string kind_;
};

}  // namespace vantuo::demo
