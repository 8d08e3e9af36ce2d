#include "app/StationShareSheet.h"

#include <string>
#include <vector>

#include "service/RadioRestAPI.h"
#include "share/ActivityViewController.h"
#include "share/views/ActivitySheet.h"
#include "ui/core/UIView.h"

namespace vantuo {

namespace {

std::string textOf(const ns::Value& station, const char* key) {
    auto value = station.isNull() ? std::nullopt : station.valueForKey(key);
    return value && value->isString() ? *value->getString() : std::string();
}

// Letters, digits and inner hyphens only: the subdomain comes from the web
// service and becomes part of a host name.
bool isHostLabel(const std::string& label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

}  // namespace

std::optional<ns::URL> stationWebPageURL(const ns::Value& station) {
    const auto subdomain = textOf(station, "subdomain");
    if (!isHostLabel(subdomain)) return std::nullopt;
    const auto web = RadioRestAPI::webHostAddress();  // https://www.<domain>
    if (!web) return std::nullopt;
    constexpr std::string_view kPrefix = "https://www.";
    if (web->rfind(kPrefix, 0) != 0) return std::nullopt;
    return ns::URL::parse("https://" + subdomain + "." + web->substr(kPrefix.size()) + "/");
}

void presentStationShareSheet(const ns::Value& station, ui::UIViewController& over, ui::CGRect sourceRect) {
    std::vector<share::ActivityViewController::Entry> items;
    if (auto name = textOf(station, "name"); !name.empty()) items.emplace_back(share::Item(name));
    if (auto url = stationWebPageURL(station)) items.emplace_back(share::Item(*url));
    if (items.empty()) return;
    auto activity = share::ActivityViewController::create(std::move(items));
    if (auto* popover = activity->popoverPresentationController()) {
        popover->sourceView = std::static_pointer_cast<void>(over.view());
        popover->sourceRect = {sourceRect.origin.x, sourceRect.origin.y, sourceRect.size.width, sourceRect.size.height};
    }
    over.presentViewController(std::make_shared<share::ActivitySheet>(activity), true);
}

}  // namespace vantuo
