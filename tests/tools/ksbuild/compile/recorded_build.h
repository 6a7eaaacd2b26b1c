// A scratch repository whose toolchain only writes down how it was called.
#pragma once

#include <gmock/gmock.h>

#include "base/text.h"
#include "compile/clang_tool.h"
#include "tests/support/support.h"

namespace ks::test {

class RecordedBuild : public ::testing::Test {
protected:
    using Lines = std::vector<std::string>;

    RecordedBuild() { install_tool("clang"); }

    // A program of the toolchain that runs `shell_lines`, with the last C file among its arguments
    // as $source, and then creates the file after -o.
    void install_tool(const std::string& name, std::string_view shell_lines = "") const {
        repo.write_script("deps/llvm/bin/" + name, fmt::format(R"(
printf '%s\n' "{} $*" >>'{}'
for word; do
    case $word in *.c | *.cpp) source=$word ;; esac
    [ "$previous" = -o ] && out=$word
    previous=$word
done
{}
[ -z "$out" ] || echo made >"$out")",
                                                               name, repo / "calls", shell_lines));
    }

    // `text` with "R" for the repository.
    std::string shortened(std::string_view text) const {
        return replace_all(text, repo.path().string(), "R");
    }

    // The command lines since the last call.
    Lines take_calls() const {
        const std::string text = shortened(read_text(repo / "calls").value_or(""));
        (void)remove_file(repo / "calls");
        const std::vector<std::string_view> lines = split_lines(text);
        return {lines.begin(), lines.end()};
    }

    Scratch repo;
    compile::ClangTool tool{.clang = (repo / "deps/llvm/bin/clang").string()};
    Lines said;
    util::LineSink say = [this](std::string_view line) { said.push_back(shortened(line)); };
};

}  // namespace ks::test
