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

// An empty decoder removes it.
void installPictureDecoder(PictureDecoder decoder);
bool hasPictureDecoder();
// Null without an installed decoder. Safe from any thread.
ui::UIImagePtr decodePicture(const ns::Data& bytes);
inline bool isShowablePicture(const ns::Data& bytes) { return decodePicture(bytes) != nullptr; }

}  // namespace vantuo::model
