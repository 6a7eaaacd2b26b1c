// Which clang the tool runs, and how a failing run of it is quoted.
#pragma once

#include <string>
#include <string_view>

#include "base/files.h"

namespace ks::compile {

// The clang of the repository's deps/llvm, else of LLVM_ROOT, else of PATH. When there is none,
// the bare name: starting it then fails where the compiler is needed.
std::string find_clang(const Path& repo);

// The last `count` characters of a UTF-8 text.
std::string_view tail_chars(std::string_view text, std::size_t count);

}  // namespace ks::compile
