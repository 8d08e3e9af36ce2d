#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/core/NSLayoutConstraint.h"

// The visual format language, as far as screens use it:
//   [H:|V:] [|] (connection [view])* [connection |]
//   view        [name] or [name(predicates)]       size of the view
//   connection  nothing (flush), - (standard spacing: 8 between views, 20
//               to the superview's edge) or -predicates-
//   predicates  one predicate, or (p1,p2,…)
//   predicate   [==|<=|>=] (number | metric | view name) [@priority]
// A view name in a size predicate relates the two views' sizes ("[a(==b)]").
// Alignment options add "all views share this attribute" constraints
// between neighbours.
namespace ui {

inline constexpr double kLayoutSuperviewSpacing = 20;

struct VisualFormatResult {
    std::vector<NSLayoutConstraintPtr> constraints;
    // Empty on success; otherwise what is wrong and where, with the format
    // and a caret under the position.
    std::string error;
    size_t errorPosition = 0;
    bool ok() const { return error.empty(); }
};

VisualFormatResult parseVisualFormat(const std::string& format, NSLayoutFormatOptions options,
                                     const std::map<std::string, double>& metrics,
                                     const std::map<std::string, NSLayoutItem>& views);

}  // namespace ui
