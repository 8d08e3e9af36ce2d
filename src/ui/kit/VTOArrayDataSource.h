#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "rx/Signal.h"
#include "rx/Subject.h"
#include "ui/kit/VTOListCell.h"
#include "ui/lists/UICollectionView.h"
#include "ui/lists/UILocalizedIndexedCollation.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

// The one data source of the list screens: an array of items served
// through one cell class to a table or a collection, optionally in the
// alphabetical sections of the current locale with an index, optionally
// cut to a number of rows. Every station it serves learns this source and
// the list's name, so players can find the list from the station. Main
// thread only. Make it with a dataSource… factory (it must be shared).
class VTOArrayDataSource : public ns::Object,
                           public ui::UITableViewDataSource,
                           public ui::UICollectionViewDataSource {
public:
    // Further set-up of a configured cell: the cell, its item, its row.
    using ConfigureBlock = std::function<void(ui::UIView& cell, const ns::Value& item, long row)>;

    static std::shared_ptr<VTOArrayDataSource> dataSourceWithCellClass(VTOListCellClass cellClass,
                                                                       ConfigureBlock configBlock = {});
    static std::shared_ptr<VTOArrayDataSource> dataSourceWithIndex(bool withIndex, VTOListCellClass cellClass,
                                                                   ConfigureBlock configBlock = {});
    template <class Cell>
    static std::shared_ptr<VTOArrayDataSource> dataSourceWithCellClass(ConfigureBlock configBlock = {}) {
        return dataSourceWithCellClass(VTOListCellClass::of<Cell>(), std::move(configBlock));
    }

    VTOArrayDataSource(bool withIndex, VTOListCellClass cellClass, ConfigureBlock configBlock);
    std::string className() const override { return "VTOArrayDataSource"; }

    // The items in display order; none until first assigned. Each
    // assignment stamps the leading stations and rebuilds the sections.
    const std::optional<ns::Array>& dataArray() const { return dataArray_; }
    void setDataArray(std::optional<ns::Array> items);
    // Every later assignment of the items (not the value at subscription),
    // sent on the assigning thread after the sections are rebuilt.
    rx::Signal<std::optional<ns::Array>> dataArraySignal() const { return dataArrayChanges_; }

    const VTOListCellClass& cellClass() const { return cellClass_; }
    bool withIndex() const { return withIndex_; }
    void setWithIndex(bool withIndex);
    // One array per section title of the collation (possibly empty).
    const std::vector<ns::Array>& sectionedData() const { return sectionedData_; }
    // Copied onto the stations at the next assignment of the items.
    const std::optional<std::string>& stationListName() const { return stationListName_; }
    void setStationListName(std::optional<std::string> name) { stationListName_ = std::move(name); }
    // Most rows a table shows without the index; 0 = all.
    unsigned long limitItems() const { return limitItems_; }
    void setLimitItems(unsigned long limit) { limitItems_ = limit; }
    const ConfigureBlock& configBlock() const { return configBlock_; }

    // The item at an index path (tables and collections); null outside.
    ns::Value dataForTableIndexPath(ui::NSIndexPath indexPath) const;

    // Tables.
    int numberOfSectionsInTableView(ui::UITableView&) override;
    int numberOfRowsInSection(ui::UITableView&, int section) override;
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) override;
    std::string titleForHeaderInSection(ui::UITableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::UITableView&) override;
    int sectionForSectionIndexTitle(ui::UITableView&, const std::string& title, int index) override;
    bool canEditRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return true; }
    bool canMoveRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return true; }
    void commitEditingStyle(ui::UITableView&, ui::UITableViewCellEditingStyle, ui::NSIndexPath) override {}
    // Moves the item (not in index mode) and reports a bookmarked station's
    // or song's new place to the service without waiting for the answer.
    void moveRowAtIndexPath(ui::UITableView&, ui::NSIndexPath from, ui::NSIndexPath to) override;

    // Collections: one section of every item (no limit, no index).
    int numberOfItemsInSection(ui::UICollectionView&, int section) override;
    std::shared_ptr<ui::UICollectionViewCell> cellForItemAtIndexPath(ui::UICollectionView& collection,
                                                                     ui::NSIndexPath indexPath) override;

private:
    void stampStations();
    void rebuildSections();
    void configure(ui::UIView& cell, const ns::Value& item, long row) const;
    std::shared_ptr<const ui::UILocalizedIndexedCollation> collation() const;

    VTOListCellClass cellClass_;
    ConfigureBlock configBlock_;
    std::optional<ns::Array> dataArray_;
    rx::Subject<std::optional<ns::Array>> dataArrayChanges_;
    bool withIndex_ = false;
    std::vector<ns::Array> sectionedData_;
    // The collation the sections were built with, so titles match them.
    std::shared_ptr<const ui::UILocalizedIndexedCollation> sectionCollation_;
    std::optional<std::string> stationListName_;
    unsigned long limitItems_ = 0;
};

}  // namespace vantuo
