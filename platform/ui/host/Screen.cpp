/*
 * Keeps a fixed table of device models with their portrait sizes and idioms, builds Screen values
 * from it by profile name or model, and holds the process-wide main screen behind a mutex. The
 * constructor swaps width and height for landscape and appends the landscape suffix to the name,
 * which named() strips off again. The scale stays at its default of 2 unless withScale replaces
 * it.
 */
#include "ui/host/Screen.h"

#include <cmath>
#include <mutex>

namespace ui {

namespace {

struct Model {
    const char* name;
    CGSize portrait;
    UIUserInterfaceIdiom idiom;
};

constexpr Model kModels[] = {
    {"phone-4", {320, 480}, UIUserInterfaceIdiom::Phone},
    {"phone-4.7", {375, 667}, UIUserInterfaceIdiom::Phone},
    {"phone-5.5", {414, 736}, UIUserInterfaceIdiom::Phone},
    {"pad", {768, 1024}, UIUserInterfaceIdiom::Pad},
};

// Linear search by exact name; an unknown name gives null, which each caller handles its own way.
const Model* findModel(std::string_view name) {
    for (const auto& m : kModels)
        if (name == m.name) return &m;
    return nullptr;
}

std::mutex& mainMutex() {
    static std::mutex m;
    return m;
}

Screen& mainScreen() {
    // Made on first use, so main() returns the default profile until setMain runs.
    static Screen s = Screen::defaultProfile();
    return s;
}

}  // namespace

Screen::Screen(std::string model, CGSize portrait, UIUserInterfaceIdiom idiom, UIInterfaceOrientation orientation)
    : model_(std::move(model)), idiom_(idiom), orientation_(orientation) {
    // Landscape swaps the sides: phone-4.7's 375 by 667 becomes 667 by 375.
    size_ = orientation == UIInterfaceOrientation::Portrait ? portrait : CGSize{portrait.height, portrait.width};
    name_ = model_ + (orientation == UIInterfaceOrientation::Landscape ? "-landscape" : "");
}

std::optional<Screen> Screen::named(std::string_view name) {
    constexpr std::string_view kLandscape = "-landscape";
    auto orientation = UIInterfaceOrientation::Portrait;
    // The strict size check keeps a bare "-landscape" from leaving an empty model name;
    // "pad-landscape" becomes "pad" in landscape.
    if (name.size() > kLandscape.size() && name.substr(name.size() - kLandscape.size()) == kLandscape) {
        orientation = UIInterfaceOrientation::Landscape;
        name.remove_suffix(kLandscape.size());
    }
    const Model* m = findModel(name);
    if (!m) return std::nullopt;
    return Screen(m->name, m->portrait, m->idiom, orientation);
}

Screen Screen::profile(std::string_view model, UIInterfaceOrientation orientation) {
    const Model* m = findModel(model);
    // An unknown model falls back to the table's second entry, the 4.7 inch phone.
    if (!m) m = &kModels[1];
    return Screen(m->name, m->portrait, m->idiom, orientation);
}

std::vector<Screen> Screen::allProfiles() {
    std::vector<Screen> out;
    for (auto o : {UIInterfaceOrientation::Portrait, UIInterfaceOrientation::Landscape})
        for (const auto& m : kModels) out.push_back(Screen(m.name, m.portrait, m.idiom, o));
    return out;
}

Screen Screen::defaultProfile() { return profile("phone-4.7", UIInterfaceOrientation::Portrait); }

const Screen& Screen::main() {
    std::lock_guard lock(mainMutex());
    return mainScreen();
}

void Screen::setMain(const Screen& screen) {
    std::lock_guard lock(mainMutex());
    mainScreen() = screen;
}

// Rounded to the nearest pixel: 375 points at scale 2 give 750.
int Screen::pixelWidth() const { return static_cast<int>(std::lround(size_.width * scale_)); }
int Screen::pixelHeight() const { return static_cast<int>(std::lround(size_.height * scale_)); }

// Built anew from the table, so the result has the default scale of 2, not this screen's.
Screen Screen::withOrientation(UIInterfaceOrientation orientation) const { return profile(model_, orientation); }

}  // namespace ui
