/*
 * A table cell that hosts one VTOSongView, forwards song and playing-icon state to it and exposes
 * its buy-tap signal. The list hands it a subscription through setReuseSubscription, and the cell
 * disposes that subscription when it is replaced, on reuse and on destruction, so buy taps only
 * reach the song the row shows.
 */
#include "ui/songs/VTOSongTableViewCell.h"

#include "device/Device.h"
#include "mapping/JSONAdapter.h"
#include "ui/core/ConstraintMaker.h"

namespace vantuo {

double VTOSongTableViewCell::cellHeight() {
    // 52 points on a phone, 62 on any other idiom.
    return device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Phone ? 52 : 62;
}

VTOSongTableViewCell::VTOSongTableViewCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : VTOTableViewCell(style, std::move(reuseIdentifier)) {
    songView_ = VTOSongView::view();
    songView_->setShowPlayingIcon(false);
    ui::UIView& content = contentView();
    content.addSubview(songView_);
    ui::makeConstraints(*songView_,
                        [&](ui::ConstraintMaker& make) { make.edges().equalTo(content).insets({0, 0, 2, 0}); });
    // The signal is taken once here; each subscriber to it attaches its own button target.
    shoppingSignal_ = songView_->shoppingSignal();
}

VTOSongTableViewCell::~VTOSongTableViewCell() { reuseSubscription_.dispose(); }

void VTOSongTableViewCell::setReuseSubscription(rx::Disposable subscription) {
    // The old subscription is disposed before the new one is stored.
    reuseSubscription_.dispose();
    reuseSubscription_ = std::move(subscription);
}

void VTOSongTableViewCell::configureWithData(const ns::Value& data, long) {
    setSongInfo(vto_songInfoFromItem(data));
    setShowPlayingIcon(false);
}

void VTOSongTableViewCell::prepareForReuse() {
    VTOTableViewCell::prepareForReuse();
    reuseSubscription_.dispose();
    reuseSubscription_ = rx::Disposable();
}

std::optional<VTOSongInfo> vto_songInfoFromItem(const ns::Value& item) {
    // An item holding a VTOSongInfo object gives a copy of it; a dictionary is mapped through
    // JSONAdapter; any other value, or a failed mapping, gives nullopt.
    if (auto song = item.getObjectAs<VTOSongInfo>()) return *song;
    if (item.getDictionary()) {
        if (auto song = mapping::JSONAdapter::modelOfClass<VTOSongInfo>(item)) return *song;
    }
    return std::nullopt;
}

}  // namespace vantuo
