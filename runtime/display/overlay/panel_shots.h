// Pictures of the settings panel as the player sees it, for the README and for checking the panel
// by eye: with KS_PCMENU_SHOT naming a folder, the renderer reads back the window's picture,
// overlays and all, once for each new content of the open panel, as soon as the panel has settled
// (been open for a second), and writes it there as pcmenu_000.bmp, pcmenu_001.bmp and so on.
// This decides when and under which name; the renderer reads and writes.
#pragma once

#include <cstdint>
#include <optional>

#include "base/files.h"
#include "display/overlay/overlay.h"

namespace ks::display {

class PanelShots {
public:
    explicit PanelShots(std::optional<Path> folder) : folder_(std::move(folder)) {}
    static PanelShots from_environment();

    bool on() const { return folder_.has_value(); }

    // At each picture shown, after its overlays were laid on it with the content `version` in
    // `mode`: the file to save the picture as, or nothing.
    std::optional<Path> due(OverlayMode mode, std::uint64_t version, bool settled);

private:
    std::optional<Path> folder_;
    std::optional<std::uint64_t> taken_;  // the content last saved
    int saved_ = 0;
};

}  // namespace ks::display
