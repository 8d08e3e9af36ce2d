#pragma once

#include <memory>

#include "ui/core/UIView.h"

namespace vantuo {

// Adds the view as the last subview of `parent` and hands it back, so a
// view can be made, added and kept in one expression.
template <class V>
std::shared_ptr<V> addSubviewReturn(ui::UIView& parent, std::shared_ptr<V> view) {
    parent.addSubview(view);
    return view;
}

}  // namespace vantuo
