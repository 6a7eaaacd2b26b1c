/*
 * Prepares the guest's main thread and runs the game's boot on it. main_stack_size picks the size,
 * create turns it into a guarded stack, a thread-local block and the first register values, and
 * run takes the calling host thread through the four phases. All phases use the same context_, and
 * their order matters: the game's initialisers and constructors must have run before nnMain.
 */
#include "boot/main_thread.h"

#include "base/env.h"
#include "boot/program_meta.h"
#include "core/game_library.h"
#include "core/guest_call.h"
#include "core/guest_stack.h"
#include "core/trace.h"
#include "display/hitch.h"

namespace ks::boot {

using core::buffered_printf;
using core::image_base;
using core::trace_printf;
using platform::Mapping;

Result<MainThread::StackSize> main_stack_size(const Path& main_elf) {
    constexpr std::int64_t smallest_chosen = 0x10000;
    // An unset variable gives an empty optional, which compares less than any number, so it falls
    // through to main.npdm just as a value that is too small does: 0x10000 is taken, 0xffff is
    // ignored. Negative values fail here too, before the cast to unsigned.
    if (const auto chosen = env::integer("KS_MAIN_STACK", 0); chosen >= smallest_chosen)
        return MainThread::StackSize{static_cast<std::uint64_t>(*chosen), true};

    const Path path = main_elf.parent_path() / "main.npdm";
    // A file that cannot be read becomes empty bytes, which the parser rejects as too short.
    // Missing and malformed files thus end in the same error.
    const Result<ProgramMeta> meta = parse_program_meta(read_file(path).value_or(Bytes()));
    if (!meta)
        return fail("missing input: {} (the program's meta data: main thread stack size)", path);
    buffered_printf("main.npdm: main thread stack 0x%x bytes, priority %u, default core %u\n",
                    meta->main_stack_size, meta->main_priority, meta->default_core);
    return MainThread::StackSize{meta->main_stack_size, false};
}

// Reserves guard, stack and guard as one range but commits only the middle, so running over either
// end faults instead of overwriting other memory. The size is rounded up to whole pages first:
// with 4 KiB pages, 0x10001 bytes become 0x11000.
Result<MainThread> MainThread::create(StackSize size) {
    constexpr std::uint64_t guard_size = core::guest_stack_guard;
    const std::uint64_t stack_size = align_up(size.bytes, platform::page_size);
    Result<Mapping> stack = Mapping::reserve(stack_size + 2 * guard_size);
    if (!stack || !platform::commit(stack->address() + guard_size, stack_size))
        return fail("cannot allocate the main thread's stack ({:#x} bytes)", stack_size);

    MainThread thread;
    // Computed before the mapping is moved into the thread on the next line, after which `stack`
    // no longer holds it.
    thread.stack_ = {stack->address() + guard_size, stack_size};
    thread.stack_memory_ = *std::move(stack);
    thread.stack_from_environment_ = size.from_environment;
    thread.thread_block_ = KS_TRY(about("cannot allocate the main thread's thread-local block",
                                        Mapping::allocate(core::thread_block_size)));
    // Guest code finds its current thread through this block, so the field must be filled before
    // the first guest call.
    store(thread.thread_block_.data() + core::thread_block_current_thread,
          os::os_main_thread_object());
    // The guest's stack grows down, so the pointer starts at the top.
    thread.context_.x[core::stack_pointer] = thread.stack_.top();
    thread.context_.tpidr = thread.thread_block_.address();
    return thread;
}

// The steps before phase 0 register this host thread's guest stack and context, so they must
// precede all guest code. As the address of context_ is handed out, this object must not move once
// run has begun.
void MainThread::run() {
    const core::ImageLayout& layout = core::game_library().layout;
    os::os_pin_main_thread(stack_);
    using enum core::GuestStackOrigin::Kind;
    core::set_thread_guest_stack(stack_.base, stack_.size,
                                 {stack_from_environment_ ? environment : program_meta});
    display::hitch_set_main_context(&context_);

    buffered_printf("\n[phase 0] DT_INIT\n");
    core::guest_call(context_, image_base + layout.dt_init);

    buffered_printf("\n[phase 1] nninitStartup\n");
    trace_printf("=== phase 1: nninitStartup\n");
    core::guest_call(context_, image_base + layout.nninit_startup);

    run_static_constructors();

    buffered_printf("[phase 3] nnMain\n");
    trace_printf("=== phase 3: nnMain\n");
    core::guest_call(context_, image_base + layout.nn_main);
}

void MainThread::run_static_constructors() {
    const core::ImageRange array = core::game_library().layout.init_array;
    // The range's size is in bytes: 0x18 bytes hold three 8-byte addresses.
    const std::span constructors(
        core::guest_pointer<const core::GuestAddress>(image_base + array.offset),
        array.size / sizeof(core::GuestAddress));
    buffered_printf("[phase 2] %d static constructors\n", constructors.size());
    trace_printf("=== phase 2: static constructors\n");
    for (std::size_t i = 0; i < constructors.size(); ++i) {
        // An empty slot holds 0, which is no function to call.
        if (constructors[i] == 0)
            continue;
        trace_printf("--- constructor %d at %llx\n", i, constructors[i]);
        // Unlike the entry points in the layout, these are full addresses and get no image_base
        // added. The image must therefore be loaded and relocated before this runs.
        core::guest_call(context_, constructors[i]);
    }
}

}  // namespace ks::boot
