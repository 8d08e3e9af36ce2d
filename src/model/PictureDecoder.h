#pragma once

#include <functional>

#include "foundation/Value.h"
#include "ui/core/UIImage.h"

namespace vantuo::model {

// Turns bytes from outside into a picture the screens can show (null when
// they are none, or beyond the image bounds). The program that shows
// pictures installs the toolkit's decoder at launch (the application
// delegate does). A program without one (the terminal player) fetches and
// stores no pictures: it shows none, and it could not tell a picture from
// other bytes, which the screens would then decode again at every launch.
using PictureDecoder = std::function<ui::UIImagePtr(const ns::Data& bytes)>;
// The PNG form of a decoded picture: what is stored where a picture is kept
// as PNG. Installed with the decoder, for the same reason: the toolkit's
// encoder would bring the drawing libraries into every program.
using PictureEncoder = std::function<ns::Data(const ui::UIImage& picture)>;

// An empty decoder removes it (and the encoder).
void installPictureDecoder(PictureDecoder decoder, PictureEncoder pngEncoder = {});
bool hasPictureDecoder();
// Null without an installed decoder. Safe from any thread.
ui::UIImagePtr decodePicture(const ns::Data& bytes);
// The picture in `bytes` as PNG; empty when they hold none or nothing is
// installed. Safe from any thread.
ns::Data pictureAsPNG(const ns::Data& bytes);
inline bool isShowablePicture(const ns::Data& bytes) { return decodePicture(bytes) != nullptr; }

}  // namespace vantuo::model
