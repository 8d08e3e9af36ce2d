#pragma once

#include <mutex>

typedef struct _PangoContext PangoContext;

namespace ui::detail {

// The one Pango context that measures and lays out all text: unhinted
// metrics and unrounded glyph positions in points, so sizes do not depend
// on the scale text is later drawn at. Hold textMutex() while using it.
PangoContext* textContext();
// The same with a fixed base direction (right to left when `rightToLeft`),
// for layouts whose paragraphs take their direction from the text layout
// rather than from Pango.
PangoContext* textContext(bool rightToLeft);
std::recursive_mutex& textMutex();

}  // namespace ui::detail
