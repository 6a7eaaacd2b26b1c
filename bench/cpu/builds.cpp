#include "bench/cpu/builds.h"

#include "compile/compile.h"
#include "compile/fallback.h"
#include "compile/flags.h"
#include "compile/image_reader.h"
#include "tests/guest/support/guest_program.h"

namespace ks::bench {
namespace {

using Words = std::vector<std::string>;

struct Source {
    std::string name;
    Path file;
    Words flags = {};
    bool is_c = false;
};

Path source_file(std::string_view name) {
    return test::repository() / fmt::format("bench/cpu/kernels/{}.cpp", name);
}

// The real programs' sources, fetched from their source packages on the first run.
Path programs_folder() {
    const Path folder = test::build_folder() / "bench_programs";
    test::output_of(Command{test::repository() / "bench/cpu/programs/fetch", {folder}});
    return folder;
}

// In the order of linking. On stb_image the vectoriser emits instructions that stay untranslated.
std::vector<Source> all_sources() {
    std::vector<Source> sources;
    for (const char* name : {"containers", "control", "geometry"})
        sources.push_back({name, source_file(name)});
    sources.push_back(
        {"libraries", source_file("libraries"), {"-fno-vectorize", "-fno-slp-vectorize"}});
    // Far from its callers, so that the host's compiler cannot inline it into their loop.
    sources.push_back({"step", source_file("step")});

    const Path programs = programs_folder(), bzip2 = programs / "bzip2", lua = programs / "lua/src";
    sources.push_back({"programs",
                       test::repository() / "bench/cpu/programs/programs.cpp",
                       {"-I", bzip2, "-I", lua, fmt::format("-DPROGRAMS={}", programs.string())}});
    for (const char* name :
         {"blocksort", "huffman", "crctable", "randtable", "compress", "decompress", "bzlib"})
        sources.push_back({fmt::format("bzip2_{}", name),
                           bzip2 / fmt::format("{}.c", name),
                           {"-DBZ_NO_STDIO"},
                           true});
    // Without the libraries of files, processes and modules, whose functions the host does not
    // serve. Strings compare by their bytes, and hashes start from one seed, so that every build
    // gives the same result.
    for (const char* name :
         {"lapi",    "lauxlib", "lbaselib", "lcode",   "lctype",  "ldebug",   "ldo",     "ldump",
          "lfunc",   "lgc",     "llex",     "lmem",    "lobject", "lopcodes", "lparser", "lstate",
          "lstring", "lstrlib", "ltable",   "ltablib", "ltm",     "lundump",  "lvm",     "lzio"})
        sources.push_back({fmt::format("lua_{}", name),
                           lua / fmt::format("{}.c", name),
                           {"-Dstrcoll=strcmp", "-Dlua_getlocaledecpoint()='.'",
                            "-Dluai_makeseed(L)=0", "-D_setjmp=setjmp", "-D_longjmp=longjmp"},
                           true});
    return sources;
}

// The results must agree to the bit, so multiplications and additions are fused on both
// processors or on neither.
Command clang(bool is_c = false) {
    const char* const fusing =
        target::Processor::current().fma ? "-ffp-contract=on" : "-ffp-contract=off";
    return {test::llvm_tool("clang"),
            {is_c ? "-std=gnu17" : "-std=gnu++23", "-O2", "-w", fusing, "-fno-exceptions",
             "-fno-rtti", "-fno-math-errno", "-DNDEBUG", "-idirafter", "/usr/include"}};
}

// Native code may use all that lifted code may.
Command native_clang(bool is_c = false) {
    return clang(is_c).add_all(target::level_flags(util::Target::linux));
}

Command arm_clang(bool is_c = false) {
    // The host serves memcmp, into which bcmp then turns.
    return clang(is_c).add("--target=aarch64-linux-gnu", "-fPIC", "-ftls-model=local-exec",
                           "-mno-outline-atomics", "-fno-stack-protector", "-fno-builtin-bcmp");
}

}  // namespace

// The guest and qemu run the very same instructions: both are made from one set of assembly files.
Builds::Builds() {
    Words objects, assembly;
    for (const auto& [name, file, flags, is_c] : all_sources()) {
        objects.push_back(folder_ / fmt::format("{}.o", name));
        assembly.push_back(folder_ / fmt::format("{}.s", name));
        const Words language = is_c ? Words{"-x", "c"} : Words{};
        test::output_of(native_clang(is_c).add_all(flags).add_all(language).add("-c", file, "-o",
                                                                                objects.back()));
        test::output_of(arm_clang(is_c).add_all(flags).add_all(language).add("-S", file, "-o",
                                                                             assembly.back()));
    }
    const Path main = source_file("main");
    test::output_of(native_clang().add(main).add_all(objects).add("-lm", "-o", folder_ / "native"));
    test::output_of(arm_clang().add(main).add_all(assembly).add("-static", "-fuse-ld=lld", "-lm",
                                                                "-o", folder_ / "arm"));

    Command make_dump =
        test::project_script("sample/make-dump").add(folder_ / "dump", main).add_all(assembly);
    make_dump.environment["CFLAGS"] = "-DGUEST";
    test::output_of(make_dump);
    test::output_of(test::project_script("scripts/run-dump")
                        .add("--build", folder_ / "dump", folder_ / "work"));
    Command in_context = test::project_script("scripts/run-dump")
                             .add("--build", folder_ / "dump", folder_ / "plain");
    in_context.environment["KESTREL_SETUP_OPTIONS"] = "--registers-in-context";
    test::output_of(in_context);
}

std::string Builds::run_native() const { return test::output_of({folder_ / "native"}); }

std::string Builds::run_lifted() const {
    test::output_of(test::project_script("scripts/run-dump").add("--run", folder_ / "work"));
    return folder_.read("work/boot_trace.txt");
}

std::string Builds::run_lifted_in_context() const {
    test::output_of(test::project_script("scripts/run-dump").add("--run", folder_ / "plain"));
    return folder_.read("plain/boot_trace.txt");
}

std::string Builds::run_under_qemu() const {
    return test::output_of({"qemu-aarch64", {folder_ / "arm"}});
}

// Each file as the compile step compiles it: the copy with its dispatches bounded and registers in
// locals, and its largest functions not optimised.
double Builds::compile_seconds(const Words& extra_flags) const {
    const Path runtime = test::repository() / "runtime";
    compile::CompileSettings settings = {
        .tool = {.clang = test::llvm_tool("clang")},
        .folders = {runtime / "freestanding", runtime, folder_ / "work/build/gen_eh"},
        .objects = folder_ / "compile_time",
        .time_limit = compile::Options{}.time_limit,
    };
    settings.flags = compile::run_flags(util::Target::linux, settings.folders, [](auto) {});
    settings.read_image =
        test::must(compile::image_bytes(folder_ / "work/targets/exefs/main.elf")).read;
    settings.flags.insert(settings.flags.end(), extra_flags.begin(), extra_flags.end());
    test::must(make_folders(settings.objects));
    double seconds = 0;
    for (const std::string& name : test::must(list_folder(settings.folders.gen))) {
        if (!name.starts_with("c_") || !name.ends_with(".c"))
            continue;
        const compile::CompileOutcome outcome = compile::compile_with_fallback(settings, name);
        if (!outcome.run.ok())
            throw std::runtime_error(outcome.run.text);
        seconds += outcome.run.secs;
    }
    return seconds;
}

}  // namespace ks::bench
