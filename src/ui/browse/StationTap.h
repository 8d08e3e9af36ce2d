#pragma once

#include "data/ManagedObject.h"

namespace ui {
class UIView;
}

namespace vantuo {

// Posts "VTOStationTapNotification" for a stored station: the tapped view as
// object, the station's dictionary under "station" (empty without one).
void postStationTapNotification(const ui::UIView* sender, const cd::ManagedObjectPtr& station);

}  // namespace vantuo
