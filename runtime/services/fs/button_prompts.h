// Mods that replace the pictures of the console's buttons, and the exchange of A with B and of X
// with Y in them for pads whose buttons follow their printed letters.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/mod_settings.h"
#include "services/fs/fs.h"
#include "services/fs/open_file.h"

namespace ks::fs {

// Whose buttons a mod shows: by what mods.ini says, or else by the words of its name.
std::optional<PromptStyle> prompt_style_of_mod(std::string_view name, const ModSettings& settings);

// Changes the game's table of button places, if it is at `table`, to the layout by letter.
void place_action_prompt_by_letter(core::GuestAddress table);

// What exchanges the face buttons' pictures in an archive; nothing for any other file.
std::vector<ReadPatch> face_button_patches(const File& archive);

}  // namespace ks::fs
