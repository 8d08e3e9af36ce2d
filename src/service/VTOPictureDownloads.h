#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/URL.h"
#include "foundation/Value.h"

namespace vantuo {

// The bytes of pictures from outside by address, for everything that
// shows or stores them (the screens' image views, the store's logo
// imports): each address is fetched once a launch, the disk URL cache's
// answer else one download, and asks while it is under way wait for it.
// The bytes stay at hand for later asks (a larger box, another station of
// the same logo), up to kBytesAtHandLimit, least recently used out; an
// address whose bytes went is read again from the disk URL cache, else
// downloaded again.
//
// Forty logo addresses were fetched 170 to 200 times a launch: every row
// of every station that shares a logo asked on its own, again for each
// size, and again whenever a picture was wanted larger.
//
// Safe from any thread. Answers come on no particular thread (the caller
// hands on); a held address answers at once, on the asking thread.
class VTOPictureDownloads {
public:
    static constexpr std::size_t kBytesAtHandLimit = 16u << 20;
    // Seconds a picture may take to arrive.
    static constexpr double kTimeout = 15;

    enum class Outcome {
        Bytes,      // the server answered with the bytes
        NoPicture,  // it answered with none (a failure status, a body over the picture bounds): not asked again
        NoAnswer,   // nothing came (a time-out, no connection): the next ask tries again
    };
    using Handler = std::function<void(Outcome outcome, const std::shared_ptr<const ns::Data>& bytes)>;

    static VTOPictureDownloads& shared();

    void bytesAt(const ns::URL& url, Handler done);

    // Forgets every address and its bytes (tests).
    void reset();

private:
    struct Address {
        std::shared_ptr<const ns::Data> bytes;  // when held
        std::list<std::string>::iterator held;  // its place in held_ while bytes are
        bool fetching = false;
        bool noPicture = false;
        std::vector<Handler> waiting;
    };

    void fetched(const std::string& key, Outcome outcome, std::shared_ptr<const ns::Data> bytes);
    void holdLocked(const std::string& key, Address& address, std::shared_ptr<const ns::Data> bytes);

    std::mutex mutex_;
    std::unordered_map<std::string, Address> addresses_;
    std::list<std::string> held_;  // addresses whose bytes are held, most recently used first
    std::size_t heldBytes_ = 0;
    std::uint64_t generation_ = 0;  // moves on at reset: a fetch of before is dropped
};

}  // namespace vantuo
