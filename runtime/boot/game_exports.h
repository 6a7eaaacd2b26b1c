// The one place that names the game library's exports. Everything else is handed what it needs.
#pragma once

#include <span>

#include "core/game_library.h"
#include "hostrt.h"
#include "sdk_image/sdk_image.h"

namespace ks::boot {

// Gives the library the host's operations and returns its description of the game.
core::GameLibrary bind_game_exports();

sdk_image::LiftedSdk exported_sdk_code();

// The SDK's variables that the game imports, with their initial contents.
std::span<const SdkData> exported_sdk_data();

}  // namespace ks::boot
