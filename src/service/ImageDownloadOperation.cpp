#include "service/ImageDownloadOperation.h"

#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/Log.h"
#include "foundation/SingletonResets.h"
#include "foundation/URL.h"
#include "foundation/TerminalText.h"
#include "ui/core/ImageBounds.h"
#include "model/PictureDecoder.h"
#include "service/VTOPictureDownloads.h"

namespace vantuo {

namespace {

// Whether an address's bytes (VTOPictureDownloads keeps them for the
// launch) hold a picture, found once a launch: forty stations that share a
// logo had it decoded forty times, twice each.
class PictureChecks {
public:
    bool showable(const std::string& address, const ns::Data& bytes) {
        {
            std::lock_guard lock(mutex_);
            if (auto it = checked_.find(address); it != checked_.end()) return it->second;
        }
        const bool showable = model::isShowablePicture(bytes, model::kPictureCheckPoints);
        std::lock_guard lock(mutex_);
        if (checked_.size() >= kLimit) checked_.clear();
        checked_.emplace(address, showable);
        return showable;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        checked_.clear();
    }

private:
    static constexpr std::size_t kLimit = 4096;
    std::mutex mutex_;
    std::unordered_map<std::string, bool> checked_;
};

PictureChecks& pictureChecks() {
    static PictureChecks checks;
    return checks;
}

// Tests start with no address checked (tests/support's Sandbox).
[[maybe_unused]] const bool kPictureChecksResetRegistered =
    ns::SingletonResets::add("ImageDownloadOperation.checks", [] { pictureChecks().reset(); });

}  // namespace

ImageDownloadOperation::ImageDownloadOperation(std::string imageURL, std::string imageName, cd::ObjectID entityID,
                                               std::shared_ptr<DownloadStore> store)
    : imageURL_(std::move(imageURL)),
      imageName_(std::move(imageName)),
      entityID_(std::move(entityID)),
      store_(std::move(store)) {
    if (!store_) store_ = std::make_shared<EntityManagerDownloadStore>();
    setName("ImageDownloadOperation");
}

std::shared_ptr<net::URLSession> ImageDownloadOperation::sharedSession() {
    static const std::shared_ptr<net::URLSession> session = [] {
        auto config = net::URLSessionConfiguration::defaultSessionConfiguration();
        config.setRequestCachePolicy(net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
        config.setMaximumBodyBytes(static_cast<std::int64_t>(ui::ImageBounds::kMaxBytes));
        return net::URLSession::sessionWithConfiguration(config);
    }();
    return session;
}

void ImageDownloadOperation::start() {
    if (isFinished() || isCancelled()) {
        finish();
        return;
    }
    setExecuting(true);
    auto url = ns::URL::parse(imageURL_);
    if (!url || !net::isLoadableURL(*url)) {
        ns::Log::info("rest", "picture address is not loadable: " + ns::quotedInLog(imageURL_));
        done();
        return;
    }
    auto self = std::static_pointer_cast<ImageDownloadOperation>(shared_from_this());
    // Fetched once a launch for every station that shows it
    // (VTOPictureDownloads).
    VTOPictureDownloads::shared().bytesAt(
        *url, [self](VTOPictureDownloads::Outcome outcome, const std::shared_ptr<const ns::Data>& bytes) {
            // Decoded away from the downloads' queue, which every picture
            // of the screens shares.
            ns::DispatchQueue::global(ns::DispatchQueue::QoS::Utility)->async([self, outcome, bytes] {
                if (outcome == VTOPictureDownloads::Outcome::Bytes && bytes) self->store(*bytes);
                // Always: the next picture of the object waits for this one.
                self->done();
            });
        });
}

void ImageDownloadOperation::store(const ns::Data& bytes) {
    // Only a picture that decodes within the image bounds is stored: a
    // store holding one that does not would be decoded again on every
    // launch. Its own bytes are kept, and the screens decode them for
    // their boxes: a PNG of it brought to the most a screen shows cost the
    // program more CPU, one a station, than a whole launch of small logos.
    if (!pictureChecks().showable(imageURL_, bytes)) {
        ns::Log::info("rest", "picture not stored: it is no picture within the bounds: " + ns::quotedInLog(imageURL_));
        return;
    }
    try {
        store_->saveImageData(bytes, imageURL_, imageName_, entityID_);
    } catch (const std::exception& e) {
        ns::Log::error("rest", std::string("picture not stored: ") + e.what());
    }
}

void ImageDownloadOperation::done() { finish(); }

}  // namespace vantuo
