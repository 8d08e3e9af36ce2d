#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace ui {

class UIImage;

// Pictures from outside kept at the size they were drawn, as small PNGs in
// a folder of the caches, so that a later start decodes the small copy and
// never the large picture again. One file a picture, box and scale, named
// for them and for the picture's own size ("<digest>-<scale>-<box>-<W>x<H>.png",
// the digest the original's, the scale in thousandths, box 0 for a picture
// kept whole); the least recently used go once the folder passes its
// bytes, by the order of their use this program keeps (a copy dated in the
// future counts as the least recently used).
//
// Each copy is bound to its name: it carries a keyed digest (HMAC-SHA256)
// of its name and its PNG, under a random key of the home's kept outside
// the caches (mode 0600). A copy moved under another copy's name, or
// changed, is refused (it counts as absent, and is removed and made again
// from the picture). The files stay outside input all the same: the program
// reads their bytes only to hand them to a picture worker, a name whose
// source size is over the decode bounds is no copy, and a copy that does
// not decode to the size its name promises counts as absent.
class PictureThumbnails {
public:
    struct Name {
        std::string digest;
        std::uint32_t scaleMilli = 1000;
        // The box the copy just covers; 0: the picture at its own size,
        // which serves every box.
        int box = 0;
        int sourceWidth = 0, sourceHeight = 0;
    };
    struct Kept {
        std::filesystem::path file;
        Name name;
    };

    static PictureThumbnails& shared();

    // The folder (none when empty), with at most `maxBytes` of copies, and
    // the file of the key the copies are bound with (Library/Preferences/
    // PictureCopies.key of the home when empty; made when missing or
    // damaged, which unbinds every copy kept before). Both are read at the
    // first use.
    void keepIn(const std::filesystem::path& folder, std::uintmax_t maxBytes,
                const std::filesystem::path& keyFile = {});
    // The copy that serves `box`: the smallest that covers it.
    std::optional<Kept> find(const std::string& digest, std::uint32_t scaleMilli, int box);
    // Its PNG for a worker, and it counts as used now; absent when
    // something other than a plain file of at most a quarter of the
    // folder's bytes stands there, or what it holds is not bound to its
    // name.
    std::optional<ns::Data> read(const Kept& kept);
    // Whether pixels of w x h are what the copy holds.
    static bool holds(const Name& name, int w, int h);
    void remove(const Kept& kept);
    // Keeps `pixels` under `name`, written whole in the background.
    void keep(const Name& name, std::shared_ptr<const UIImage> pixels);

    // Bytes of copies kept now.
    std::uintmax_t bytesKept();

private:
    struct Entry {
        Kept kept;
        std::uintmax_t bytes = 0;
        std::filesystem::file_time_type used;
    };
    void loadLocked();
    // The key, read or made; none when neither can be done.
    const std::optional<std::string>& keyLocked();
    void addLocked(const Kept& kept, std::uintmax_t bytes);
    void evictLocked();
    static std::optional<Name> nameOf(const std::string& filename);
    static std::string filenameOf(const Name& name);

    std::mutex mutex_;
    std::filesystem::path folder_;
    std::filesystem::path keyFile_;
    std::uintmax_t maxBytes_ = 0;
    bool loaded_ = false;
    bool keyRead_ = false;
    std::optional<std::string> key_;
    std::vector<Entry> entries_;
    std::uintmax_t bytes_ = 0;
};

}  // namespace ui
