#include "ui/kit/VTORemoteImageView.h"

#include <algorithm>

#include "ui/core/UIImage.h"

namespace vantuo {

int VTORemoteImageView::shownPixels() const {
    const auto size = bounds().size;
    return ui::UIImage::shownPixelsFor(std::max(size.width, size.height));
}

void VTORemoteImageView::whenLaidOut(BoxHandler handler, int shownAlready) {
    handler_ = std::move(handler);
    given_ = shownAlready;
    offerBox();
}

void VTORemoteImageView::boundsSizeDidChange(ui::CGSize oldSize) {
    ui::UIImageView::boundsSizeDidChange(oldSize);
    offerBox();
}

void VTORemoteImageView::offerBox() {
    const int box = shownPixels();
    if (!handler_ || box <= given_) return;
    given_ = box;
    // A copy: the handler may replace itself.
    const BoxHandler handler = handler_;
    handler(box);
}

}  // namespace vantuo
