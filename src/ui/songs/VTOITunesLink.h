#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "model/VTOSongInfo.h"

namespace vantuo {

// Settings of the song store lookup (user defaults, with these defaults):
// the search endpoint the query "search?term=…&country=…" is appended to,
// the host the store's track pages must live on, and the affiliate token.
inline constexpr const char* kSongStoreSearchEndpointKey = "VTOSongStoreSearchEndpoint";
inline constexpr const char* kSongStoreHostKey = "VTOSongStoreHost";
inline constexpr const char* kSongStoreAffiliateTokenKey = "VTOSongStoreAffiliateToken";
inline constexpr const char* kDefaultSongStoreSearchEndpoint = "https://itunes.apple.com/";
inline constexpr const char* kDefaultSongStoreHost = "itunes.apple.com";
inline constexpr const char* kDefaultSongStoreAffiliateToken = "9pQrT4";

// Opens a song in the music store: looks the song up with the store's
// search service, takes the first match's track page, adds the affiliate
// token, turns the address's scheme into the store application's ("itms")
// and asks the application to open it. A search without matches shows the
// generic retry message, and a page nothing opens the banner a station's
// website shows in that case; a network error, an unreadable or malformed
// reply, a match without a page or a page on another host ends silently.
class VTOITunesLink : public std::enable_shared_from_this<VTOITunesLink> {
public:
    static constexpr std::size_t kMaxReplyBytes = 512 * 1024;
    static constexpr double kTimeout = 20;

    static std::shared_ptr<VTOITunesLink> link();

    // Returns at once; the lookup runs on the network and ends on the main
    // thread.
    void openITunesForSongInfo(const VTOSongInfo& song);

    // The search address for the song's search text ("+" between words) in
    // the store of the user's country ("us" without one); absent without a
    // search text or a usable endpoint.
    static std::optional<std::string> searchAddress(const VTOSongInfo& song);
    // What the reply leads to: the address to open, the retry message, or
    // nothing.
    struct Outcome {
        enum class Kind { Nothing, Open, Retry } kind = Kind::Nothing;
        std::string address;
    };
    static Outcome outcomeForReply(const std::string& body);
};

}  // namespace vantuo
