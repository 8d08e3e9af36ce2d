#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/UIView.h"
#include "ui/lists/NSIndexPath.h"

namespace ui {

// Views that scrolled out of sight, parked by reuse identifier until a list
// needs one again, and the factories that make a new one when none is
// parked. Only the list that owns the pool touches it (main thread).
class ReusePool {
public:
    using Factory = std::function<UIViewPtr()>;

    // A later registration under the same identifier replaces the factory
    // and drops the views the old one made; a null factory unregisters.
    void registerFactory(const std::string& identifier, Factory factory);
    bool isRegistered(const std::string& identifier) const;

    // A parked view (`reused` true) or a new one; null when nothing is
    // registered under the identifier or the factory gave nothing. Asked
    // for an element, the view parked from that element comes first.
    UIViewPtr dequeue(const std::string& identifier, bool* reused = nullptr,
                      std::optional<NSIndexPath> element = std::nullopt);
    // Parks a view for later, with the element it showed; ignored for
    // identifiers not registered.
    void enqueue(const std::string& identifier, UIViewPtr view, std::optional<NSIndexPath> element = std::nullopt);

    std::size_t parkedCount(const std::string& identifier) const;
    // Views made by the factories since the pool began (or was cleared).
    std::size_t createdCount() const { return created_; }
    // Drops the parked views (the factories stay).
    void clear();

private:
    std::map<std::string, Factory> factories_;
    struct Parked {
        UIViewPtr view;
        std::optional<NSIndexPath> element;
    };
    std::map<std::string, std::vector<Parked>> parked_;
    std::size_t created_ = 0;
};

}  // namespace ui
