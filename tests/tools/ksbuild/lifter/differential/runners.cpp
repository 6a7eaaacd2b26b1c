#include "runners.h"

#include "compile/locals/register_locals.h"
#include "lifter/generated_files.h"
#include "tests/support/support.h"

namespace ks::test {
namespace {

constexpr std::uint32_t ret = 0xd65f03c0;

Path runner_source(std::string_view name) {
    return repository() / "tests/tools/ksbuild/lifter/differential/testdata" / name;
}

void build_guest_runner(const Scratch& scratch, ByteView code) {
    scratch.write("trials.bin", code);
    output_of(Command{.program = llvm_tool("clang"), .folder = scratch.path()}.add(
        "--target=aarch64-linux-gnu", "-nostdlib", "-static", "-fuse-ld=lld",
        fmt::format("-Wl,--section-start=.state={:#x},--section-start=.trials={:#x}", STATE_ADDRESS,
                    trial_exit),
        // qemu takes many seconds to load a program whose segments lie far apart.
        fmt::format("-Wl,--image-base={:#x}", STATE_ADDRESS - 0x10000),
        runner_source("guest_runner.S"), "-o", "guest"));
}

// Every slot becomes a function, through the emitter, the compile step's rewriting and with the
// flags of a real build.
void build_lifted_runner(const Scratch& scratch, ByteView code, const Build& build) {
    lifter::Image image{
        .bytes = Bytes(elf::image_file_offset), .base = trial_exit, .text_size = std::ssize(code)};
    append(image.bytes, code);
    lifter::eh::LiftPlan plan{.image = image};
    for (a64::Address slot = image.base; slot < image.text_end(); slot += slot_size)
        plan.entries.push_back(slot);
    std::vector<std::string> functions;
    for (const a64::Address entry : plan.entries)
        functions.push_back(lifter::eh::emit_function(plan, entry).value().text);
    const std::string chunk = lifter::eh::chunk_text(functions);
    scratch.write("chunk.c",
                  registers_in_context()
                      ? chunk
                      : compile::locals::with_register_locals(chunk, {.twins = true}).text);
    scratch.write("funcs.h", lifter::eh::funcs_header(plan, plan.entries, {}));
    scratch.write("table.c", lifter::eh::table_source(plan.entries, {}));

    const Path runtime = repository() / "runtime";
    const Command clang{.program = llvm_tool("clang"), .folder = scratch.path()};
    const auto flags = compile::run_flags(
        util::Target::linux, {runtime / "freestanding", runtime, scratch.path()},
        [](std::string_view) {}, build.processor);
    output_of(Command(clang)
                  .add("-c", "-O2")
                  .add_all(flags)
                  .add_all(build.extra_flags)
                  .add("chunk.c", "table.c"));
    output_of(Command(clang).add("-O1", "-w", "-mcx16", "-fuse-ld=lld", "-I", repository(), "-I",
                                 runtime, runner_source("lifted_runner.c"), "chunk.o", "table.o",
                                 "-lm", "-o", "lifted"));
}

std::vector<MachineState> run(const Scratch& scratch, const std::string& runner, ByteView states) {
    const Path file = scratch.write("states", states);
    run_captured(Command{.program = "sh", .folder = scratch.path()}.add(
        "-c", "exec " + runner + " <>states"));
    auto outcomes = must(ByteView(must(read_file(file)))
                             .read_array<MachineState>(0, states.size() / sizeof(MachineState)));
    std::erase_if(outcomes, [](const MachineState& state) { return state.entry != 0; });
    return outcomes;
}

}  // namespace

Outcomes run_both_ways(std::span<const Trial> trials, const Build& build) {
    Bytes code, states;
    append_record(code, std::array{ret, ret, ret, ret});
    for (const Trial& trial : trials) {
        append_record(code, trial.code);
        for (const MachineState& state : trial.states)
            append_record(states, state);
    }
    const Scratch scratch;
    build_guest_runner(scratch, code);
    build_lifted_runner(scratch, code, build);
    // The oldest model with LORegions; it has no pointer authentication, so every hint is a NOP.
    return {run(scratch, "qemu-aarch64 -cpu neoverse-n1 guest", states),
            run(scratch, "./lifted", states)};
}

}  // namespace ks::test
