#include "ui/kit/UIImageView+Radio.h"

#include <algorithm>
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

// Decodes on the calling worker, with the pixels made ready to draw (the
// premultiplied copy), and keeps a picture in the image cache under
// `address` when there is one.
ui::UIImagePtr decodeHere(const ns::Data& data, const std::string& address, int shownPixels) {
    auto image = ui::UIImage::imageWithData(data, 1.0, shownPixels);
    if (!image) return nullptr;
    image->surface();
    if (!address.empty()) VTOImageCache::instance().setImage(image, address);
    return image;
}

void handOnMain(ui::UIImagePtr image, const ImageFetchedHandler& done) {
    ns::DispatchQueue::main()->async([image = std::move(image), done] { done(image); });
}

// The pixels a view shows a picture at: the larger of its sides at the
// display's density, once it is laid out; 0 (the largest any screen shows)
// before.
int shownPixelsOf(const ui::UIImageView& view) {
    const auto size = view.bounds().size;
    return ui::UIImage::shownPixelsFor(std::max(size.width, size.height));
}

// Shows the picture (or `fallback` for data that is no picture) if the
// view still wants this address.
void load(const std::shared_ptr<ui::UIImageView>& view, const ns::URL& url, bool useDefaultLogo,
          const ImageShownHandler& shown = {}) {
    const std::string address = url.absoluteString();
    std::weak_ptr<ui::UIImageView> weakView = view;
    fetchVTOImage(
        url,
        [weakView, address, useDefaultLogo, shown](const ui::UIImagePtr& image) {
            auto view = weakView.lock();
            if (!view || !stillWanted(*view, address)) return;
            view->setImage(image ? image : (useDefaultLogo ? defaultStationLogo() : nullptr));
            if (shown) shown(view->image());
        },
        shownPixelsOf(*view));
}

}  // namespace

void fetchVTOImage(const ns::URL& url, ImageFetchedHandler done, int shownPixels) {
    ns::DispatchQueue::global()->async([url, done = std::move(done), shownPixels] {
        const std::string address = url.absoluteString();
        net::URLRequest request(url, net::URLRequestCachePolicy::ReturnCacheDataElseLoad, kRemoteImageTimeout);
        if (auto disk = std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared())) {
            auto cached = disk->cachedResponseForRequest(request);
            if (cached && !cached->data().empty()) {
                handOnMain(decodeHere(cached->data(), address, shownPixels), done);
                return;
            }
        }
        auto task = net::URLSession::shared()->dataTaskWithRequest(
            request, [address, done, shownPixels](const ns::Data& data, const auto&, const auto&) {
                // No data (time-out, no connection): what shows now stays.
                if (data.empty()) return;
                handOnMain(decodeHere(data, address, shownPixels), done);
            });
        task->resume();
    });
}

void decodeVTOImage(ns::Data data, ImageFetchedHandler done, int shownPixels) {
    ns::DispatchQueue::global()->async([data = std::move(data), done = std::move(done), shownPixels] {
        handOnMain(decodeHere(data, {}, shownPixels), done);
    });
}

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
    if (auto cached = VTOImageCache::instance().imageForUrl(address, shownPixelsOf(*view))) {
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
    if (auto cached = VTOImageCache::instance().imageForUrl(address, shownPixelsOf(*view))) {
        view->setImage(cached);
        return;
    }
    load(view, *url, false);
}

}  // namespace vantuo
