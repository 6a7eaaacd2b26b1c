// `lprof`: from stack samples of a running host, how busy each thread was and in which functions.
#pragma once

#include <functional>

#include "dev/elf_symbols.h"

namespace ks::lprof {

// Asked at most once for each path.
using SymbolSource = std::function<std::vector<CodeSymbol>(const Path& file)>;

// The report on the `threads` busiest threads, with at most `rows` rows in each table. The form of
// `text` is described in dev/sample_file.h.
std::vector<std::string> run(std::string_view text, std::uint64_t threads, std::uint64_t rows,
                             const SymbolSource& symbols);

}  // namespace ks::lprof
