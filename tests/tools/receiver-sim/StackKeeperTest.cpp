// Which window the tablet stays above: pavix's topmost window that is kept
// on top or full-screen, once it is above the tablet, and only while it is
// pavix's topmost such window.
#include "StackKeeper.h"

#include <gtest/gtest.h>

namespace {

using tablet::ClientWindow;

// Feeds WindowToStayAbove a table of stacking orders and compares the window it picks with the
// expected one. The ids start at 1 because 0 stands for no window, both as the current choice and
// as the answer. The helpers build the windows, and the rows vary their order, their flags and the
// current choice.
constexpr unsigned long kTablet = 1, kToolBar = 2, kDialog = 3, kOverlay = 4, kEditor = 5;

ClientWindow Tablet() {
    return {kTablet, "pavix-tablet", true, false};
}
ClientWindow ToolBar() {
    return {kToolBar, "pavix", true, false};
}
ClientWindow Dialog() {
    return {kDialog, "pavix", true, false};
}
ClientWindow Overlay() {
    return {kOverlay, "pavix", false, true};
}
// Takes both flags so that a row can set them together: even then the window is passed over, as it
// is not pavix's.
ClientWindow Editor(bool above, bool fullScreen) {
    return {kEditor, "editor", above, fullScreen};
}

TEST(WindowToStayAbove, TheTopmostKeptOnTopOrFullScreenPavixWindowOnceAboveTheTablet) {
    const struct {
        const char* what;
        std::vector<ClientWindow> bottomToTop;
        // The current choice matters: a dialog below the tablet is kept if it was chosen before
        // (kDialog stays kDialog), but with 0 as the current choice windows below the tablet give
        // 0.
        unsigned long current, expected;
    } cases[] = {
        {"a calibration dialog over the tablet", {ToolBar(), Tablet(), Dialog()}, 0, kDialog},
        {"the full-screen overlay over it", {Tablet(), Overlay()}, 0, kOverlay},
        {"the topmost of two", {Tablet(), Overlay(), Dialog()}, 0, kDialog},
        {"kept while the tablet is above it", {ToolBar(), Dialog(), Tablet()}, kDialog, kDialog},
        {"pavix's windows below the tablet", {ToolBar(), Overlay(), Tablet()}, 0, 0},
        {"a higher dialog takes over", {Overlay(), Tablet(), Dialog()}, kOverlay, kDialog},
        {"the dialog gone, the tool bar below", {ToolBar(), Tablet()}, kDialog, 0},
        {"other programs' windows never", {Tablet(), Editor(true, true)}, 0, 0},
        {"nor a plain pavix window", {Tablet(), {kDialog, "pavix", false, false}}, 0, 0},
        {"the tablet not listed yet", {ToolBar(), Dialog()}, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tablet::WindowToStayAbove(c.bottomToTop, kTablet, c.current), c.expected)
            << c.what;
}

} // namespace
