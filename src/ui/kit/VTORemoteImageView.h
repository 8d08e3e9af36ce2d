#pragma once

#include <functional>
#include <memory>

#include "ui/core/UIImageView.h"
#include "ui/kit/VTORemotePictures.h"

namespace vantuo {

// An image view for pictures from outside (logos, user pictures, covers):
// it tells the box it draws them in, the pixels of its larger side at the
// display's density, so that a picture is decoded for that box and not
// before the box is known. A row made a moment ago has no size yet; asked
// then, a picture came back at the largest size any screen shows, some
// fifty times the pixels of a row's logo.
//
// It asks only while it can be seen: a view that leaves sight (its row
// scrolled away and parked by its list, or taken out of its window)
// withdraws its ask, so that the rows on screen are decoded first and a
// list of a hundred logos does not decode the ones nobody looks at.
class VTORemoteImageView : public ui::UIImageView {
public:
    std::string className() const override { return "VTORemoteImageView"; }

    // The box the view draws in now: 0 before it is laid out.
    int shownPixels() const;

    // `handler` gets the box once the view is laid out, and again whenever
    // the view grows past the last box it was given (a rotation, a wider
    // column): a picture drawn larger is decoded again for it. A smaller
    // view keeps what it has. With `shownAlready`, the view has a picture
    // for that box: only a larger one is offered. A new handler replaces
    // the one before (a reused row shows another station) and withdraws
    // what that one asked; an empty one stops.
    //
    // The box is offered on the main queue's next turn, and only while the
    // view can be seen, or has never been (a view made apart from any
    // window): rows a list lays out and parks again in one pass, and
    // sizes a layout passes through, ask for nothing. A view that leaves
    // sight withdraws its ask (holdAsk); back in sight, its box is offered
    // again unless the picture came for it (answered).
    using BoxHandler = std::function<void(int shownPixels)>;
    void whenLaidOut(BoxHandler handler, int shownAlready = 0);
    // What the handler asked for its box: withdrawn when the view leaves
    // sight, is given another handler, or asks for a larger box.
    void holdAsk(VTORemotePictures::AskPtr ask);
    // The picture for `box` came (or was found to be none).
    void answered(int box);

protected:
    void boundsSizeDidChange(ui::CGSize oldSize) override;
    void showingMayHaveChanged() override;

private:
    bool mayAsk() const { return isShowing() || !shown_; }
    void offerBox();
    void offerNow();
    void withdrawAsk();

    BoxHandler handler_;
    // The box offered last, and the one the picture came for.
    int given_ = 0;
    int answered_ = 0;
    // Whether it has been seen: until then it asks wherever it is.
    bool shown_ = false;
    bool offerQueued_ = false;
    VTORemotePictures::AskPtr ask_;
};

}  // namespace vantuo
