#include "ui/core/OutsidePictures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/SingletonResets.h"
#include "foundation/TerminalText.h"
#include "ui/core/ImageBounds.h"
#include "ui/core/PictureThumbnails.h"
#include "ui/core/UIImage.h"

namespace ui {

namespace {

namespace pw = picture_worker;

// Two decodes at a time: a list of pictures each costing its whole
// allowance takes two cores, not all of them, and the window goes on
// answering.
constexpr int kDecodesAtOnce = 2;

const std::shared_ptr<ns::DispatchQueue>& decodeQueue() {
    static const auto queue = ns::DispatchQueue::concurrent("com.vorelind.picture-decoding", kDecodesAtOnce);
    return queue;
}

std::atomic<std::uint64_t> gDigests{0};

// The pictures that killed fresh workers, by their digest, kept in a home
// file across runs: such a picture is not decoded again at the next start,
// from the cache or when it comes again. The newest kMaxRecorded are kept.
class RefusalRecord {
public:
    static constexpr std::size_t kMaxRecorded = 256;

    static RefusalRecord& shared() {
        static auto* record = new RefusalRecord;
        return *record;
    }

    void keepIn(const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        file_ = file;
        digests_.clear();
        if (file_.empty()) return;
        ns::FileRead met = ns::FileRead::Failed;
        // A home file: a link in its place is not followed.
        const auto text = ns::readHomeFile(file_, kMaxRecorded * 65, &met);
        // A folder (or a link, a pipe) there would take no refusal: the
        // pictures it should keep out would be decoded again at every start.
        if (met == ns::FileRead::NotAFile) moveAside();
        if (!text) return;
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);)
            if (line.size() == 64 && line.find_first_not_of("0123456789abcdef") == std::string::npos)
                digests_.push_back(line);
    }

    bool has(const std::string& digest) {
        std::lock_guard lock(mutex_);
        return std::find(digests_.begin(), digests_.end(), digest) != digests_.end();
    }

    void add(const std::string& digest) {
        std::lock_guard lock(mutex_);
        if (file_.empty() || digest.empty()) return;
        if (std::find(digests_.begin(), digests_.end(), digest) != digests_.end()) return;
        digests_.push_back(digest);
        if (digests_.size() > kMaxRecorded) digests_.erase(digests_.begin());
        std::string text;
        for (const auto& d : digests_) text += d + "\n";
        std::error_code ec;
        ns::createPrivateDirectories(file_.parent_path(), ec);
        if (!ns::writeFileAtomically(file_, text))
            ns::Log::info("image", "refused pictures not recorded in " + ns::terminalQuoted(file_.string()));
    }

private:
    void moveAside() { ns::moveAside(file_, ".not-a-file", "image", "not a file"); }

    std::mutex mutex_;
    std::filesystem::path file_;
    std::vector<std::string> digests_;
};

// What a decode is for: one picture, at one box and scale.
struct PictureKey {
    std::string digest;
    int box = 0;
    std::uint32_t scaleMilli = 1000;
    bool operator<(const PictureKey& o) const { return std::tie(digest, box, scaleMilli) < std::tie(o.digest, o.box, o.scaleMilli); }
};

// A decode asked for and not yet ended; every ask for its key meanwhile
// waits for it.
struct PendingDecode {
    PictureKey key;
    // Read only when no kept copy serves the box, and let go after.
    OutsidePictures::BytesLoader load;
    double scale = 1;
    std::uint64_t run = 0;
    pw::Cancellation cancel;

    // Under the run's mutex: the asks waiting (by their number), whether a
    // caller blocks on it (it is then never withdrawn), and its outcome
    // once the asks were answered.
    std::map<std::uint64_t, OutsidePictures::Handler> asks;
    bool awaited = false;
    bool answered = false;
    UIImagePtr answer;

    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    UIImagePtr image;
};

// The pictures decoded in this run, weighed by their pixels; the least
// recently asked go first.
class DecodedPictures {
public:
    UIImagePtr find(const PictureKey& key) {
        const auto at = index_.find(key);
        if (at == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, at->second);
        return at->second->second;
    }

    void put(const PictureKey& key, UIImagePtr image) {
        if (const auto at = index_.find(key); at != index_.end()) {
            bytes_ -= at->second->second->byteCount();
            order_.erase(at->second);
            index_.erase(at);
        }
        bytes_ += image->byteCount();
        order_.emplace_front(key, std::move(image));
        index_[key] = order_.begin();
        while (bytes_ > OutsidePictures::kMemoryBytes && order_.size() > 1) {
            bytes_ -= order_.back().second->byteCount();
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    void clear() {
        order_.clear();
        index_.clear();
        bytes_ = 0;
    }

private:
    std::list<std::pair<PictureKey, UIImagePtr>> order_;
    std::map<PictureKey, std::list<std::pair<PictureKey, UIImagePtr>>::iterator> index_;
    std::size_t bytes_ = 0;
};

// What this run knows of outside pictures.
struct PictureRun {
    std::mutex mutex;
    std::uint64_t number = 0;
    // By digest: the worker refused them, or they are recorded, or the
    // program's backstop ended their decode.
    std::unordered_set<std::string> refused;
    std::map<PictureKey, std::shared_ptr<PendingDecode>> inFlight;
    DecodedPictures decoded;
    double mainThreadWait = OutsidePictures::kMainThreadWait;
    std::uint32_t cpuBaseMillis = 0, cpuNanosPerPixel = 0;
    OutsidePictures::Decoder decoder;
    std::uint64_t lastAsk = 0;
};

PictureRun& pictureRun() {
    static auto* state = new PictureRun;
    return *state;
}

std::atomic<std::uint64_t> gDecodes{0}, gThumbnailDecodes{0};

bool ofThisRun(const PendingDecode& p) {
    std::lock_guard lock(pictureRun().mutex);
    return p.run == pictureRun().number;
}

pw::Request requestFor(const PendingDecode& p, pw::Kind kind, std::size_t length) {
    pw::Request request;
    request.kind = kind;
    request.boxPixels = static_cast<std::uint32_t>(p.key.box);
    request.scaleMilli = p.key.scaleMilli;
    request.maxDimension = UIImage::kMaxDimension;
    request.maxPixels = static_cast<std::uint64_t>(UIImage::kMaxPixels);
    request.maxSVGPixels = static_cast<std::uint64_t>(ImageBounds::kMaxSVGPixels);
    request.maxJPEGScans = static_cast<std::uint32_t>(ImageBounds::kMaxJPEGScans);
    {
        std::lock_guard lock(pictureRun().mutex);
        request.cpuBaseMillis = pictureRun().cpuBaseMillis;
        request.cpuNanosPerPixel = pictureRun().cpuNanosPerPixel;
    }
    request.length = static_cast<std::uint32_t>(length);
    return request;
}

pw::Result decodeInWorker(const PendingDecode& p, const pw::Request& request, const ns::Data& bytes) {
    OutsidePictures::Decoder decoder;
    {
        std::lock_guard lock(pictureRun().mutex);
        decoder = pictureRun().decoder;
    }
    if (decoder) return decoder(request, bytes.data(), bytes.size(), p.cancel);
    return pw::decode(request, bytes.data(), bytes.size(), &p.cancel);
}

// Pixels from the worker as an image that keeps the picture's own size in
// points: a picture brought down to its box has more pixels per point.
UIImagePtr imageOf(pw::Result& result, double scale, int sourceWidth) {
    const double reduced = sourceWidth > 0 ? double(result.width) / sourceWidth : 1.0;
    return std::make_shared<const UIImage>(result.width, result.height, scale * reduced, std::move(result.rgba));
}

// The copy kept at an earlier start, brought to the box; nullptr when
// there is none or it does not decode to what its name says (it is then
// removed, and the picture decoded as it came).
UIImagePtr fromThumbnail(const PendingDecode& p) {
    auto& thumbnails = PictureThumbnails::shared();
    const auto kept = thumbnails.find(p.key.digest, p.key.scaleMilli, p.key.box);
    if (!kept) return nullptr;
    const auto bytes = thumbnails.read(*kept);
    if (bytes) {
        ++gThumbnailDecodes;
        auto result = decodeInWorker(p, requestFor(p, pw::Kind::PNG, bytes->size()), *bytes);
        if (result.outcome == pw::Outcome::Decoded &&
            PictureThumbnails::holds(kept->name, result.sourceWidth, result.sourceHeight))
            return imageOf(result, p.scale, kept->name.sourceWidth);
        // Ended for no fault of its own: it stays for the next ask.
        if (result.outcome == pw::Outcome::Stopped || result.outcome == pw::Outcome::Unavailable) return nullptr;
    }
    ns::Log::info("image", "a kept copy of a picture was damaged; the picture is decoded again");
    thumbnails.remove(*kept);
    return nullptr;
}

// The picture as it came. Sets `refuse` when the run is to refuse it.
UIImagePtr fromPicture(const PendingDecode& p, const ns::Data& bytes, bool& refuse) {
    // Only its first bytes are looked at (its kind); anything else goes to
    // the worker whole.
    const auto kind = pw::kindOf(bytes.data(), bytes.size());
    if (kind == pw::Kind::None || bytes.size() > ImageBounds::kMaxBytes) {
        refuse = true;
        return nullptr;
    }
    ++gDecodes;
    auto result = decodeInWorker(p, requestFor(p, kind, bytes.size()), bytes);
    switch (result.outcome) {
        case pw::Outcome::Decoded: {
            const int sourceWidth = result.sourceWidth, sourceHeight = result.sourceHeight;
            // Kept small when it was brought down to its box, and every SVG,
            // whose cost has nothing to do with its pixels.
            const bool reduced = result.width < sourceWidth || result.height < sourceHeight;
            auto image = imageOf(result, p.scale, sourceWidth);
            if ((reduced || kind == pw::Kind::SVG) && ofThisRun(p))
                PictureThumbnails::shared().keep(
                    {p.key.digest, p.key.scaleMilli, reduced ? p.key.box : 0, sourceWidth, sourceHeight}, image);
            return image;
        }
        case pw::Outcome::NotAPicture:
        case pw::Outcome::OverBound: refuse = true; break;
        case pw::Outcome::Killed:
            refuse = true;
            if (ofThisRun(p)) RefusalRecord::shared().add(p.key.digest);
            ns::Log::info("image", "picture refused for good: " + result.why);
            break;
        case pw::Outcome::OverBudget:
            refuse = true;
            ns::Log::info("image", "picture refused for this run: its decoding ran past what any picture may take");
            break;
        case pw::Outcome::Stopped:
        case pw::Outcome::Unavailable: break;
    }
    return nullptr;
}

void finishDecode(PendingDecode& p, UIImagePtr image, bool refuse) {
    std::map<std::uint64_t, OutsidePictures::Handler> asks;
    {
        auto& r = pictureRun();
        std::lock_guard lock(r.mutex);
        if (p.run == r.number) {
            if (image) r.decoded.put(p.key, image);
            if (refuse) r.refused.insert(p.key.digest);
            if (const auto at = r.inFlight.find(p.key); at != r.inFlight.end() && at->second.get() == &p)
                r.inFlight.erase(at);
        }
        asks.swap(p.asks);
        p.answered = true;
        p.answer = image;
    }
    {
        std::lock_guard lock(p.mutex);
        p.finished = true;
        p.image = image;
        p.done.notify_all();
    }
    for (auto& [number, handler] : asks) handler(image);
}

void decodePending(const std::shared_ptr<PendingDecode>& p) {
    bool refuse = false;
    UIImagePtr image;
    if (ofThisRun(*p) && !p->cancel.cancelled()) {
        image = fromThumbnail(*p);
        if (!image && !p->cancel.cancelled()) {
            // The bytes as they came, only now, and only until decoded.
            if (const auto bytes = p->load ? p->load() : nullptr) image = fromPicture(*p, *bytes, refuse);
        }
    }
    p->load = nullptr;
    finishDecode(*p, std::move(image), refuse);
}

// What the run has for `key`: a picture decoded, nothing (refused), or the
// decode to wait for (started here when there is none yet, or when the one
// there was withdrawn). A blocked caller keeps the decode from being
// withdrawn.
std::pair<UIImagePtr, std::shared_ptr<PendingDecode>> lookUp(const PictureKey& key,
                                                             const OutsidePictures::BytesLoader& load, double scale,
                                                             bool blocking) {
    auto& r = pictureRun();
    std::lock_guard lock(r.mutex);
    if (r.refused.count(key.digest)) return {};
    if (auto image = r.decoded.find(key)) return {image, nullptr};
    if (const auto at = r.inFlight.find(key); at != r.inFlight.end() && !at->second->cancel.cancelled()) {
        at->second->awaited = at->second->awaited || blocking;
        return {nullptr, at->second};
    }
    if (RefusalRecord::shared().has(key.digest)) {
        r.refused.insert(key.digest);
        return {};
    }
    auto p = std::make_shared<PendingDecode>();
    p->key = key;
    p->load = load;
    p->scale = scale;
    p->run = r.number;
    p->awaited = blocking;
    try {
        decodeQueue()->async([p] { decodePending(p); });
    } catch (const std::system_error&) {
        return {};  // no thread to be had: the picture counts as missing
    }
    r.inFlight[key] = p;
    return {nullptr, p};
}

// The main thread waits a moment and draws on; another thread (a row's
// fetch, an import) for the decode's outcome, bounded all the same, so that
// fetches that hold the threads decodes need cannot wait on each other
// forever. A decode waited for no longer goes on, and what it gives is
// kept for the next ask.
UIImagePtr awaitDecode(PendingDecode& p) {
    double wait;
    {
        std::lock_guard lock(pictureRun().mutex);
        wait = pictureRun().mainThreadWait;
    }
    if (!ns::RunLoop::isMainThread()) wait = std::max(wait, OutsidePictures::kLongestWait);
    std::unique_lock lock(p.mutex);
    if (!p.done.wait_for(lock, std::chrono::duration<double>(wait), [&] { return p.finished; })) {
        lock.unlock();
        ns::Log::info("image", "picture not shown yet: its decoding did not end within the wait");
        return nullptr;
    }
    return p.image;
}

// Withdraws ask `number` from `p`: the last one withdrawn, with nobody
// blocked on it, ends the decode (or keeps it from starting), and the next
// ask for its key starts another.
void withdraw(const std::weak_ptr<PendingDecode>& weak, std::uint64_t number) {
    const auto p = weak.lock();
    if (!p) return;
    auto& r = pictureRun();
    OutsidePictures::Handler dropped;
    std::lock_guard lock(r.mutex);
    const auto at = p->asks.find(number);
    if (at == p->asks.end()) return;
    dropped = std::move(at->second);
    p->asks.erase(at);
    if (!p->asks.empty() || p->awaited) return;
    p->cancel.cancel();
    if (const auto flight = r.inFlight.find(p->key); flight != r.inFlight.end() && flight->second == p)
        r.inFlight.erase(flight);
}

PictureKey keyFor(std::string digest, double& scale, int shownPixels) {
    if (!(scale > 0)) scale = 1.0;
    scale = std::clamp(scale, 0.001, 16.0);
    return {std::move(digest),
            std::clamp(shownPixels > 0 ? shownPixels : UIImage::kLargestShownPixels, 1, UIImage::kMaxDimension),
            static_cast<std::uint32_t>(std::lround(scale * 1000))};
}

}  // namespace

std::string OutsidePictures::digestOf(const ns::Data& data) {
    ++gDigests;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr)) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

UIImagePtr OutsidePictures::image(const ns::Data& data, double scale, int shownPixels) {
    if (!mayHoldPicture(data)) return nullptr;
    PictureKey key = keyFor(digestOf(data), scale, shownPixels);
    if (key.digest.empty()) return nullptr;
    // The caller's bytes, copied: a decode waited for no longer goes on.
    const BytesLoader load = [bytes = std::make_shared<const ns::Data>(data)] { return bytes; };
    auto [image, pending] = lookUp(key, load, scale, true);
    if (image || !pending) return image;
    return awaitDecode(*pending);
}

OutsidePictures::AskPtr OutsidePictures::ask(const std::string& digest, BytesLoader bytes, double scale,
                                             int shownPixels, Handler done) {
    const PictureKey key = keyFor(digest, scale, shownPixels);
    for (;;) {
        UIImagePtr image;
        std::shared_ptr<PendingDecode> pending;
        if (!key.digest.empty()) std::tie(image, pending) = lookUp(key, bytes, scale, false);
        if (!pending) {
            if (done) done(image);
            return std::make_shared<Ask>(nullptr);
        }
        std::uint64_t number = 0;
        bool answered = false;
        {
            auto& r = pictureRun();
            std::lock_guard lock(r.mutex);
            // Withdrawn between the look-up and here (what it answers then
            // is no outcome of the picture's): another is started.
            if (pending->cancel.cancelled()) continue;
            answered = pending->answered;
            if (answered) {
                image = pending->answer;
            } else {
                number = ++r.lastAsk;
                pending->asks.emplace(number, done);
            }
        }
        if (answered) {
            if (done) done(image);
            return std::make_shared<Ask>(nullptr);
        }
        return std::make_shared<Ask>([weak = std::weak_ptr<PendingDecode>(pending), number] { withdraw(weak, number); });
    }
}

void OutsidePictures::Ask::cancel() {
    if (auto withdraw = std::exchange(withdraw_, nullptr)) withdraw();
}

bool OutsidePictures::refuses(const std::string& digest) {
    {
        std::lock_guard lock(pictureRun().mutex);
        if (pictureRun().refused.count(digest)) return true;
    }
    return RefusalRecord::shared().has(digest);
}

bool OutsidePictures::mayHoldPicture(const ns::Data& data) {
    return !data.empty() && data.size() <= ImageBounds::kMaxBytes &&
           pw::kindOf(data.data(), data.size()) != pw::Kind::None;
}

void OutsidePictures::recordRefusalsIn(const std::filesystem::path& file) {
    {
        auto& r = pictureRun();
        std::lock_guard lock(r.mutex);
        ++r.number;
        r.refused.clear();
        r.decoded.clear();
        for (auto& [key, p] : r.inFlight) p->cancel.cancel();
        r.inFlight.clear();
    }
    RefusalRecord::shared().keepIn(file);
}

void OutsidePictures::keepThumbnailsIn(const std::filesystem::path& folder, std::uintmax_t maxBytes) {
    PictureThumbnails::shared().keepIn(folder, maxBytes);
}

namespace {
// Each test begins a run of its own, with no home file of an earlier one:
// a picture an earlier test decoded or refused is not served to the next.
const bool kReset = ns::SingletonResets::add("ui::OutsidePictures", [] {
    OutsidePictures::recordRefusalsIn({});
    OutsidePictures::keepThumbnailsIn({});
});
}  // namespace

void OutsidePictures::startDecoders() { pw::prestart(); }

std::uint64_t OutsidePictures::decodesRun() { return gDecodes.load(); }

std::uint64_t OutsidePictures::thumbnailDecodesRun() { return gThumbnailDecodes.load(); }

std::uint64_t OutsidePictures::digestsComputed() { return gDigests.load(); }

void OutsidePictures::setMainThreadWait(double seconds) {
    std::lock_guard lock(pictureRun().mutex);
    pictureRun().mainThreadWait = seconds;
}

void OutsidePictures::setAllowance(std::uint32_t baseMillis, std::uint32_t nanosPerPixel) {
    std::lock_guard lock(pictureRun().mutex);
    pictureRun().cpuBaseMillis = baseMillis;
    pictureRun().cpuNanosPerPixel = nanosPerPixel;
}

void OutsidePictures::setDecoderForTesting(Decoder decoder) {
    std::lock_guard lock(pictureRun().mutex);
    pictureRun().decoder = std::move(decoder);
}

}  // namespace ui
