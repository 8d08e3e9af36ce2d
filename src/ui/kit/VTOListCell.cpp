/*
 * Picks the text a one-label cell shows for an item, and registers a cell class with a table or a
 * collection through its factories.
 */
#include "ui/kit/VTOListCell.h"

namespace vantuo {

std::optional<std::string> vto_listCellNameForData(const ns::Value& data) {
    // An object item gives its localizedName only; an object without one gives nothing, not its
    // description.
    if (auto object = data.getObject()) {
        if (auto name = object->valueForKey("localizedName")) return name->asString();
        return std::nullopt;
    }
    if (const std::string* text = data.getString()) return *text;
    return std::nullopt;
}

void VTOListCellClass::registerWith(ui::UITableView& table) const {
    if (makeTableCell) table.registerClass(reuseIdentifier, makeTableCell);
}

void VTOListCellClass::registerWith(ui::UICollectionView& collection) const {
    if (makeCollectionCell) collection.registerCell(reuseIdentifier, makeCollectionCell);
}

}  // namespace vantuo
