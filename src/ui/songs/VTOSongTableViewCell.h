#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "rx/Disposable.h"
#include "rx/Signal.h"
#include "ui/kit/VTOSongRowCell.h"
#include "ui/kit/VTOTableViewCell.h"
#include "ui/songs/VTOSongView.h"

namespace vantuo {

// The row of the song lists: one song view over the row (2 points stay free
// under it), without the playing icon. The list swipes it for like and
// unlike, and opens the row's song in the store on a buy tap.
class VTOSongTableViewCell : public VTOTableViewCell, public VTOSongRowCell {
public:
    static std::string reuseIdentifier() { return "VTOSongTableViewCell"; }
    // 52 on a phone, 62 on any other idiom.
    static double cellHeight();

    explicit VTOSongTableViewCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                                  std::string reuseIdentifier = "VTOSongTableViewCell");
    ~VTOSongTableViewCell() override;
    std::string className() const override { return "VTOSongTableViewCell"; }

    const std::optional<VTOSongInfo>& songInfo() const { return songView_->songInfo(); }
    void setSongInfo(std::optional<VTOSongInfo> song) { songView_->setSongInfo(std::move(song)); }
    bool showPlayingIcon() const { return songView_->showPlayingIcon(); }
    void setShowPlayingIcon(bool show) { songView_->setShowPlayingIcon(show); }
    // The song view's buy taps.
    const rx::Signal<bool>& shoppingSignal() const { return shoppingSignal_; }
    VTOSongView& songView() const { return *songView_; }

    // Held until the row is reused (the list's subscription to the buy taps).
    void setReuseSubscription(rx::Disposable subscription);

    // `data` is the row's song (a VTOSongInfo object or its JSON record);
    // the playing icon goes off. The row is not used.
    void configureWithData(const ns::Value& data, long row) override;
    void prepareForReuse() override;
    std::optional<VTOSongInfo> rowSongInfo() const override { return songInfo(); }

private:
    std::shared_ptr<VTOSongView> songView_;
    rx::Signal<bool> shoppingSignal_;
    rx::Disposable reuseSubscription_;
};

// The song an item of the song lists holds.
std::optional<VTOSongInfo> vto_songInfoFromItem(const ns::Value& item);

}  // namespace vantuo
