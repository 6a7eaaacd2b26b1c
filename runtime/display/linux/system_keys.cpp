/*
 * Both queries give nullopt here, whatever the key.
 */
#include "display/system_keys.h"

namespace ks::display {

std::optional<bool> system_key_is_down(VirtualKey) { return std::nullopt; }

std::optional<bool> system_focus() { return std::nullopt; }

}  // namespace ks::display
