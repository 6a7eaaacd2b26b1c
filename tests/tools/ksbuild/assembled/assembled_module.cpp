/*
 * Assembles and links the given text, then turns the linked file into an NSO and that back into an
 * ELF. So elf() and module() show what comes through the NSO, while the labels are read from the
 * linker's own file. The files in between live in a scratch folder that goes when the constructor
 * ends, and a step that fails throws.
 */
#include "tests/tools/ksbuild/assembled/assembled_module.h"

#include "base/text.h"
#include "image/nso.h"
#include "image/nso_writer.h"
#include "tests/support/support.h"

namespace ks::test {
namespace {

constexpr std::string_view prelude = R"(
.macro function name
    .globl \name
    .type \name, @function
\name:
.endm
    .text
    .zero 512
)";

}  // namespace

AssembledModule::AssembledModule(std::string_view assembly, std::string_view after_symbols) {
    const Scratch scratch;
    const Path layout = repository() / "tools/ksbuild/testdata/fake_main";
    constexpr std::string_view symbols = ".dynsym : { *(.dynsym) }\n";
    const std::string script = must(read_text(layout / "link.ld"));
    // replace_all would leave a script without this line as it is, and after_symbols would be lost
    // without a word.
    if (!script.contains(symbols))
        throw std::runtime_error("the link script places no .dynsym");
    const Path script_file = scratch.write(
        "link.ld", replace_all(script, symbols, fmt::format("{}{}\n", symbols, after_symbols)));
    const Path source = scratch.write(
        "module.s", fmt::format(".include \"{}\"\n{}{}\n", layout / "mod0.s", prelude, assembly));
    const Path object = scratch / "module.o", linked = scratch / "module.so";
    output_of(Command{llvm_tool("llvm-mc")}.add("-triple=aarch64", "-filetype=obj", source, "-o",
                                                object));
    output_of(Command{llvm_tool("ld.lld")}.add("-shared", "--hash-style=sysv", "-z", "norelro",
                                               "--no-relax", "-T", script_file, object, "-o",
                                               linked));
    nso_ = must(fake::elf_to_nso(must(read_file(linked))));
    elf_ = must(nso::nso2elf(nso_)).elf;

    const std::string listing =
        output_of(Command{llvm_tool("llvm-nm")}.add("--defined-only", linked));
    // A line such as "0000000000000200 T start" puts start at 0x200 = 512. Undefined symbols have
    // no address in front, which would shift the words, hence --defined-only.
    for (const std::string_view line : split_lines(listing)) {
        const auto words = split_words(line);
        labels_.emplace(words.at(2), parse_integer<std::int64_t>(words.at(0), 16).value());
    }
}

elf::Module AssembledModule::module() const { return must(elf::Module::parse(elf_)); }

}  // namespace ks::test
