// nn::fs: the game's read-only data with the player's mods on top, and its save data.
#pragma once

#include "core/guest.h"

namespace ks::fs {

// Numbered as in the pad settings.
enum class PromptStyle { console = 1, playstation, xbox, keyboard };

// What the folders beside this one want to hear from it, or can tell it.
struct Hooks {
    // Asked only when a mod with button prompts is installed.
    PromptStyle (*pad_prompt_style)() = [] { return PromptStyle::console; };
    bool (*pad_faces_by_label)() = [] { return false; };

    void (*achievements_save_loaded)() = [] {};
};

// Registers the handlers for mounts and files. The folders and mods are found at the game's first
// call of one.
void fs_install(const Hooks& hooks = {});

// Registers the handlers for directories; after fs_install.
void fsdir_install();

// Parts of the SDK self-test, in temporary folders. They return the number of their failures.
int fs_selftest(Ctx& c);
int fsdir_selftest(Ctx& c);

}  // namespace ks::fs
