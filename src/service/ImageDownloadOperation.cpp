#include "service/ImageDownloadOperation.h"

#include <exception>
#include <optional>
#include <string>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/URL.h"
#include "foundation/TerminalText.h"
#include "ui/core/ImageBounds.h"
#include "model/PictureDecoder.h"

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
    net::URLRequest request(*url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    auto self = std::static_pointer_cast<ImageDownloadOperation>(shared_from_this());
    auto task = sharedSession()->downloadTaskWithRequest(
        request, [self](const std::optional<std::filesystem::path>& location,
                        const std::optional<net::HTTPURLResponse>& response, const std::optional<ns::Error>& error) {
            if (!error && response && response->statusCode() == 200 && location) {
                // One read: byte by byte, a list of megabyte logos took half
                // the window's CPU at a start.
                const std::optional<std::string> file = ns::readFile(*location);
                const ns::Data bytes = file ? ns::Data(file->begin(), file->end()) : ns::Data();
                // Only a picture that decodes within the image bounds is
                // stored: a store holding one that does not would be
                // decoded again on every launch.
                if (bytes.empty()) {
                } else if (!model::isShowablePicture(bytes)) {
                    ns::Log::info("rest", "picture not stored: it is no picture within the bounds: " +
                                              ns::quotedInLog(self->imageURL_));
                } else {
                    try {
                        self->store_->saveImageData(bytes, self->imageURL_, self->imageName_, self->entityID_);
                    } catch (const std::exception& e) {
                        ns::Log::error("rest", std::string("picture not stored: ") + e.what());
                    }
                }
            }
            // Always: the next picture of the object waits for this one.
            self->done();
        });
    task->resume();
}

void ImageDownloadOperation::done() { finish(); }

}  // namespace vantuo
