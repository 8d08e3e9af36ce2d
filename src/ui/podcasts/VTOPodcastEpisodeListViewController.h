#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/Value.h"
#include "ui/browse/VTOListViewController.h"
#include "ui/podcasts/VTOPodcastEpisodeView.h"

namespace vantuo {

// The episodes of one podcast in expandable rows, read from the station
// value's episode records (sorted by episode number). The station page shows
// it as a section; its header opens every stored episode of the podcast
// ("PodcastEpisodesTable"). A tap opens or closes a row, one row open at a
// time; playing is the row's own button. Row heights are measured with an
// off-screen episode view and kept per row and state until the width or the
// items change.
class VTOPodcastEpisodeListViewController : public VTOListViewController {
public:
    static std::shared_ptr<VTOPodcastEpisodeListViewController> initWithType(VTOContentType type, ns::Value station,
                                                                             std::string title,
                                                                             std::string analyticsScreen,
                                                                             std::string analyticsHeaderClickScheme);

    VTOPodcastEpisodeListViewController(VTOContentType type, ns::Value station);

    const ns::Value& station() const { return station_; }
    // The open row; -1 when none.
    long expandedRow() const { return expandedRow_; }

    ItemsSignal fetchAll() override;
    ItemsSignal fetchNumberOfItems(unsigned long count) override;
    void didTapHeader() override;

    ui::CGFloat heightForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) override;
    void willDisplayCell(ui::UITableView& table, ui::UITableViewCell& cell, ui::NSIndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) override;

protected:
    void setupSignals() override;

private:
    ItemsSignal episodesSignal(std::optional<unsigned long> count) const;
    void clearHeightCaches();

    ns::Value station_;
    long expandedRow_ = -1;
    std::map<std::string, double> heights_;
    std::map<std::string, double> expandedHeights_;
    // The table width the cached heights were measured at.
    double measuredWidth_ = -1;
    std::shared_ptr<VTOPodcastEpisodeView> sizingView_;
};

}  // namespace vantuo
