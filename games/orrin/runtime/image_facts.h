// What the host knows about the images of the supported game version.
#pragma once

#include <cstdint>

namespace ks::orrin {

// The text of sdklift_install.txt: the imports that lifted SDK code serves in place of the host.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wc23-extensions"
constexpr unsigned char sdk_lift_replacements[] = {
#embed "../lifter/sdklift_install.txt"
};
#pragma clang diagnostic pop

// While the byte at this offset of the SDK image is set, the friends service checks user ids.
constexpr std::uint64_t sdk_checks_user_ids = 0xBFBA40;

// The part of the game image that holds its variables, for the watchpoints' pattern search.
constexpr std::uint64_t variables_start = 0x1760000;
constexpr std::uint64_t variables_end = 0x1B60000;

}  // namespace ks::orrin
