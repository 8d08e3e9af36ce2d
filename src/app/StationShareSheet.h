#pragma once

// The share entry of the station menus: the activity sheet with the
// station's name and the address of its web page. The launch installs it
// for the full-screen player and the lists.

#include <optional>

#include "foundation/URL.h"
#include "foundation/Value.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/Geometry.h"

namespace vantuo {

// The station's web page: its subdomain as the first label of the web
// host's domain (https://techno-tower.example.com/). Absent without a
// subdomain that is a plain host label, or without a web host.
std::optional<ns::URL> stationWebPageURL(const ns::Value& station);

// Presents the sheet over `over`; on the pad it points at `sourceRect` in
// `over`'s view. A station with neither name nor address shows nothing.
void presentStationShareSheet(const ns::Value& station, ui::UIViewController& over, ui::CGRect sourceRect);

}  // namespace vantuo
