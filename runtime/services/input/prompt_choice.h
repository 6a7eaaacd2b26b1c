// Whose buttons the game should show, from the settings, the pads and what was used last. It may
// be asked before the game has touched input, and from any thread.
#pragma once

#include <atomic>

#include "display/prompts.h"
#include "services/input/pads/sdl_pads.h"

namespace ks::input {

enum class InputKind { unknown, pad, keyboard };

class PromptChoice {
public:
    PromptChoice(const Switches& switches, PadConfig& config, SdlPads& pads)
        : switches_(switches), config_(config), pads_(pads) {}

    void pad_input_kind_note(InputKind kind) { last_used_ = kind; }
    InputKind last_used() const { return last_used_; }

    PromptStyle pad_prompt_style();  // never automatic

    // Whether A is the bottom face button.
    bool pad_faces_by_label();

    // Neither applies to the keyboard, whose keys are bound directly.
    bool pad_swap_confirm_active();
    bool pad_bind_controls_active();

    // All that the game's prompts and menu remapping follow.
    display::PromptSettings prompt_settings();

private:
    bool looks_at_pads();

    const Switches& switches_;
    PadConfig& config_;
    SdlPads& pads_;
    std::atomic<InputKind> last_used_ = InputKind::unknown;
};

}  // namespace ks::input
