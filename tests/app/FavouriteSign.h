#pragma once

// The sign the full-screen player's favourite button draws, read from the
// drawn frame: "+" has a vertical stroke above the centre, where "−" shows
// the player's background, as the space beside the strokes does.

#include <cstdlib>
#include <ostream>

#include "ui/controls/UIButton.h"
#include "ui/host/HeadlessHost.h"
#include "ui/testing/TestDriver.h"

namespace vantuo::test {

enum class DrawnSign { Plus, Minus };

inline std::ostream& operator<<(std::ostream& out, DrawnSign sign) {
    return out << (sign == DrawnSign::Plus ? "+" : "-");
}

inline DrawnSign drawnSign(ui::HeadlessHost& host, ui::TestDriver& driver, const ui::UIButton& button) {
    host.renderFrame();
    const ui::CGRect f = driver.frameInWindow(button.imageView());
    const auto stroke = driver.pixelAt({f.midX(), f.minY() + f.height() * 0.35});
    const auto beside = driver.pixelAt({f.minX() + f.width() * 0.35, f.minY() + f.height() * 0.35});
    const int apart = std::abs(stroke.r - beside.r) + std::abs(stroke.g - beside.g) + std::abs(stroke.b - beside.b);
    return apart > 120 ? DrawnSign::Plus : DrawnSign::Minus;
}

}  // namespace vantuo::test
