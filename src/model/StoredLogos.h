#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

namespace vantuo::model {

// A station's logos as the store keeps them. The station names each by its
// address and by the digest of its bytes (the SHA-256, in hex, computed
// once when they arrive); the bytes are kept apart under the digest
// (model/StoredPictures.h), once for every station that shows them. The
// screens read only the digest: the kept copies of a picture are named by
// it, so that a start whose copies serve reads, hashes and holds none of
// the bytes. Stores of older versions kept
// the bytes in the station's row ("...Data"); they are moved out once
// (EntityManager::tidyStoredLogos).
struct LogoAttributes {
    const char* address;
    const char* digest;
    const char* bytesInRow;
};
inline constexpr LogoAttributes kLogoAttributes[] = {
    {"logo100x100", "logo100x100Digest", "logo100x100Data"},
    {"logo175x175", "logo175x175Digest", "logo175x175Data"},
};

// The attributes of the logo whose address attribute is `address`; null
// for any other name.
inline const LogoAttributes* logoAttributesNamed(std::string_view address) {
    for (const auto& logo : kLogoAttributes)
        if (address == logo.address) return &logo;
    return nullptr;
}

}  // namespace vantuo::model
