#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Value.h"
#include "ui/core/PictureWorker.h"

namespace ui {

class UIImage;

// Pictures from outside (logos, covers, episode and web pictures): the
// program hashes their bytes and hands them to a picture worker, nothing
// more. It looks at no more than their first bytes (the kind); the
// weighing and the decoding run in the worker, under its bounds.
//
// Each (picture, box, scale) is decoded once a run: asks while it decodes
// wait for that one decode, and what it gave is kept in memory for the run
// (bounded in bytes, the least recently used out). A picture brought down
// to its box is also kept on disk at that size, as a small PNG
// (keepThumbnailsIn), so that later starts decode the small copy instead.
// A picture whose decode the worker refused (no picture, over a bound) is
// refused for the run; one that killed fresh workers is recorded and
// refused at later starts too (recordRefusalsIn); one the program's own
// backstop ended is refused for the run only; a decode ended for no fault
// of the picture's refuses nothing.
//
// A picture is named by the digest of its bytes. A caller that keeps the
// digest beside the bytes (the store's logos) asks by it: a kept copy that
// serves the box is decoded and the bytes are never read, hashed or held;
// they are read (BytesLoader) only when no copy serves, and let go once
// decoded. Such an ask never blocks, and can be withdrawn: a decode no ask
// waits for any more is not started, or is ended.
class OutsidePictures {
public:
    // The most the main thread waits for a decode, in seconds: it draws on
    // without the picture, and the decode goes on for the next ask. Other
    // threads wait for the decode's outcome (kLongestWait at most).
    static constexpr double kMainThreadWait = 2;
    static constexpr double kLongestWait = 120;
    // What the decoded pictures of a run keep in memory, and the thumbnail
    // folder on disk.
    static constexpr std::size_t kMemoryBytes = 32u << 20;
    static constexpr std::uintmax_t kThumbnailBytes = 32u << 20;

    // The image for `data` shown at most `shownPixels` (see
    // UIImage::imageWithData), or nullptr. Blocks the calling thread (the
    // main thread a moment at most, see kMainThreadWait).
    static std::shared_ptr<const UIImage> image(const ns::Data& data, double scale, int shownPixels);

    // The SHA-256 of a picture's bytes, in hex: its name in this run and
    // across runs (the kept copies, the record of refusals).
    static std::string digestOf(const ns::Data& data);

    // The picture's bytes, read when a decode needs them (on a decoding
    // thread); null when they are gone.
    using BytesLoader = std::function<std::shared_ptr<const ns::Data>()>;
    using Handler = std::function<void(const std::shared_ptr<const UIImage>&)>;
    // One ask for a picture. Withdrawn, its handler is not called any more;
    // once no ask (and no blocked caller) waits for its decode, the decode
    // is not started, or is ended.
    class Ask {
    public:
        explicit Ask(std::function<void()> withdraw) : withdraw_(std::move(withdraw)) {}
        void cancel();

    private:
        std::function<void()> withdraw_;
    };
    using AskPtr = std::shared_ptr<Ask>;
    // The picture named `digest` shown at most `shownPixels`, to `done`:
    // the image, or null (refused, no picture in the bytes, no bytes, the
    // decode ended for no fault of the picture's). `done` is called on a
    // decoding thread, or before this returns when the run has the answer
    // already. Never blocks.
    static AskPtr ask(const std::string& digest, BytesLoader bytes, double scale, int shownPixels, Handler done);

    // Whether the run refuses the picture named `digest` at once (refused in
    // this run, or recorded as killing its workers).
    static bool refuses(const std::string& digest);
    // Whether bytes may hold a picture, judged without decoding them: within
    // the bytes of the bounds, of a kind the workers decode.
    static bool mayHoldPicture(const ns::Data& data);

    // The record of pictures refused for good (a home file; a non-file in
    // its place is moved aside and told). Begins a new run: what this run
    // decoded and refused is forgotten, decodes in flight are ended.
    static void recordRefusalsIn(const std::filesystem::path& file);
    // The folder the pictures decoded smaller than they came are kept in
    // (none when empty), with at most `maxBytes` of them.
    static void keepThumbnailsIn(const std::filesystem::path& folder, std::uintmax_t maxBytes = kThumbnailBytes);
    static void startDecoders();

    // Decodes handed to a worker so far: of pictures as they came, and of
    // the thumbnails kept of them.
    static std::uint64_t decodesRun();
    static std::uint64_t thumbnailDecodesRun();
    // Pictures hashed so far (digestOf): a picture asked for by its digest
    // is not hashed again.
    static std::uint64_t digestsComputed();

    // Tests: the main thread's wait, the CPU a decode may take (0 and 0:
    // the worker's own), and what decodes in place of the workers.
    static void setMainThreadWait(double seconds);
    static void setAllowance(std::uint32_t baseMillis, std::uint32_t nanosPerPixel);
    using Decoder = std::function<picture_worker::Result(const picture_worker::Request&, const std::uint8_t*,
                                                         std::size_t, const picture_worker::Cancellation&)>;
    static void setDecoderForTesting(Decoder decoder);
};

}  // namespace ui
