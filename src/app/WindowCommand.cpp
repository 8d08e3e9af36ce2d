// The window program's command line as the terminal program sees it: which
// arguments open the window, and their usage lines. Kept apart from the
// window's code so that `vantuo play`, `--version` and `--help` link none
// of it (see docs/building.md, "Two programs").
#include <string>
#include <vector>

#include "app/WindowApp.h"

namespace vantuo::app {

namespace {
// The application's link scheme (kAppURLScheme in VTOAppDelegate.h, which
// this file does not include: it would bring the toolkit's headers).
constexpr const char* kWindowLinkPrefix = "vantuo://";
}  // namespace

std::string windowUsage() {
    return "       vantuo [--device D] [--scale N] [vantuo://LINK]   open the application in a window\n"
           "       vantuo open vantuo://LINK              the same, with a link\n"
           "       vantuo --screenshot FILE [--device D] [--scale N] [--after SECONDS] [vantuo://LINK]\n"
           "                                             launch headless (with the link), write the window as PNG\n"
           "  devices: phone-4, phone-4.7 (default), phone-5.5, pad, each also with -landscape\n"
           "  --scale: pixels per point, 1 to 4 (default: the display's density; 2 for screenshots)\n";
}

bool isWindowCommand(const std::vector<std::string>& args) {
    if (args.empty()) return true;
    const std::string& first = args.front();
    return first == "open" || first == "--device" || first == "--screenshot" || first == "--after" ||
           first == "--scale" || first.rfind(kWindowLinkPrefix, 0) == 0;
}

}  // namespace vantuo::app
