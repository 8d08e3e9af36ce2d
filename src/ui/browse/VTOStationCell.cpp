/*
 * A table cell that hosts one list banner, inset inside its content view. It forwards the rank and
 * the station data to the banner, and keeps the station itself so it can post play requests for
 * its row. The banner is held weakly, so every use locks it first and skips the step if it is
 * gone.
 */
#include "ui/browse/VTOStationCell.h"

#include "device/Device.h"
#include "foundation/NotificationCenter.h"
#include "model/PlayRequest.h"
#include "ui/browse/VTOStationListStationBannerView.h"
#include "ui/core/ConstraintMaker.h"

namespace vantuo {

double VTOStationCell::cellHeight() {
    return device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Phone ? 74 : 90;
}

VTOStationCell::VTOStationCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : VTOTableViewCell(style, std::move(reuseIdentifier)) {
    auto banner = ui::UIView::make<VTOStationListStationBannerView>();
    contentView().addSubview(banner);
    ui::makeConstraints(*banner, [&](ui::ConstraintMaker& make) {
        // The insets are 3 at the top, 2 at the bottom and 10 on each side, so the banner is 5
        // points shorter than the content view.
        make.top().equalTo(contentView()).offset(3);
        make.leading().equalTo(contentView()).offset(10);
        make.bottom().equalTo(contentView()).offset(-2);
        make.trailing().equalTo(contentView()).offset(-10);
    });
    banner_ = banner;
    // Starts at -1, so a fresh cell's rank badge is hidden.
    setRank(-1);
    setAccessoryType(ui::UITableViewCellAccessoryType::None);
}

void VTOStationCell::setRank(long rank) {
    rank_ = rank;
    if (auto b = banner_.lock()) b->setRank(rank);
}

void VTOStationCell::configureWithData(const ns::Value& data, long) {
    auto b = banner_.lock();
    if (b) b->setStation(data);
    station_ = data;
    const auto allowed = data.valueForKey("isAllowed");
    // Only a true `isAllowed` clears the banner background; a missing or false key leaves the
    // background as it was.
    if (b && allowed && allowed->asBool()) b->setBackgroundColor(ui::UIColor::clearColor());
    setSwipeDisabled(false);
}

void VTOStationCell::prepareForReuse() {
    VTOTableViewCell::prepareForReuse();
    // The play button's state belonged to the station the reused cell showed before, so it is
    // reset along with the cell.
    if (auto b = banner_.lock()) b->playButton().prepareForReuse();
}

void VTOStationCell::postNotification(const std::string& name) {
    if (station_.isNull()) return;
    PlayRequest(station_).post(name.c_str(), this);
}

}  // namespace vantuo
