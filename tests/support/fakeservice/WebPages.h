#pragma once

#include <optional>
#include <string>

#include "support/fakeservice/FakeWebService.h"

namespace vantuo::test {

// The short HTML pages of the editions' web hosts: the privacy policy
// ("/privacy_iphone_<locale>"), the terms ("/tc_iphone_<locale>"), the legal
// notice ("/legal_iphone_<locale>") in de_DE and en_US, and the help centre
// ("/help/<language>") in "de" and "en-us". Nothing for any other path.
std::optional<FakeResponse> webPage(const std::string& path);

}  // namespace vantuo::test
