// sdklift_roots.txt: where the SDK lift starts, and the names at which it must act unusually.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "sdklift/sdk_image.h"
#include "util/hooks.h"

namespace ks::sdklift {

using NameSet = std::set<std::string, std::less<>>;

struct RootList {
    std::vector<Address> roots;  // in the file's order
    NameSet cut;                 // served by the host although the game does not import them
    NameSet lift;                // lifted although the game imports them
    NameSet trap;                // never called
    std::map<Address, std::string> names;  // of the roots that have no symbol
};

// A symbol that the SDK lacks is only reported to `say`.
Result<RootList> parse_roots(std::string_view text, const SdkImage& sdk, const util::LineSink& say);

// A missing file is an empty list.
Result<RootList> read_roots(const Path& path, const SdkImage& sdk, const util::LineSink& say);

}  // namespace ks::sdklift
