/*
 * Offers the view's box to its handler again each time it grows: given_ holds the box last
 * offered, answered_ the largest box a picture came for, and ask_ the request in flight. Every
 * offer goes through offerBox, which queues at most one offerNow per main-queue turn.
 */
#include "ui/kit/VTORemoteImageView.h"

#include <algorithm>

#include "foundation/DispatchQueue.h"
#include "ui/core/UIImage.h"

namespace vantuo {

int VTORemoteImageView::shownPixels() const {
    const auto size = bounds().size;
    // A 60 by 40 view gives 60, which shownPixelsFor turns into pixels at the display's density.
    return ui::UIImage::shownPixelsFor(std::max(size.width, size.height));
}

void VTORemoteImageView::whenLaidOut(BoxHandler handler, int shownAlready) {
    withdrawAsk();
    handler_ = std::move(handler);
    given_ = answered_ = shownAlready;
    offerBox();
}

void VTORemoteImageView::holdAsk(VTORemotePictures::AskPtr ask) {
    withdrawAsk();
    ask_ = std::move(ask);
}

void VTORemoteImageView::answered(int box) {
    answered_ = std::max(answered_, box);
    // An ask for a larger box since stays.
    if (box >= given_) ask_.reset();
}

void VTORemoteImageView::boundsSizeDidChange(ui::CGSize oldSize) {
    ui::UIImageView::boundsSizeDidChange(oldSize);
    offerBox();
}

void VTORemoteImageView::showingMayHaveChanged() {
    ui::UIImageView::showingMayHaveChanged();
    if (isShowing()) {
        shown_ = true;
        offerBox();
    } else if (shown_) {
        withdrawAsk();
        // Unanswered offers are forgotten: with 120 offered but only 60 answered, given_ drops to
        // 60, so back in sight 120 is offered again.
        given_ = answered_;
    }
}

void VTORemoteImageView::offerBox() {
    // The flag folds the many size changes of one layout pass into a single queued offer.
    if (!handler_ || offerQueued_ || !mayAsk() || shownPixels() <= given_) return;
    offerQueued_ = true;
    std::weak_ptr<ui::UIView> weak = weak_from_this();
    ns::DispatchQueue::main()->async([weak] {
        auto view = std::static_pointer_cast<VTORemoteImageView>(weak.lock());
        if (!view) return;
        view->offerQueued_ = false;
        view->offerNow();
    });
}

void VTORemoteImageView::offerNow() {
    const int box = shownPixels();
    // Checked again, because by the time the queued block runs the view may have shrunk, been
    // parked or lost its handler.
    if (!handler_ || !mayAsk() || box <= given_) return;
    given_ = box;
    withdrawAsk();
    // A copy: the handler may replace itself.
    const BoxHandler handler = handler_;
    handler(box);
}

void VTORemoteImageView::withdrawAsk() {
    if (auto ask = std::move(ask_)) ask->cancel();
    ask_.reset();
}

}  // namespace vantuo
