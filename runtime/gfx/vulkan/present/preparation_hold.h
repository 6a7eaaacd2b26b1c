// The first-run preparation screen as the renderer holds the game with it: what the screen is
// told of the preparation of the store, the splash it draws over the window, and when the hold
// must end before the preparation does.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "gfx/vulkan/present/preparation_screen.h"
#include "gfx/vulkan/stages/store_preparation.h"

namespace ks::gfx::vk {

// The preparation of the store as the screens and the stall report see it; none without one.
PreparationView preparation_view(const StorePreparation* preparation);

struct PreparationHoldParts {
    PrepareMode mode = PrepareMode::normal;
    const StorePreparation* preparation = nullptr;  // none where the store is not prepared
    unsigned workers = 0;
    std::string_view gpu;     // the device's name
    std::string_view driver;  // what the driver says of itself
    // The black window with the splash, its bar at `fraction`, shown again over the last frame.
    std::function<void(float fraction)> show;
    std::function<bool()> stopped;  // the hold ends early: the workers stop
    // The workers take the preparation before anything else while the screen is up.
    std::function<void(bool)> preparation_first;
};

PreparationScreen preparation_hold(PreparationHoldParts parts);

}  // namespace ks::gfx::vk
