// Everything that the game shows and plays is computed: the repository holds no picture or sound.
#pragma once

#include <string_view>

#include "sample/game/assets/picture.h"

namespace afterglow {

enum class Sky { dusk, polar_night };

Picture paint_backdrop(Sky sky);
Picture paint_sprites();
Picture paint_font();

// `index` counts along sound_names.
ks::Bytes synthesize_sound(std::size_t index);

}  // namespace afterglow
