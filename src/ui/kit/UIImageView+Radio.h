#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/URL.h"
#include "model/StoredStation.h"
#include "ui/kit/VTORemoteImageView.h"

namespace vantuo {

// Shows the picture at `url` in the view: from the image cache at once when
// a copy for the view's box was decoded before; else the placeholder now
// and the picture once it is fetched (VTORemotePictures: each address once
// a launch) and decoded for the box the view is laid out at. A view not
// laid out yet asks when it is, and a view that grows asks again for its
// larger box. Data that is not a picture shows the default station logo;
// no data leaves the placeholder. No address, or a user-picture address
// without a file name ("userimages/"), shows the placeholder. Call on the
// main thread.
//
// The view remembers what it asked for last: an answer for an earlier
// address that arrives later is dropped, so a reused row never shows
// another station's logo.
// `shown`, when given, gets each image the view is given on the way (the
// placeholder, then the picture or the default logo), on the main thread.
using ImageShownHandler = std::function<void(const ui::UIImagePtr&)>;
void setVTOImageWithURL(const std::shared_ptr<VTORemoteImageView>& view, const std::optional<ns::URL>& url,
                        ui::UIImagePtr placeholder, const ImageShownHandler& shown = {});
// The same without placeholder or default logo: no address does nothing,
// the current image stays until the answer, and data that is not a picture
// clears the image.
void setVTOImageWithURL(const std::shared_ptr<VTORemoteImageView>& view, const std::optional<ns::URL>& url);

// Shows a picture kept in the store (its bytes), decoded on a worker for
// the box the view is laid out at, as above; the view is empty meanwhile
// (a reused row shows nothing of the station before). No bytes, or bytes
// that hold no picture, show `fallback` and call `noPicture`. `shown` as
// above (the empty view is not told). Main thread.
void setVTOImageWithData(VTORemoteImageView& view, const ns::Value& bytes, ui::UIImagePtr fallback,
                         const std::function<void()>& noPicture = {}, const ImageShownHandler& shown = {});

// Shows a station's logo kept in the store (StoredStation::logo100 and
// logo175) as setVTOImageWithData does: asked by the digest it is kept
// under, so that a copy kept at an earlier start for the view's box is
// decoded and the logo's own bytes are read from the store only when none
// serves. A logo an older version kept in the station's row is shown from
// those bytes. The first stored logo shown starts the tidying of what older
// versions and earlier runs left (EntityManager::tidyStoredLogos). Main
// thread.
void setVTOImageWithStoredLogo(VTORemoteImageView& view, const StoredLogo& logo, ui::UIImagePtr fallback,
                               const std::function<void()>& noPicture = {}, const ImageShownHandler& shown = {});

// Fetches the picture at `url` (VTORemotePictures) and decodes it on a
// worker, ready to draw, for a box of `shownPixels` (the largest it is
// shown at, in pixels at the display's density: UIImage::shownPixelsFor),
// keeping it in the image cache; `done` gets it on the main queue (null
// for data that is no picture). No data calls nothing.
using ImageFetchedHandler = std::function<void(const ui::UIImagePtr&)>;
void fetchVTOImage(const ns::URL& url, int shownPixels, ImageFetchedHandler done);

// The eight equaliser frames, in order; the same list on every call.
const std::vector<ui::UIImagePtr>& equalizerImages();
// "default_station_logo_100", loaded once.
ui::UIImagePtr defaultStationLogo();

}  // namespace vantuo
