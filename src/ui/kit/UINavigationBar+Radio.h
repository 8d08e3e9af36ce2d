#pragma once

namespace vantuo {

// The look of every navigation bar: black, with buttons and titles in the
// highlight colour and titles in the header font; the white cast button and
// the account forms' white back arrow stand out on it. Set once at launch,
// before any bar is shown; a test that shows screens in a bar sets it too,
// so they look as in the application.
void vto_applyNavigationBarAppearance();

}  // namespace vantuo
