/*
 * Names an item by section and row, ordered by section first, with a hash so it can key unordered
 * containers.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace ui {

// A row of a table or an item of a collection within its section.
struct NSIndexPath {
    int section = 0;
    int row = 0;

    constexpr NSIndexPath() = default;
    // The row comes first in the argument list, although section is declared first.
    constexpr NSIndexPath(int row_, int section_) : section(section_), row(row_) {}
    static constexpr NSIndexPath forRow(int row, int section) { return NSIndexPath(row, section); }
    static constexpr NSIndexPath forItem(int item, int section) { return NSIndexPath(item, section); }
    constexpr int item() const { return row; }

    friend constexpr bool operator==(const NSIndexPath&, const NSIndexPath&) = default;
    friend constexpr auto operator<=>(const NSIndexPath& a, const NSIndexPath& b) {
        return a.section != b.section ? a.section <=> b.section : a.row <=> b.row;
    }
    std::string description() const { return "[" + std::to_string(section) + ", " + std::to_string(row) + "]"; }
};

}  // namespace ui

template <>
struct std::hash<ui::NSIndexPath> {
    std::size_t operator()(const ui::NSIndexPath& p) const noexcept {
        // Puts the section in the high 32 bits and the row, cast to unsigned so that a negative
        // row does not spill into them, in the low bits; section 1, row 2 gives 4294967298.
        return std::hash<long long>()((static_cast<long long>(p.section) << 32) ^ static_cast<unsigned>(p.row));
    }
};
