/*
 * Connects image views to pictures fetched by address or kept in the store. Each entry point fills
 * a PictureRequest with a cache key, a way to ask VTORemotePictures for a pixel box, a
 * placeholder, a no-picture action and a shown callback, then hands it to show. show tags the
 * view's layer with the key and shows a cached copy or the placeholder. It then registers a layout
 * callback that asks for the picture at the laid-out box; each answer checks the tag before
 * touching the view, so only the view's latest request lands. forget clears both the tag and the
 * callback.
 */
#include "ui/kit/UIImageView+Radio.h"

#include <string>
#include <utility>

#include "model/EntityManager.h"
#include "model/VTOImageCache.h"
#include "ui/kit/VTORemotePictures.h"

namespace vantuo {

namespace {

// The layer holds the key of the last request under this name, and stillWanted compares against
// it.
constexpr const char* kRequestedURLKey = "vto_requestedImageURL";

void rememberRequest(ui::UIImageView& view, const std::string& key) {
    view.layer().setValueForKey(kRequestedURLKey, ns::Value(key));
}

bool stillWanted(const ui::UIImageView& view, const std::string& key) {
    auto value = view.layer().valueForKey(kRequestedURLKey);
    return value && value->asString() == key;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// One picture a view asks for: its key in the image cache, how to ask
// VTORemotePictures for a box, what to show before it and for no picture.
struct PictureRequest {
    std::string key;
    std::function<VTORemotePictures::AskPtr(int box, VTORemotePictures::Handler done)> ask;
    // Shown while nothing is at hand; nothing when not set (the image stays).
    std::optional<ui::UIImagePtr> placeholder;
    std::function<void(VTORemoteImageView& view)> noPicture;
    ImageShownHandler shown;
    // False keeps `shown` from hearing of the placeholder.
    bool tellsPlaceholder = true;
};

void showImage(VTORemoteImageView& view, ui::UIImagePtr image, const ImageShownHandler& shown) {
    view.setImage(std::move(image));
    if (shown) shown(view.image());
}

// Asks for the picture at the view's box once it is laid out, and again
// for a larger box when it grows; a copy the image cache holds for the box
// shows at once, with no placeholder before it.
void show(const std::shared_ptr<VTORemoteImageView>& view, PictureRequest request) {
    rememberRequest(*view, request.key);
    // A box of 0 or less skips the cache lookup.
    const int box = view->shownPixels();
    ui::UIImagePtr cached = box > 0 ? VTOImageCache::instance().imageForUrl(request.key, box) : nullptr;
    if (cached)
        showImage(*view, cached, request.shown);
    else if (request.placeholder)
        showImage(*view, *request.placeholder, request.tellsPlaceholder ? request.shown : ImageShownHandler());
    // The callbacks hold the view weakly, so a view gone before the answer is not kept alive and
    // the answer is dropped.
    std::weak_ptr<VTORemoteImageView> weakView = view;
    // One shared copy of the request serves the layout callback and every answer closure it
    // creates.
    auto shared = std::make_shared<const PictureRequest>(std::move(request));
    view->whenLaidOut(
        [weakView, shared](int box) {
            auto view = weakView.lock();
            if (!view || !stillWanted(*view, shared->key)) return;
            // Another request may have filled the cache for this box since, and a copy found there
            // saves the fetch.
            if (auto copy = VTOImageCache::instance().imageForUrl(shared->key, box)) {
                view->answered(box);
                showImage(*view, copy, shared->shown);
                return;
            }
            view->holdAsk(shared->ask(box, [weakView, shared, box](const ui::UIImagePtr& image) {
                auto view = weakView.lock();
                if (!view || !stillWanted(*view, shared->key)) return;
                view->answered(box);
                // A null answer runs noPicture when it is set; otherwise the view keeps what it
                // shows.
                if (image)
                    showImage(*view, image, shared->shown);
                else if (shared->noPicture)
                    shared->noPicture(*view);
            }));
        },
        cached ? box : 0);
}

void forget(VTORemoteImageView& view) {
    // An empty key makes every answer still in flight fail stillWanted, and the empty callback
    // replaces the pending layout one.
    rememberRequest(view, {});
    view.whenLaidOut({});
}

PictureRequest requestFor(const ns::URL& url) {
    PictureRequest request;
    request.key = url.absoluteString();
    request.ask = [url](int box, VTORemotePictures::Handler done) {
        return VTORemotePictures::shared().pictureAt(url, box, std::move(done));
    };
    return request;
}

}  // namespace

void setVTOImageWithURL(const std::shared_ptr<VTORemoteImageView>& view, const std::optional<ns::URL>& url,
                        ui::UIImagePtr placeholder, const ImageShownHandler& shown) {
    if (!view) return;
    if (!url || endsWith(url->absoluteString(), "userimages/")) {
        // Forgetting first keeps an earlier request for this reused view from replacing the
        // placeholder.
        forget(*view);
        showImage(*view, std::move(placeholder), shown);
        return;
    }
    // Loads the default logo here, on the caller's thread, so the static is set before any answer
    // needs it.
    defaultStationLogo();
    PictureRequest request = requestFor(*url);
    request.placeholder = std::move(placeholder);
    request.noPicture = [shown](VTORemoteImageView& view) { showImage(view, defaultStationLogo(), shown); };
    request.shown = shown;
    show(view, std::move(request));
}

void setVTOImageWithURL(const std::shared_ptr<VTORemoteImageView>& view, const std::optional<ns::URL>& url) {
    if (!view || !url) return;
    PictureRequest request = requestFor(*url);
    request.noPicture = [](VTORemoteImageView& view) { view.setImage(nullptr); };
    show(view, std::move(request));
}

namespace {

// A picture named by its key, asked for as `ask` does, shown as the rows
// show their stored logos: nothing while it decodes, `fallback` and
// `noPicture` for none.
void showKeyed(VTORemoteImageView& view, const std::string& key,
               std::function<VTORemotePictures::AskPtr(int, VTORemotePictures::Handler)> ask, ui::UIImagePtr fallback,
               const std::function<void()>& noPicture, const ImageShownHandler& shown) {
    if (key.empty()) {
        forget(view);
        showImage(view, std::move(fallback), shown);
        if (noPicture) noPicture();
        return;
    }
    PictureRequest request;
    request.key = key;
    request.ask = std::move(ask);
    // An engaged but null placeholder empties the view while the picture decodes, where an unset
    // one would leave the previous image.
    request.placeholder = ui::UIImagePtr();
    request.tellsPlaceholder = false;
    request.noPicture = [fallback = std::move(fallback), noPicture, shown](VTORemoteImageView& view) {
        showImage(view, fallback, shown);
        if (noPicture) noPicture();
    };
    request.shown = shown;
    // shared_from_this needs the view to be owned by a shared_ptr already.
    show(std::static_pointer_cast<VTORemoteImageView>(view.shared_from_this()), std::move(request));
}

}  // namespace

void setVTOImageWithData(VTORemoteImageView& view, const ns::Value& bytes, ui::UIImagePtr fallback,
                         const std::function<void()>& noPicture, const ImageShownHandler& shown) {
    const ns::Data* data = bytes.getData();
    // The key comes from the bytes themselves; missing or empty data gives an empty key and takes
    // the fallback path.
    const std::string key = data && !data->empty() ? VTORemotePictures::keyForBytes(*data) : std::string();
    // The bytes are copied into a shared buffer that the ask closure owns, so they outlive the
    // caller's value.
    auto picture = key.empty() ? nullptr : std::make_shared<const ns::Data>(*data);
    showKeyed(
        view, key,
        [key, picture](int box, VTORemotePictures::Handler done) {
            return VTORemotePictures::shared().pictureIn(picture, box, std::move(done), key);
        },
        std::move(fallback), noPicture, shown);
}

void setVTOImageWithStoredLogo(VTORemoteImageView& view, const StoredLogo& logo, ui::UIImagePtr fallback,
                               const std::function<void()>& noPicture, const ImageShownHandler& shown) {
    // What older versions and earlier runs left is tidied, once a run:
    // logos kept in the rows moved out, logos no station names removed.
    if (!logo.empty())
        if (auto em = EntityManager::sharedInstance()) em->tidyStoredLogos();
    if (logo.digest.empty()) {
        setVTOImageWithData(view, logo.bytesInRow, std::move(fallback), noPicture, shown);
        return;
    }
    const std::string& digest = logo.digest;
    showKeyed(
        view, VTORemotePictures::keyForDigest(digest),
        [digest](int box, VTORemotePictures::Handler done) {
            return VTORemotePictures::shared().pictureStored(digest, box, std::move(done));
        },
        std::move(fallback), noPicture, shown);
}

void fetchVTOImage(const ns::URL& url, int shownPixels, ImageFetchedHandler done) {
    VTORemotePictures::shared().pictureAt(url, shownPixels, std::move(done));
}

ui::UIImagePtr defaultStationLogo() {
    static ui::UIImagePtr logo;
    // A failed load leaves it null, so later calls try again.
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

}  // namespace vantuo
