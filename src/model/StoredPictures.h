#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "foundation/Value.h"

namespace vantuo::model {

// The bytes of the pictures the store names by digest (the stations'
// logos): one file a picture in a folder of the home, named by the SHA-256
// of its bytes in hex ("Library/Application Support/Logos/<digest>"),
// written whole and private (0600), once however many stations show it.
//
// They stand outside the store's file: its check at every start reads
// every page of it, and the logos would be most of it (a catalogue of
// large logos made it hundreds of megabytes). A picture's bytes are read
// only when no kept copy of it serves a box (ui::OutsidePictures), and
// checked against their name then: damage, or another picture put in a
// picture's place, reads as no picture, which the screens then fetch again
// (EntityManager::checkMissingLogosForStation). Safe from any thread.
class StoredPictures {
public:
    static std::filesystem::path folder();
    // Whether `digest` can name a picture: 64 lower-case hex digits, so a
    // name from the store never leads elsewhere.
    static bool isDigest(const std::string& digest);

    // Keeps `bytes` under `digest` (their own); false when it could not.
    static bool keep(const std::string& digest, const ns::Data& bytes);
    // Whether a picture stands under `digest`, unread.
    static bool holds(const std::string& digest);
    // The bytes under `digest`; null when there are none, or when they are
    // not what the digest names (they are removed then).
    static std::shared_ptr<const ns::Data> read(const std::string& digest);
    // Reads so far in this process.
    static std::uint64_t reads();

    // Removes the pictures no digest of `named` names, but for those kept in
    // the last minute (their stations may be saved right after); the files
    // of earlier writes that a run left unfinished go too.
    static void keepOnly(const std::set<std::string>& named);
};

}  // namespace vantuo::model
