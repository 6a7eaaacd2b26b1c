// nn::hid: pads, keyboard and mouse, and scripted input, as the rest of the host sees them.
// A settings panel finds more in hid.h.
#pragma once

#include <span>
#include <string>

#include "core/guest.h"
#include "services/input/settings/pad_settings.h"

namespace ks::input {

struct Hooks {
    // Sees each poll's buttons. While it answers true, the game sees no button or stick of that
    // pad.
    bool (*pcmenu_check_open)(std::uint32_t npad_id, Buttons buttons) = nullptr;

    // A step of the input sequence has pressed its keys.
    void (*nvn_shot_step_request)(int step) = [](int) {};
};

void hid_install(const Hooks& hooks = {});

// What input sequences wait for, and recordings are timed by.
void hid_seq_note_name(std::string_view name);
void hid_seq_set_draws(std::int64_t draws);

PromptStyle pad_prompt_style();
bool pad_faces_by_label();

std::string hid_synth_pad_report();

// Runs --pad-test or --pad-map and returns the exit code, or -1 if the arguments (those after the
// program's name) ask for neither.
int pad_test_main(std::span<char* const> arguments);

// KS_PAD_SELFTEST, and input's share of KS_SDK_SELFTEST. Both return the number of their failures.
int pad_selftest_main();
int hid_sixaxis_selftest(Ctx& c);

}  // namespace ks::input
