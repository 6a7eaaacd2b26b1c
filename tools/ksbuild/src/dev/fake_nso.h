// `fake-nso`: an NSO executable of known, reproducible content, to exercise the rest of the tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/files.h"
#include "util/arguments.h"

namespace ks::fake {

struct Options {
    Path output;
    std::uint64_t function_count = 300;
    std::uint64_t seed = 1;
    std::vector<Path> extra_sources;
    std::vector<std::string> linker_flags;
};

// Reads the arguments after the command word.
Result<Options> parse(const util::Arguments& arguments);

// The folder with fake.cpp, mod0.s and link.ld.
inline Path source_folder(const Path& repo) { return repo / "tools/ksbuild/testdata/fake_main"; }

// Builds and writes the executable; returns the line that describes it.
Result<std::string> fake_nso(const Path& sources, const std::string& clang, const Options& options);

}  // namespace ks::fake
