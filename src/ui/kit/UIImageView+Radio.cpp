#include "ui/kit/UIImageView+Radio.h"

#include <string>

#include "service/DiskURLCache.h"
#include "model/VTOImageCache.h"
#include "foundation/DispatchQueue.h"
#include "net/URLCache.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"

namespace vantuo {

namespace {

constexpr const char* kRequestedURLKey = "vto_requestedImageURL";

void rememberRequest(ui::UIImageView& view, const std::string& address) {
    view.layer().setValueForKey(kRequestedURLKey, ns::Value(address));
}

bool stillWanted(const ui::UIImageView& view, const std::string& address) {
    auto value = view.layer().valueForKey(kRequestedURLKey);
    return value && value->asString() == address;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Decodes, keeps a picture in the image cache, and shows it (or `fallback`
// for data that is no picture) on the main queue, if the view still wants
// this address.
void deliver(std::weak_ptr<ui::UIImageView> weakView, const std::string& address, const ns::Data& data,
             bool useDefaultLogo, const ImageShownHandler& shown) {
    auto image = ui::UIImage::imageWithData(data);
    if (image) VTOImageCache::instance().setImage(image, address);
    ns::DispatchQueue::main()->async([weakView, address, image, useDefaultLogo, shown] {
        auto view = weakView.lock();
        if (!view || !stillWanted(*view, address)) return;
        view->setImage(image ? image : (useDefaultLogo ? defaultStationLogo() : nullptr));
        if (shown) shown(view->image());
    });
}

void load(const std::shared_ptr<ui::UIImageView>& view, const ns::URL& url, bool useDefaultLogo,
          const ImageShownHandler& shown = {}) {
    const std::string address = url.absoluteString();
    std::weak_ptr<ui::UIImageView> weakView = view;
    ns::DispatchQueue::global()->async([weakView, url, address, useDefaultLogo, shown] {
        net::URLRequest request(url, net::URLRequestCachePolicy::ReturnCacheDataElseLoad, kRemoteImageTimeout);
        if (auto disk = std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared())) {
            auto cached = disk->cachedResponseForRequest(request);
            if (cached && !cached->data().empty()) {
                deliver(weakView, address, cached->data(), useDefaultLogo, shown);
                return;
            }
        }
        auto task = net::URLSession::shared()->dataTaskWithRequest(
            request, [weakView, address, useDefaultLogo, shown](const ns::Data& data, const auto&, const auto&) {
                // No data (time-out, no connection): what shows now stays.
                if (data.empty()) return;
                deliver(weakView, address, data, useDefaultLogo, shown);
            });
        task->resume();
    });
}

}  // namespace

ui::UIImagePtr defaultStationLogo() {
    static ui::UIImagePtr logo;
    if (!logo) logo = ui::UIImage::imageNamed("default_station_logo_100");
    return logo;
}

const std::vector<ui::UIImagePtr>& equalizerImages() {
    static const std::vector<ui::UIImagePtr> frames = [] {
        std::vector<ui::UIImagePtr> images;
        for (int i = 1; i <= 8; ++i)
            if (auto image = ui::UIImage::imageNamed("audio_charts_" + std::to_string(i))) images.push_back(image);
        return images;
    }();
    return frames;
}

void setVTOImageWithURL(const std::shared_ptr<ui::UIImageView>& view, const std::optional<ns::URL>& url,
                        ui::UIImagePtr placeholder, const ImageShownHandler& shown) {
    if (!view) return;
    if (!url || endsWith(url->absoluteString(), "userimages/")) {
        rememberRequest(*view, {});
        view->setImage(std::move(placeholder));
        if (shown) shown(view->image());
        return;
    }
    const std::string address = url->absoluteString();
    rememberRequest(*view, address);
    if (auto cached = VTOImageCache::instance().imageForUrl(address)) {
        view->setImage(cached);
        if (shown) shown(view->image());
        return;
    }
    defaultStationLogo();
    view->setImage(std::move(placeholder));
    if (shown) shown(view->image());
    load(view, *url, true, shown);
}

void setVTOImageWithURL(const std::shared_ptr<ui::UIImageView>& view, const std::optional<ns::URL>& url) {
    if (!view || !url) return;
    const std::string address = url->absoluteString();
    rememberRequest(*view, address);
    if (auto cached = VTOImageCache::instance().imageForUrl(address)) {
        view->setImage(cached);
        return;
    }
    load(view, *url, false);
}

}  // namespace vantuo
