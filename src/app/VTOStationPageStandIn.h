#pragma once

#include "foundation/Value.h"
#include "ui/controllers/UIViewController.h"

namespace vantuo {

// What a tapped station opens until the station page is built: the
// station's whole record is fetched, then a podcast shows its episodes and a
// radio station the titles it played (100), with a share button in the bar.
ui::UIViewControllerPtr makeStationPageStandIn(const ns::Value& station);

}  // namespace vantuo
