#pragma once

#include <optional>

#include "foundation/Value.h"
#include "model/VTOStation.h"
#include "service/VTOStationStore.h"
#include "ui/browse/VTOListViewController.h"

namespace vantuo {

// The list from which the listener picks the alarm's station: my stations,
// then the recently played ones, then the editors' tips, each station once
// and at most 100. A tapped row's station goes to the tapped-row block;
// the chooser stores nothing.
class VTOAlarmStationChooserViewController : public VTOListViewController {
public:
    static constexpr std::size_t kMaximumStations = 100;

    VTOAlarmStationChooserViewController();

    ItemsSignal fetchAll() override;

    // The three lists joined in order, without repeats (by uid), cut at 100;
    // a list that failed (absent) counts as empty.
    static ns::Array joinedStations(const std::optional<VTOStationList>& mine,
                                    const std::optional<VTOStationList>& recent,
                                    const std::optional<VTOStationList>& tips);
};

}  // namespace vantuo
