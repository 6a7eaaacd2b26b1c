// Keeps the game's menus and button prompts in step with the player's settings: the confirm swap
// and the pad's rebinding through the game library's remapping table, and a hash of all that the
// prompts show, by which the renderers know when an atlas must be uploaded again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ks::display {

// The game library's game_rebind (for each button, the button that it acts as in menus),
// game_rebind_on and game_control_type. Set before the guest starts.
void prompts_attach(std::span<std::uint8_t, 16> rebind, std::int32_t& rebind_on,
                    const volatile std::int32_t* control_type = nullptr);

// What the player's settings say, at each poll of the first pad.
struct PromptSettings {
    bool swap_confirm = false;
    // For each of the game's buttons (the job), the button that does it; none for the game's own.
    std::optional<std::array<std::uint8_t, 16>> rebinding;
    int style = 0;                   // whose buttons are shown
    std::uint64_t key_bindings = 0;  // a hash of the keyboard's bindings
};

// Called at each poll of the first pad.
void prompts_update(const PromptSettings& settings);

// The table that game_rebind takes for those settings, and whether it applies.
struct Remapping {
    std::array<std::uint8_t, 16> acts_as;
    bool on = false;
};
Remapping prompts_remapping(const PromptSettings& settings);

// Never 0; changes whenever the style, the bindings or the game's control scheme do.
std::uint64_t prompts_style_hash();

// The kind (1 to 7) of the button-prompt atlas that a texture is, else 0. Only the game's own
// pictures could tell its atlases, and none ships with the host, so no texture is one.
int prompts_identify_texture(int format, int width, int height, int levels, int layers,
                             std::size_t size, const void* data);

// Redraws the prompts of an atlas of that kind in the deswizzled level-0 bytes; an unknown kind is
// left as it is.
void prompts_patch_atlas(int kind, std::span<std::uint8_t> level, int width, int height,
                         int format);

}  // namespace ks::display
