#include "service/ImageDownloadOperation.h"

#include <exception>
#include <string>

#include "foundation/Log.h"
#include "foundation/URL.h"
#include "foundation/TerminalText.h"
#include "ui/core/ImageBounds.h"
#include "model/PictureDecoder.h"
#include "service/VTOPictureDownloads.h"

namespace vantuo {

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
            // Stored away from the downloads' queue, which every picture of
            // the screens shares.
            ns::DispatchQueue::global(ns::DispatchQueue::QoS::Utility)->async([self, outcome, bytes] {
                if (outcome == VTOPictureDownloads::Outcome::Bytes && bytes) self->store(*bytes);
                // Always: the next picture of the object waits for this one.
                self->done();
            });
        });
}

void ImageDownloadOperation::store(const ns::Data& bytes) {
    // Kept as they came, judged by their first bytes and size: the screens
    // decode a logo for their boxes when they show it, and a logo no screen
    // shows is never decoded (every logo of a catalogue was, when each was
    // checked here by a decode). Bytes a screen then finds no picture in
    // are refused by their digest, and not kept again.
    if (!model::mayKeepPicture(bytes)) {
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
