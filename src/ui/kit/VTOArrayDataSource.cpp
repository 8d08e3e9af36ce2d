/*
 * Feeds table and collection views from one optional array of items. setDataArray stores the
 * array, stamps its leading stations with this source and the list name, rebuilds the sections
 * when the array differs, and then publishes the array on dataArrayChanges_. With the index on,
 * rebuildSections groups the items into collation sections and sorts each one, and the table
 * methods read sectionedData_. With the index off, they read the flat array, cut to limitItems_
 * rows. A row move reorders the flat array locally and then asks the matching store to save the
 * order.
 */
#include "ui/kit/VTOArrayDataSource.h"

#include "model/VTOSongInfo.h"
#include "model/VTOStation.h"
#include "service/VTOSongStore.h"
#include "service/VTOStationStore.h"
#include "ui/kit/VTOCollatableModel.h"

namespace vantuo {

std::shared_ptr<VTOArrayDataSource> VTOArrayDataSource::dataSourceWithCellClass(VTOListCellClass cellClass,
                                                                                ConfigureBlock configBlock) {
    return dataSourceWithIndex(false, std::move(cellClass), std::move(configBlock));
}

std::shared_ptr<VTOArrayDataSource> VTOArrayDataSource::dataSourceWithIndex(bool withIndex, VTOListCellClass cellClass,
                                                                            ConfigureBlock configBlock) {
    // Made through make_shared so that weak_from_this in stampStations finds an owner.
    return std::make_shared<VTOArrayDataSource>(withIndex, std::move(cellClass), std::move(configBlock));
}

VTOArrayDataSource::VTOArrayDataSource(bool withIndex, VTOListCellClass cellClass, ConfigureBlock configBlock)
    : cellClass_(std::move(cellClass)), configBlock_(std::move(configBlock)), withIndex_(withIndex) {}

void VTOArrayDataSource::setDataArray(std::optional<ns::Array> items) {
    // Compared before the move: an equal array keeps its sections, but its stations are stamped
    // again and the value is still sent to subscribers.
    const bool distinct = items != dataArray_;
    dataArray_ = std::move(items);
    stampStations();
    if (distinct) rebuildSections();
    dataArrayChanges_.sendNext(dataArray_);
}

void VTOArrayDataSource::setWithIndex(bool withIndex) {
    // Turning the index off leaves sectionedData_ as it is, because rebuildSections returns at
    // once; the table methods then ignore it.
    withIndex_ = withIndex;
    rebuildSections();
}

// The leading run of stations learns this source and the list's name; the
// first item that is not a station ends the run.
void VTOArrayDataSource::stampStations() {
    if (!dataArray_) return;
    // Null for a source not held by a shared pointer: the stations then
    // learn only the list name.
    auto self = weak_from_this().lock();
    for (const ns::Value& item : *dataArray_) {
        auto station = item.getObjectAs<VTOStation>();
        // For [station, station, song, station], only the first two are stamped.
        if (!station) break;
        station->setDataSource(std::const_pointer_cast<ns::Object>(self));
        station->setStationListName(stationListName_);
    }
}

std::shared_ptr<const ui::UILocalizedIndexedCollation> VTOArrayDataSource::collation() const {
    // Before the first rebuild no collation is stored, so the current one answers the index
    // questions.
    return sectionCollation_ ? sectionCollation_ : ui::UILocalizedIndexedCollation::currentCollation();
}

void VTOArrayDataSource::rebuildSections() {
    // A missing or empty array, or the index being off, keeps the sections from the last rebuild.
    if (!withIndex_ || !dataArray_ || dataArray_->empty()) return;
    auto first = dataArray_->front().getObject();
    if (!first) return;
    // When the first item's kind has no collation property, no sections are built.
    const std::optional<std::string> selector = vto_collationSelectorForObject(*first);
    if (!selector) return;

    auto collation = ui::UILocalizedIndexedCollation::currentCollation();
    // Every item is sorted by the first one's property; an item without it
    // (a plain string among stations) sorts as an empty name, under "#".
    auto key = [&](const ns::Value& item) -> std::string {
        auto object = item.getObject();
        if (!object) return {};
        auto value = object->valueForKey(*selector);
        return value ? value->asString() : std::string();
    };
    // One bucket per section title, so a section number is also an index into the titles.
    const std::size_t count = collation->sectionTitles().size();
    std::vector<ns::Array> sections(count);
    for (const ns::Value& item : *dataArray_) {
        // An item whose section falls outside the titles is left out of the indexed view.
        const int section = collation->sectionForObject(item, key);
        if (section >= 0 && static_cast<std::size_t>(section) < count) sections[section].push_back(item);
    }
    for (ns::Array& section : sections) section = collation->sortedArrayFromArray(section, key);
    sectionedData_ = std::move(sections);
    sectionCollation_ = std::move(collation);
    stampStations();
}

ns::Value VTOArrayDataSource::dataForTableIndexPath(ui::NSIndexPath indexPath) const {
    // A negative or out-of-range row gives an empty value rather than failing.
    if (indexPath.row < 0) return {};
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (withIndex_) {
        if (indexPath.section < 0 || static_cast<std::size_t>(indexPath.section) >= sectionedData_.size()) return {};
        const ns::Array& section = sectionedData_[indexPath.section];
        return row < section.size() ? section[row] : ns::Value();
    }
    if (!dataArray_ || row >= dataArray_->size()) return {};
    return (*dataArray_)[row];
}

int VTOArrayDataSource::numberOfSectionsInTableView(ui::UITableView&) {
    // With the index on there can be zero sections, for example before the first rebuild.
    return withIndex_ ? static_cast<int>(sectionedData_.size()) : 1;
}

int VTOArrayDataSource::numberOfRowsInSection(ui::UITableView&, int section) {
    if (withIndex_) {
        if (section < 0 || static_cast<std::size_t>(section) >= sectionedData_.size()) return 0;
        return static_cast<int>(sectionedData_[section].size());
    }
    const std::size_t count = dataArray_ ? dataArray_->size() : 0;
    // A limitItems_ of 0 means no limit. With 50 items and a limit of 10, the table shows 10 rows.
    // The limit applies only without the index.
    if (limitItems_ != 0 && limitItems_ < count) return static_cast<int>(limitItems_);
    return static_cast<int>(count);
}

void VTOArrayDataSource::configure(ui::UIView& cell, const ns::Value& item, long row) const {
    // A VTOListCell configures itself first; the block then runs for any cell, list cell or not.
    if (auto* listCell = dynamic_cast<VTOListCell*>(&cell)) listCell->configureWithData(item, row);
    if (configBlock_) configBlock_(cell, item, row);
}

ui::UITableViewCellPtr VTOArrayDataSource::cellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(cellClass_.reuseIdentifier, indexPath);
    // A null cell from the table is returned without being configured.
    if (cell) configure(*cell, dataForTableIndexPath(indexPath), indexPath.row);
    return cell;
}

std::string VTOArrayDataSource::titleForHeaderInSection(ui::UITableView&, int section) {
    if (!withIndex_ || section < 0 || static_cast<std::size_t>(section) >= sectionedData_.size()) return {};
    // Sections with no items get no header.
    if (sectionedData_[section].empty()) return {};
    const auto& titles = collation()->sectionTitles();
    return static_cast<std::size_t>(section) < titles.size() ? titles[section] : std::string();
}

std::vector<std::string> VTOArrayDataSource::sectionIndexTitlesForTableView(ui::UITableView&) {
    if (!withIndex_) return {};
    return collation()->sectionIndexTitles();
}

int VTOArrayDataSource::sectionForSectionIndexTitle(ui::UITableView&, const std::string&, int index) {
    // The title is ignored; only its index goes to the collation.
    return collation()->sectionForSectionIndexTitleAtIndex(index);
}

void VTOArrayDataSource::moveRowAtIndexPath(ui::UITableView&, ui::NSIndexPath from, ui::NSIndexPath to) {
    // Only the flat list can be reordered; moves made while the index is on are ignored.
    if (from == to || withIndex_ || !dataArray_) return;
    const std::size_t count = dataArray_->size();
    if (from.row < 0 || to.row < 0 || static_cast<std::size_t>(from.row) >= count ||
        static_cast<std::size_t>(to.row) >= count)
        return;
    // The move is made on a copy, which is stored through setDataArray so that stations are
    // stamped and subscribers hear of the new order.
    ns::Array items = *dataArray_;
    ns::Value moved = items[from.row];
    items.erase(items.begin() + from.row);
    items.insert(items.begin() + to.row, moved);
    // The item now above the moved one. Moving row 3 to row 0 leaves none, so the store is sent
    // nullopt.
    const ns::Value previous = to.row > 0 ? items[to.row - 1] : ns::Value();
    setDataArray(std::move(items));

    // The service learns the new order when the answer comes; a failure
    // leaves the local order as moved.
    if (auto station = moved.getObjectAs<VTOStation>()) {
        // A neighbour of another kind counts as none.
        auto before = previous.getObjectAs<VTOStation>();
        // The subscription's handlers ignore the value, the error and the completion.
        VTOStationStore::sharedStore()
            ->reorderStationBookmark(station->uid(), before ? before->uid() : std::nullopt)
            .subscribe([](const bool&) {}, [](const auto&) {}, [] {});
    } else if (auto song = moved.getObjectAs<VTOSongInfo>()) {
        auto before = previous.getObjectAs<VTOSongInfo>();
        VTOSongStore::sharedStore()
            ->reorderSongBookmark(song->songId(), before ? before->songId() : std::nullopt)
            .subscribe([](const bool&) {}, [](const auto&) {}, [] {});
    }
}

int VTOArrayDataSource::numberOfItemsInSection(ui::UICollectionView&, int) {
    // Collection views count the whole flat array, with no limit and no sections.
    return dataArray_ ? static_cast<int>(dataArray_->size()) : 0;
}

std::shared_ptr<ui::UICollectionViewCell> VTOArrayDataSource::cellForItemAtIndexPath(ui::UICollectionView& collection,
                                                                                     ui::NSIndexPath indexPath) {
    auto cell = collection.dequeueReusableCellWithReuseIdentifier(cellClass_.reuseIdentifier, indexPath);
    // Uses the same lookup as table cells, so with the index on, the path's section chooses the
    // sectioned list.
    if (cell) configure(*cell, dataForTableIndexPath(indexPath), indexPath.item());
    return cell;
}

}  // namespace vantuo
