#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "foundation/Value.h"
#include "ui/lists/UICollectionView.h"
#include "ui/lists/UICollectionViewCell.h"
#include "ui/lists/UITableView.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// What a list cell offers the array data source: it shows one item.
class VTOListCell {
public:
    virtual ~VTOListCell() = default;
    virtual void configureWithData(const ns::Value& data, long row) = 0;
};

// The name a one-label list cell shows for an item: a filter value's
// localized name, or the item itself when it is a string; nothing for any
// other item (the label then keeps what it showed).
std::optional<std::string> vto_listCellNameForData(const ns::Value& data);

// A cell class as the data source needs it: the reuse identifier, the
// height the screens lay out with, and how to make one for a table or a
// collection. Make it with VTOListCellClass::of<Cell>().
struct VTOListCellClass {
    std::string reuseIdentifier;
    std::function<double()> cellHeight;
    std::function<ui::UITableViewCellPtr(const std::string&)> makeTableCell;
    std::function<std::shared_ptr<ui::UICollectionViewCell>()> makeCollectionCell;

    template <class Cell>
    static VTOListCellClass of() {
        static_assert(std::is_base_of_v<VTOListCell, Cell>, "a list cell class implements VTOListCell");
        VTOListCellClass c;
        c.reuseIdentifier = Cell::reuseIdentifier();
        c.cellHeight = [] { return static_cast<double>(Cell::cellHeight()); };
        if constexpr (std::is_base_of_v<ui::UITableViewCell, Cell>)
            c.makeTableCell = [](const std::string& id) -> ui::UITableViewCellPtr {
                return ui::UIView::make<Cell>(ui::UITableViewCellStyle::Default, id);
            };
        if constexpr (std::is_base_of_v<ui::UICollectionViewCell, Cell>)
            c.makeCollectionCell = [] { return ui::UIView::make<Cell>(); };
        return c;
    }

    // Registers the class under its reuse identifier (a class of the other
    // kind is not registered, and the view logs the unknown identifier).
    void registerWith(ui::UITableView& table) const;
    void registerWith(ui::UICollectionView& collection) const;
};

}  // namespace vantuo
