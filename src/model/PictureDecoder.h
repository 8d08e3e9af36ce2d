#pragma once

#include <functional>
#include <string>

#include "foundation/Value.h"
#include "ui/core/UIImage.h"

namespace vantuo::model {

// Turns bytes from outside into a picture the screens can show (null when
// they are none, or beyond the image bounds). The program that shows
// pictures installs the toolkit's decoder at launch (the application
// delegate does). A program without one (the terminal player) fetches and
// stores no pictures: it shows none, and it could not tell a picture from
// other bytes, which the screens would then decode again at every launch.
// The picture comes back for the box it is shown in at most,
// `shownPoints` a side (UIImage::imageWithData; 0: the largest any screen
// shows).
using PictureDecoder = std::function<ui::UIImagePtr(const ns::Data& bytes, double shownPoints)>;
// The PNG form of a decoded picture: what is stored where a picture is kept
// as PNG. Installed with the decoder, for the same reason: the toolkit's
// encoder would bring the drawing libraries into every program.
using PictureEncoder = std::function<ns::Data(const ui::UIImage& picture)>;

// An empty decoder removes it (and the encoder).
void installPictureDecoder(PictureDecoder decoder, PictureEncoder pngEncoder = {});
bool hasPictureDecoder();
// Null without an installed decoder. Safe from any thread.
ui::UIImagePtr decodePicture(const ns::Data& bytes, double shownPoints);
// The picture in `bytes` as PNG, brought to `shownPoints`; empty when they
// hold none or nothing is installed. Safe from any thread.
ns::Data pictureAsPNG(const ns::Data& bytes, double shownPoints);
// Whether bytes that arrived are worth keeping as a picture, judged without
// decoding them (a store's logos are decoded when a screen shows them, not
// when they arrive): only a program with a decoder installed keeps any,
// and it keeps bytes within the pictures' bounds of a kind the decoders
// read. Bytes that turn out to hold no picture are refused when a screen
// decodes them, by their digest (isRefusedPicture), and not kept again.
bool mayKeepPicture(const ns::Data& bytes);
// Whether this run's pictures refuse the one named `digest` (refused when
// decoded, or recorded for good); false without a decoder installed.
bool isRefusedPicture(const std::string& digest);
// The most points a side a screen shows a station's logo at (the pad's
// standing player).
inline constexpr double kLargestLogoPoints = 340;

}  // namespace vantuo::model
