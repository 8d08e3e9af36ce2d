#pragma once

#include <cstdint>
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
#include "ui/core/OutsidePictures.h"
#include "ui/core/UIImage.h"

namespace vantuo {

// The pictures from outside the screens show, decoded on a worker for the
// box each view draws them in (in pixels at the display's density): by
// address (fetched once a launch by VTOPictureDownloads), from bytes the
// caller holds (keyed by the bytes), or kept in the store under their
// digest (read from the store only when no copy kept at an earlier start
// serves the box). Asks for a box while a decode that serves it is under
// way wait for that decode; a box no decoded copy serves
// (VTOImageCache::serves) is decoded again from the bytes at hand, not
// fetched again.
//
// Each ask can be withdrawn (a row scrolled away, a view reused for another
// row): its handler is not called, and a decode no ask waits for any more
// is not started, or is ended.
//
// One home screen once sent hundreds of decodes for a hundred pictures:
// every row asked on its own, for a box of 1024 pixels when it was not
// laid out yet.
//
// Safe from any thread; answers come on the main queue.
class VTORemotePictures {
public:
    using Handler = std::function<void(const ui::UIImagePtr&)>;

    class Ask {
    public:
        Ask(std::string key, std::uint64_t number) : key_(std::move(key)), number_(number) {}
        // Withdraws the ask: a decode no other ask waits for is not started,
        // or is ended. An answer already on its way to the main queue may
        // still come.
        void cancel();

    private:
        std::string key_;
        std::uint64_t number_;
    };
    using AskPtr = std::shared_ptr<Ask>;

    static VTORemotePictures& shared();

    // The picture at `url` for a box of `shownPixels`: `done` gets it, or
    // null for data that is no picture (and for a failure status or a body
    // over the picture bounds, which are not asked for again this launch).
    // Without an answer (a time-out, no connection) nothing is called, and
    // a later ask fetches again.
    AskPtr pictureAt(const ns::URL& url, int shownPixels, Handler done);
    // The picture in `bytes` (kept by the caller) for a box of
    // `shownPixels`; `done` gets it, null for data that is no picture.
    // `key` is keyForBytes(bytes) when the caller has it already.
    AskPtr pictureIn(std::shared_ptr<const ns::Data> bytes, int shownPixels, Handler done, std::string key = {});
    // The picture the store names by `digest` (model/StoredPictures.h);
    // `done` gets it, null when no picture is kept under it.
    AskPtr pictureStored(const std::string& digest, int shownPixels, Handler done);

    // The image cache's key for a picture's bytes (their SHA-256), and for
    // a picture named by its digest.
    static std::string keyForBytes(const ns::Data& bytes);
    static std::string keyForDigest(const std::string& digest);

    // Forgets what is under way (tests).
    void reset();

private:
    struct Source {
        std::optional<ns::URL> url;
        // Known for bytes given or kept in the store, else once fetched.
        std::string digest;
        ui::OutsidePictures::BytesLoader bytes;
        bool fetching = false;
        // By the box of the decode (or fetch) they wait for, by number.
        std::map<int, std::map<std::uint64_t, Handler>> waiting;
        // The decodes under way by box (null until the ask is made).
        std::map<int, ui::OutsidePictures::AskPtr> decoding;
    };

    AskPtr ask(const std::string& key, const std::optional<ns::URL>& url, const std::string& digest,
               ui::OutsidePictures::BytesLoader bytes, int shownPixels, Handler done);
    void fetched(const std::string& key, VTOPictureDownloads::Outcome outcome,
                 const std::shared_ptr<const ns::Data>& bytes);
    // A decode to ask for: marked under the lock, asked out of it (an
    // answer the run has already comes at once).
    struct DecodeStart {
        int box = 0;
        std::string digest;
        ui::OutsidePictures::BytesLoader bytes;
    };
    void decodeLocked(Source& source, int box, std::vector<DecodeStart>& start);
    void startDecodes(const std::string& key, std::vector<DecodeStart> start);
    void decoded(const std::string& key, int box, const ui::UIImagePtr& image);
    void withdraw(const std::string& key, std::uint64_t number);
    void forgetIfIdleLocked(const std::string& key);

    std::mutex mutex_;
    std::unordered_map<std::string, Source> sources_;
    std::uint64_t lastAsk_ = 0;
};

}  // namespace vantuo
