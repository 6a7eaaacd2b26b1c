#include "bench/cpu/builds.h"

#include "compile/flags.h"
#include "tests/guest/support/guest_program.h"

namespace ks::bench {
namespace {

using Words = std::vector<std::string>;

struct Source {
    const char* name;
    Words flags = {};
};

// In the order of linking. On stb_image the vectoriser emits instructions that stay untranslated.
const Source sources[] = {
    {"containers"}, {"control"},
    {"geometry"},   {"libraries", {"-fno-vectorize", "-fno-slp-vectorize"}},
    {"step"},
};

Path source_file(std::string_view name) {
    return test::repository() / fmt::format("bench/cpu/kernels/{}.cpp", name);
}

// The results must agree to the bit, so multiplications and additions are fused on both
// processors or on neither.
Command clang() {
    const char* const fusing =
        target::Processor::current().fma ? "-ffp-contract=on" : "-ffp-contract=off";
    return {test::llvm_tool("clang"),
            {"-std=gnu++23", "-O2", "-w", fusing, "-fno-exceptions", "-fno-rtti", "-fno-math-errno",
             "-DNDEBUG", "-idirafter", "/usr/include"}};
}

// Native code may use all that lifted code may.
Command native_clang() { return clang().add_all(target::level_flags(util::Target::linux)); }

Command arm_clang() {
    return clang().add("--target=aarch64-linux-gnu", "-fPIC", "-ftls-model=local-exec",
                       "-mno-outline-atomics", "-fno-stack-protector");
}

}  // namespace

// The guest and qemu run the very same instructions: both are made from one set of assembly files.
Builds::Builds() {
    Words objects, assembly;
    for (const auto& [name, flags] : sources) {
        objects.push_back(folder_ / fmt::format("{}.o", name));
        assembly.push_back(folder_ / fmt::format("{}.s", name));
        test::output_of(
            native_clang().add_all(flags).add("-c", source_file(name), "-o", objects.back()));
        test::output_of(
            arm_clang().add_all(flags).add("-S", source_file(name), "-o", assembly.back()));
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

double Builds::compile_seconds(const Words& extra_flags) const {
    const Path runtime = test::repository() / "runtime", lifted = folder_ / "work/build/gen_eh";
    const Words flags = compile::run_flags(
        util::Target::linux, {runtime / "freestanding", runtime, lifted}, [](auto) {});
    double seconds = 0;
    for (const std::string& name : test::must(list_folder(lifted))) {
        if (!name.starts_with("c_"))
            continue;
        const RunOutput run = run_captured(Command{test::llvm_tool("clang"), {"-c", "-O2"}}
                                               .add_all(extra_flags)
                                               .add_all(flags)
                                               .add(lifted / name, "-o", "/dev/null"));
        if (!run.ok())
            throw std::runtime_error(run.text);
        seconds += run.secs;
    }
    return seconds;
}

}  // namespace ks::bench
