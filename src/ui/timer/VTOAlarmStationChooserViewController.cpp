/*
 * Offers a list of stations to choose one for the alarm. fetchAll asks the store for my stations,
 * recents and editor tips in parallel. A failed or empty list counts as no stations. Once all
 * three have answered, joinedStations merges them in that order into one deduplicated array of at
 * most kMaximumStations.
 */
#include "ui/timer/VTOAlarmStationChooserViewController.h"

#include <unordered_set>

#include "foundation/Bundle.h"
#include "service/VTOStationFilter.h"
#include "service/VTOStationStore.h"
#include "ui/kit/VTOArrayDataSource.h"
#include "ui/timer/VTOTimerSettingsCell.h"

namespace vantuo {

namespace {

using StationsSignal = rx::Signal<std::optional<VTOStationList>>;

// A list that fails, or ends without sending, counts as empty.
StationsSignal emptyOnFailure(StationsSignal stations) {
    // The first value wins: a list that sends one keeps it, a failure becomes nullopt, and a
    // completion without values gets the appended nullopt. Each signal therefore gives one value,
    // which zip needs in order to emit.
    return stations.catchTo(StationsSignal::just(std::nullopt))
        .concat(StationsSignal::just(std::nullopt))
        .take(1);
}

}  // namespace

VTOAlarmStationChooserViewController::VTOAlarmStationChooserViewController() : VTOListViewController(VTOContentTypeFull) {
    setTitle(ns::localized("vto_label_chooseStation"));
    setPlaceholderText(ns::localized("vto_label_foundStationsEmpty"));
    setDataSource(VTOArrayDataSource::dataSourceWithCellClass<VTOTimerSettingsCell>());
}

ns::Array VTOAlarmStationChooserViewController::joinedStations(const std::optional<VTOStationList>& mine,
                                                               const std::optional<VTOStationList>& recent,
                                                               const std::optional<VTOStationList>& tips) {
    ns::Array out;
    std::vector<const VTOStation*> seen;
    // Order sets priority: mine, then recent, then tips. With mine [A,B], recent [B,C] and tips
    // [A,D], the result is [A,B,C,D] as long as the maximum allows four.
    for (const auto* list : {&mine, &recent, &tips}) {
        if (!*list) continue;
        for (const VTOStation& station : **list) {
            // The check runs before each station, so the result never goes past kMaximumStations.
            if (out.size() >= kMaximumStations) return out;
            bool repeated = false;
            for (const VTOStation* s : seen)
                if (*s == station) {
                    repeated = true;
                    break;
                }
            if (repeated) continue;
            // seen points into the caller's lists, which outlive this call.
            seen.push_back(&station);
            out.push_back(ns::Value(std::make_shared<VTOStation>(station)));
        }
    }
    return out;
}

VTOContentViewController::ItemsSignal VTOAlarmStationChooserViewController::fetchAll() {
    auto store = VTOStationStore::sharedStore();
    auto mine = emptyOnFailure(store->fetchStationsWithFilter(VTOStationFilter::filterWithType(VTOStationFilterTypeMyStations)));
    auto recent = emptyOnFailure(store->fetchStationsWithFilter(VTOStationFilter::filterWithType(VTOStationFilterTypeRecents)));
    auto tips = emptyOnFailure(store->fetchStationsWithFilter(VTOStationFilter::filterWithType(VTOStationFilterTypeEditorTips)));
    // zip waits until all three lists have answered and then joins them once.
    return rx::zip(mine, recent, tips).map([](const std::tuple<std::optional<VTOStationList>, std::optional<VTOStationList>,
                                                               std::optional<VTOStationList>>& lists) {
        return std::optional<ns::Array>(
            joinedStations(std::get<0>(lists), std::get<1>(lists), std::get<2>(lists)));
    });
}

}  // namespace vantuo
