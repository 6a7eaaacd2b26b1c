// Stored outputs, in tools/ksbuild/testdata/golden. They come from our own build, so they show that
// something has changed, not that it is right. With KSBUILD_BLESS set, checks write them anew.
#pragma once

#include <string>
#include <string_view>

#include "base/files.h"

namespace ks::golden {

// Throws, naming the first line that differs, unless `output` is the stored one byte for byte. A
// copy of a refused output stays in the temporary folder. An absolute name is taken as it is.
void check(const Path& name, std::string_view output);

// Whether `check` would pass: for checks that leave more evidence behind when they fail.
bool accepts(const Path& name, std::string_view output);

// A file of the fixture game, such as "main.nso".
Bytes fixture(const Path& name);

}  // namespace ks::golden
