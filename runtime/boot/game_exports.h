// The one place that names the game library's exports. Everything else is handed what it needs.
#pragma once

#include <span>

#include "core/game_library.h"
#include "cxx/unwinder.h"
#include "gfx/nvn/storage_rules.h"
#include "gfx/vulkan/upscale/game_exports.h"
#include "hostrt.h"
#include "sdk_image/sdk_image.h"
#include "services/achievements/achievements.h"

namespace ks::boot {

// Gives the library the host's operations and returns its description of the game.
core::GameLibrary bind_game_exports();

// Lets the bound library answer indirect calls of its own functions. No guest code may be running.
void enable_call_shortcuts();

// Null for a library that was lifted without resume entries.
cxx::GameEhBind* exported_eh_bind();

sdk_image::LiftedSdk exported_sdk_code();

// The SDK's variables that the game imports, with their initial contents.
std::span<const SdkData> exported_sdk_data();

// What the build tool has found of the SDK's NVN driver.
nvn::SdkSymbols exported_nvn_symbols();
std::span<const std::int32_t> exported_nvn_device_info();

const volatile achievements::Presence& exported_presence();

// The render size and jitter phases the upscaler writes for the game, and the game's table of
// where drawn objects' constants lay a frame earlier.
gfx::vk::UpscalerExports exported_upscaler();

// Lets the host tell the game's menus which button confirms.
void attach_exported_rebinding();

}  // namespace ks::boot
