#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

private:
    std::string kind_;
};

}  // namespace vantuo::demo
