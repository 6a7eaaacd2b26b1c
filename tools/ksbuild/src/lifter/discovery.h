// Finding where functions begin, in an image that mostly does not say.
#pragma once

#include <vector>

#include "lifter/image.h"

namespace ks::lifter {

// The entries that the image itself shows, ascending and all inside the text: targets of BL, code
// addresses in relocated data or built in registers, and function symbols.
std::vector<Address> scan_calls(const Image& image);

// Sorts a list of addresses and drops the repeated ones.
void sort_unique(std::vector<Address>& addresses);

}  // namespace ks::lifter
