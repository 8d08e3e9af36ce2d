#pragma once

#include <string>
#include <variant>

#include "foundation/Object.h"
#include "foundation/URL.h"
#include "foundation/Value.h"

namespace share {

// An image as sharing passes it on: encoded bytes (for mail and the
// clipboard) and, when the caller has one, the image object itself.
struct ImageItem {
    ns::Data bytes;
    std::string mimeType = "image/png";
    ns::ObjectPtr image{};
    bool operator==(const ImageItem& o) const { return bytes == o.bytes && mimeType == o.mimeType; }
};

// One thing to share or copy: a text, an address or an image.
using Item = std::variant<std::string, ns::URL, ImageItem>;

}  // namespace share
