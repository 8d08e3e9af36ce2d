#include "ui/browse/HighlightsVC.h"

namespace vantuo {

HighlightsVC::HighlightsVC() = default;
HighlightsVC::~HighlightsVC() = default;

}  // namespace vantuo
