#pragma once

#include <functional>

#include "ui/core/UIImageView.h"

namespace vantuo {

// An image view for pictures from outside (logos, user pictures, covers):
// it tells the box it draws them in, the pixels of its larger side at the
// display's density, so that a picture is decoded for that box and not
// before the box is known. A row made a moment ago has no size yet; asked
// then, a picture came back at the largest size any screen shows, some
// fifty times the pixels of a row's logo.
class VTORemoteImageView : public ui::UIImageView {
public:
    std::string className() const override { return "VTORemoteImageView"; }

    // The box the view draws in now: 0 before it is laid out.
    int shownPixels() const;

    // `handler` gets the box at once when the view is laid out, else as
    // soon as it is, and again whenever the view grows past the last box
    // it was given (a rotation, a wider column): a picture drawn larger is
    // decoded again for it. A smaller view keeps what it has. With
    // `shownAlready`, the view has a picture for that box: only a larger
    // one is offered. A new handler replaces the one before (a reused row
    // shows another station); an empty one stops.
    using BoxHandler = std::function<void(int shownPixels)>;
    void whenLaidOut(BoxHandler handler, int shownAlready = 0);

protected:
    void boundsSizeDidChange(ui::CGSize oldSize) override;

private:
    void offerBox();

    BoxHandler handler_;
    int given_ = 0;
};

}  // namespace vantuo
