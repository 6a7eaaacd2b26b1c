/*
 * Decides which buttons the prompts show and gathers the settings that go with them. The first
 * rule that applies wins: a fixed style, keyboard use, the first player's gamepad, then the
 * launcher's pad name. The choice is not cached, so a later call can differ when the settings, the
 * pads or the last used input change.
 */
#include "services/input/prompt_choice.h"

#include "base/fnv.h"
#include "base/text.h"

namespace ks::input {

// A scripted run must look the same whatever is plugged in.
bool PromptChoice::looks_at_pads() {
    const std::optional<std::string>& sequence = switches_.script.sequence;
    // An empty sequence counts as none. pad_sdl_init comes last because its first call decides for
    // good, and a scripted or XInput-only run should not cause that call here.
    return (!sequence || sequence->empty()) && !switches_.xinput_only && pads_.pad_sdl_init();
}

PromptStyle PromptChoice::pad_prompt_style() {
    const auto settings = config_.settings();
    if (settings->button_prompts != PromptStyle::automatic)
        return settings->button_prompts;
    if (settings->input == InputMode::keyboard || last_used_ == InputKind::keyboard)
        return PromptStyle::keyboard;
    if (!looks_at_pads())
        return PromptStyle::console;
    if (const auto gamepad = pads_.active_gamepad())
        return gamepad->style;
    // Only these two names count, in upper or lower case; any other falls through to the keyboard
    // test.
    for (const PromptStyle style : {PromptStyle::playstation, PromptStyle::xbox}) {
        if (equal_ignoring_case(switches_.launcher_pad,
                                prompt_style_names[std::to_underlying(style)]))
            return style;
    }
    return config_.pad_keyboard_player() == no_player ? PromptStyle::console
                                                      : PromptStyle::keyboard;
}

bool PromptChoice::pad_faces_by_label() {
    const auto gamepad = looks_at_pads() ? pads_.active_gamepad() : std::nullopt;
    return gamepad ? gamepad->faces_by_label : config_.settings()->general.layout == Layout::labels;
}

bool PromptChoice::pad_swap_confirm_active() {
    return config_.settings()->swap_confirm && pad_prompt_style() != PromptStyle::keyboard;
}

bool PromptChoice::pad_bind_controls_active() {
    return config_.settings()->bind_controls && pad_prompt_style() != PromptStyle::keyboard;
}

display::PromptSettings PromptChoice::prompt_settings() {
    const auto settings = config_.settings();
    const PromptStyle style = pad_prompt_style();
    const bool on_pad = style != PromptStyle::keyboard;
    display::PromptSettings prompts{.swap_confirm = on_pad && settings->swap_confirm,
                                    .style = std::to_underlying(style)};
    if (on_pad && settings->bind_controls) {
        std::array<std::uint8_t, button_count> jobs;
        // Each entry holds the index of the button that does the job: if job 0 is bound to the
        // button with index 1, jobs[0] is 1.
        for (std::size_t job = 0; job < button_count; ++job)
            jobs[job] = static_cast<std::uint8_t>(index_of((*settings->bind_controls)[job]));
        prompts.rebinding = jobs;
    }
    std::uint64_t hash = fnv_offset_basis;
    // Each hash seeds the next, so the order of the bindings counts as well as their keys.
    for (const KeyBinding& keys : settings->keyboard.bindings)
        hash = fnv1a(keys, hash);
    prompts.key_bindings = hash;
    return prompts;
}

}  // namespace ks::input
