#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/URL.h"
#include "ui/core/UIImageView.h"

namespace vantuo {

// Seconds a picture may take to arrive.
inline constexpr double kRemoteImageTimeout = 15;

// Shows the picture at `url` in the view: from the image cache at once when
// it was seen before; else the placeholder now and, from the background,
// the disk URL cache's answer or a download. Data that is not a picture
// shows the default station logo; no data leaves the placeholder. No
// address, or a user-picture address without a file name ("userimages/"),
// shows the placeholder. Call on the main thread.
//
// The picture is decoded at the size the view is laid out at (the largest
// any screen shows before it is); a smaller copy in the cache does not
// serve a larger view.
//
// The view remembers the address it asked for last: an answer for an
// earlier address that arrives later is dropped, so a reused row never
// shows another station's logo.
// `shown`, when given, gets each image the view is given on the way (the
// placeholder, then the picture or the default logo), on the main thread.
using ImageShownHandler = std::function<void(const ui::UIImagePtr&)>;
void setVTOImageWithURL(const std::shared_ptr<ui::UIImageView>& view, const std::optional<ns::URL>& url,
                        ui::UIImagePtr placeholder, const ImageShownHandler& shown = {});
// The same without placeholder or default logo: no address does nothing,
// the current image stays until the answer, and data that is not a picture
// clears the image.
void setVTOImageWithURL(const std::shared_ptr<ui::UIImageView>& view, const std::optional<ns::URL>& url);

// Fetches the picture at `url` (the disk URL cache's answer, else a
// download) and decodes it on a worker, ready to draw, at `shownPixels`
// (the largest it is shown at, in pixels; see UIImage::imageWithData),
// keeping it in the image cache; `done` gets it on the main queue (null for
// data that is no picture). No data calls nothing.
using ImageFetchedHandler = std::function<void(const ui::UIImagePtr&)>;
void fetchVTOImage(const ns::URL& url, ImageFetchedHandler done, int shownPixels = 0);
// Decodes outside bytes on a worker, ready to draw, at `shownPixels`;
// `done` gets the image (null for data that is no picture) on the main
// queue.
void decodeVTOImage(ns::Data data, ImageFetchedHandler done, int shownPixels = 0);

// The eight equaliser frames, in order; the same list on every call.
const std::vector<ui::UIImagePtr>& equalizerImages();
// "default_station_logo_100", loaded once.
ui::UIImagePtr defaultStationLogo();

}  // namespace vantuo
