#include "dev/fake_nso.h"

#include "base/process.h"
#include "base/text.h"
#include "compile/toolchain.h"
#include "dev/fake_source.h"
#include "image/nso_format.h"
#include "image/nso_writer.h"

namespace ks::fake {
namespace {

constexpr std::size_t quoted_output_length = 3000;

Result<> apply_option(Options& options, const std::string& option, const std::string& value) {
    if (option == "--extra") {
        options.extra_sources.push_back(path_of(value));
    } else if (option == "--ld") {
        options.linker_flags.push_back(value);
    } else if (option == "--seed") {
        const auto seed = parse_integer<std::uint64_t>(value);
        if (!seed)
            return fail("--seed {}: a number", value);
        options.seed = *seed;
    }
    return {};
}

std::vector<Command> build_commands(const Path& sources, const std::string& clang,
                                    const Options& options, const Path& work) {
    std::vector<Command> commands;
    const auto compile = [&](const std::vector<std::string>& flags, const Path& source,
                             const std::string& object) {
        commands.push_back(Command{.program = clang}
                               .add("--target=aarch64-linux-gnu", "-fPIC", "-nostdinc", "-nostdlib",
                                    "-fno-builtin")
                               .add_all(flags)
                               .add("-c", source, "-o", work / object));
    };
    const std::string linker = fmt::format("ld.lld{}", program_suffix);
    Command link{.program = text_of(path_of(clang).replace_filename(path_of(linker)))};
    link.add("-shared", "--hash-style=sysv", "-T", sources / "link.ld", "-z", "norelro",
             "--eh-frame-hdr", work / "mod0.o", work / "fake.o", work / "gen.o");

    for (std::size_t i = 0; i < options.extra_sources.size(); ++i) {
        const std::string object = fmt::format("extra{}.o", i);
        compile({"-O2"}, options.extra_sources[i], object);
        link.add(work / object);
    }
    compile({"-O2", "-fexceptions"}, sources / "fake.cpp", "fake.o");
    compile({"-O2"}, work / "gen.c", "gen.o");
    compile({}, sources / "mod0.s", "mod0.o");
    commands.push_back(link.add_all(options.linker_flags).add("-o", work / "fake.so"));
    return commands;
}

Result<Bytes> build_elf(const Path& sources, const std::string& clang, const Options& options) {
    const TempFolder work = KS_TRY(TempFolder::create("ksfake_"));
    KS_TRY(write_text(work / "gen.c", gen_c(options.function_count, options.seed)));
    for (const Command& command : build_commands(sources, clang, options, work.path())) {
        if (const RunOutput run = run_captured(command); !run.ok()) {
            return fail("{} failed:\n{}", command.program,
                        compile::tail_chars(run.text, quoted_output_length));
        }
    }
    return read_file(work / "fake.so");
}

}  // namespace

Result<Options> parse(const util::Arguments& arguments) {
    const util::Arguments value_options = {"--ld", "--seed", "--repo", "--extra"};
    Options options;
    util::Arguments words;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!util::has_flag(value_options, argument))
            words.push_back(argument);
        else if (++i == arguments.size())
            return fail("{} needs a value", argument);
        else
            KS_TRY(apply_option(options, argument, arguments[i]));
    }

    if (words.size() >= 2) {
        const auto count = parse_integer<std::uint64_t>(words[1]);
        if (!count)
            return fail("{}: a number of functions", words[1]);
        options.function_count = *count;
    }
    if (words.empty() || words.size() > 2) {
        return fail(
            "usage: fake-nso <out.nso> [functions] [--seed N] [--extra <file.c|.s>]... "
            "[--ld <flag>]...");
    }
    options.output = path_of(words[0]);
    return options;
}

Result<std::string> fake_nso(const Path& sources, const std::string& clang,
                             const Options& options) {
    const Bytes file = KS_TRY(elf_to_nso(KS_TRY(build_elf(sources, clang, options))));
    KS_TRY(about(options.output, write_file(options.output, file)));
    const auto segments = KS_TRY(nso::read_header(file)).segments;
    return fmt::format("{}: text {}, rodata {}, data {} bytes", options.output,
                       segments[nso::text].size, segments[nso::rodata].size,
                       segments[nso::data].size);
}

}  // namespace ks::fake
