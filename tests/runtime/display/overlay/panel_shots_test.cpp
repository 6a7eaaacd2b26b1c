#include "display/overlay/panel_shots.h"

#include <gtest/gtest.h>

namespace ks::display {
namespace {

// Each new content of the open panel is saved once, when the panel has settled; nothing else is.
TEST(PanelShots, SaveEachNewContentOfTheSettledPanelOnce) {
    PanelShots shots(Path("shots"));
    const struct {
        OverlayMode mode;
        std::uint64_t version;
        bool settled;
        const char* saved;  // null: none
    } steps[] = {
        {OverlayMode::performance, 1, true, nullptr},  // the frame-time overlay
        {OverlayMode::panel, 2, false, nullptr},       // just opened
        {OverlayMode::panel, 2, true, "shots/pcmenu_000.bmp"},
        {OverlayMode::panel, 2, true, nullptr},  // shown again unchanged
        {OverlayMode::panel, 3, true, "shots/pcmenu_001.bmp"},
        {OverlayMode::splash, 4, true, nullptr},
        {OverlayMode::none, 0, true, nullptr},
        {OverlayMode::panel, 5, false, nullptr},  // opened again
        {OverlayMode::panel, 6, true, "shots/pcmenu_002.bmp"},
    };
    int step = 0;
    for (const auto& [mode, version, settled, saved] : steps) {
        const std::optional<Path> due = shots.due(mode, version, settled);
        EXPECT_EQ(due ? due->string() : "(none)", saved ? saved : "(none)") << "step " << step;
        ++step;
    }
}

TEST(PanelShots, AreOffWithoutAFolder) {
    PanelShots shots(std::nullopt);
    EXPECT_FALSE(shots.on());
    EXPECT_FALSE(shots.due(OverlayMode::panel, 1, true));
}

}  // namespace
}  // namespace ks::display
