/*
 * Hands out numbered file names for pictures of the panel, comparing each content version with the
 * last one taken.
 */
#include "display/overlay/panel_shots.h"

#include <fmt/format.h>

#include "base/env.h"

namespace ks::display {

PanelShots PanelShots::from_environment() {
    const std::optional<std::string> folder = env::non_empty("KS_PCMENU_SHOT");
    return PanelShots(folder ? std::optional(Path(*folder)) : std::nullopt);
}

std::optional<Path> PanelShots::due(OverlayMode mode, std::uint64_t version, bool settled) {
    if (!folder_ || mode != OverlayMode::panel || !settled || version == taken_)
        return std::nullopt;
    // Recorded as the name is handed out, so this version is not offered again right after, even
    // if saving fails.
    taken_ = version;
    return *folder_ / fmt::format("pcmenu_{:03}.bmp", saved_++);
}

}  // namespace ks::display
