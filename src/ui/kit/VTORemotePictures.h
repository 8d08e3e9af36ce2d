#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/URL.h"
#include "foundation/Value.h"
#include "service/VTOPictureDownloads.h"
#include "ui/core/UIImage.h"

namespace vantuo {

// The pictures from outside the screens show, decoded on a worker for the
// box each view draws them in (in pixels at the display's density): by
// address (fetched once a launch by VTOPictureDownloads), or from bytes
// kept in the store (keyed by the bytes). Asks for a box while a decode
// that serves it is under way wait for that decode; a box no decoded copy
// serves (VTOImageCache::serves) is decoded again from the bytes at hand,
// not fetched again.
//
// One home screen once sent hundreds of decodes for a hundred pictures:
// every row asked on its own, for a box of 1024 pixels when it was not
// laid out yet.
//
// Safe from any thread; answers come on the main queue.
class VTORemotePictures {
public:
    using Handler = std::function<void(const ui::UIImagePtr&)>;

    static VTORemotePictures& shared();

    // The picture at `url` for a box of `shownPixels`: `done` gets it, or
    // null for data that is no picture (and for a failure status or a body
    // over the picture bounds, which are not asked for again this launch).
    // Without an answer (a time-out, no connection) nothing is called, and
    // a later ask fetches again.
    void pictureAt(const ns::URL& url, int shownPixels, Handler done);
    // The picture in `bytes` (kept by the caller) for a box of
    // `shownPixels`; `done` gets it, null for data that is no picture.
    // `key` is keyForBytes(bytes) when the caller has it already.
    void pictureIn(std::shared_ptr<const ns::Data> bytes, int shownPixels, Handler done, std::string key = {});

    // The image cache's key for a picture's bytes (their SHA-256).
    static std::string keyForBytes(const ns::Data& bytes);

    // Forgets what is under way (tests).
    void reset();

private:
    struct Source {
        std::optional<ns::URL> url;
        bool fetching = false;
        std::map<int, std::vector<Handler>> waiting;  // by the box of the decode (or fetch) they wait for
        std::set<int> decoding;
    };

    void ask(const std::string& key, const std::optional<ns::URL>& url, std::shared_ptr<const ns::Data> given,
             int shownPixels, Handler done);
    void fetched(const std::string& key, VTOPictureDownloads::Outcome outcome,
                 const std::shared_ptr<const ns::Data>& bytes);
    void decodeLocked(const std::string& key, Source& source, std::shared_ptr<const ns::Data> bytes, int box);
    void decoded(const std::string& key, int box, const ui::UIImagePtr& image);
    void forgetIfIdleLocked(const std::string& key);

    std::mutex mutex_;
    std::unordered_map<std::string, Source> sources_;
};

}  // namespace vantuo
