#pragma once

// What a run of the window program has shown, read from its log as it
// comes, so that a test ends the run once what it asserts is there (not a
// few seconds after something near it).

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Every notice the log says is being told ("telling the listener: TITLE")
// has been shown as an alert. The alert comes on a later turn of the run
// loop than the telling, and may wait there for a screen on its way out:
// a run stopped as soon as the tabs show can end before it.
inline bool toldNoticesShown(const std::string& log) {
    const std::string telling = "telling the listener: ";
    for (auto at = log.find(telling); at != std::string::npos; at = log.find(telling, at + 1)) {
        const auto start = at + telling.size();
        const auto end = log.find('\n', start);
        if (end == std::string::npos) return false;
        if (log.find("shown: alert \"\u2068" + log.substr(start, end - start)) == std::string::npos) return false;
    }
    return true;
}

// The tab interface shown, every told notice shown, and every one of the
// texts in the log.
inline std::function<bool(const std::string&)> tabsShownWith(std::vector<std::string> texts = {}) {
    texts.push_back("shown: tab interface");
    return [texts](const std::string& log) {
        return toldNoticesShown(log) && std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
                   return log.find(text) != std::string::npos;
               });
    };
}

}  // namespace testsupport
