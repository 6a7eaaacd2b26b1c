#include "compile/flags.h"

#include "base/env.h"
#include "base/text.h"

namespace ks::target {
namespace {

// The compiler's feature tests count AVX and FMA only where the system saves their registers.
#if defined(__x86_64__)
#define KS_PROCESSOR_HAS(feature) (__builtin_cpu_supports(feature) != 0)
#else
#define KS_PROCESSOR_HAS(feature) false
#endif

constexpr unsigned level_with_fma = 3;

}  // namespace

unsigned host_level() {
    return KS_PROCESSOR_HAS("x86-64-v3") ? 3 : KS_PROCESSOR_HAS("x86-64-v2") ? 2 : 1;
}

Processor Processor::current() {
    const auto asked = parse_integer<std::uint8_t>(trim(env::text("KS_CPU_LEVEL").value_or("")));
    return {
        .level = asked ? *asked : host_level(),
        .fma = KS_PROCESSOR_HAS("fma") && !env::is_set("KSBUILD_NO_FMA") &&
               asked.value_or(level_with_fma) >= level_with_fma,
    };
}

std::vector<std::string> level_flags(util::Target target, const Processor& processor) {
    if (target != util::Target::linux || processor.level < 2)
        return {};
    return {processor.level == 2 ? "-march=x86-64-v2" : "-march=x86-64-v3"};
}

}  // namespace ks::target

namespace ks::compile {

using util::Target;

std::vector<std::string> lifted_flags(Target target) {
    std::vector<std::string> flags = {"-ffp-contract=off", "-w", "-fno-strict-aliasing"};
    if (target != Target::macos)
        flags.emplace_back("-mcx16");
    if (target != Target::windows)
        flags.emplace_back("-fPIC");
    flags.emplace_back("-Dinline=inline __attribute__((always_inline))");
    return flags;
}

std::vector<Path> freestanding_folders(const Path& freestanding, Target target) {
    return {freestanding / util::target_name(target), freestanding};
}

std::vector<std::string> freestanding_include_flags(const Path& freestanding, Target target) {
    std::vector<std::string> flags = {"-nostdlibinc"};
    for (const Path& folder : freestanding_folders(freestanding, target))
        flags.insert(flags.end(), {"-isystem", text_of(folder)});
    return flags;
}

std::vector<std::string> run_flags(Target target, const IncludeFolders& folders,
                                   const util::LineSink& say, const target::Processor& processor) {
    std::vector<std::string> flags = lifted_flags(target);
    if (target == Target::windows)
        flags.insert(flags.begin(), "--target=x86_64-w64-mingw32");
    for (const std::string& flag : target::level_flags(target, processor)) {
        say(fmt::format("compile: for this PC's processor ({})", flag));
        flags.push_back(flag);
    }
    const std::vector<std::string> headers =
        freestanding_include_flags(folders.freestanding, target);
    flags.insert(flags.end(), headers.begin(), headers.end());
    flags.insert(flags.end(), {"-I", text_of(folders.runtime), "-I", text_of(folders.gen)});
    if (processor.fma)
        flags.emplace_back("-mfma");
    return flags;
}

}  // namespace ks::compile
