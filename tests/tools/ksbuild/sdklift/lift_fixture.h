// Runs the SDK lift on a few lines of assembly.
#pragma once

#include <gtest/gtest.h>

#include "sdklift/sdklift.h"
#include "tests/support/support.h"
#include "tests/tools/ksbuild/assembled/assembled_module.h"

namespace ks::sdklift {

class SdkLift : public testing::Test {
protected:
    // The module gets the import and the data relocation that every SDK image has. Returns the
    // file, which the test may change and write again.
    Bytes assemble(std::string_view assembly, std::string_view after_symbols = "") {
        const test::AssembledModule sdk(
            fmt::format("{}\n.text\nfunction unused\nb unused_import\n.data\n.quad unused",
                        assembly),
            after_symbols);
        folder.write("sdk.elf", sdk.elf());
        return sdk.elf();
    }

    Result<> lift(std::string_view imports = "") {
        folder.write("imports_all.txt", imports);
        return run(folder / "sdk.elf", folder / "roots.txt", folder.path(),
                   [&](std::string_view line) { log.emplace_back(line); });
    }

    test::Scratch folder;
    std::vector<std::string> log;
};

}  // namespace ks::sdklift
