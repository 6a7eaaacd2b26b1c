/*
 * Plays the game for handlers under test. Guest binds an image whose allocator entries lead to
 * allocate and release, and GuestThread supplies the registers, stack and thread block that a call
 * runs on. Callbacks are kept by name in the one shared game object, where run_guest_function
 * finds them again. The end of a Guest unbinds the image and empties that object, so callbacks and
 * blocks last no longer than it does.
 */
#include "tests/runtime/support/guest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "core/trace.h"
#include "tests/support/support.h"

namespace ks::test {
namespace {

using core::GuestAddress;

constexpr std::size_t stack_size = 0x10000;

// What the made-up game owns. Handlers reach it from any thread.
struct Game {
    std::mutex mutex;
    std::map<void*, std::align_val_t> blocks;  // with the alignment that each was made with
    std::map<std::string, std::function<void(Ctx&)>> functions;
} game;

void* allocate(std::size_t alignment, std::size_t size) {
    constexpr std::size_t heap_size = 1 << 30;
    // A larger request gets null, so a test can see how a handler takes a failed allocation;
    // exactly 1 GiB is still tried.
    if (size > heap_size)
        return nullptr;
    // Small alignments are raised to that of a pointer, such as 1 to 8 on a 64-bit host, and a
    // size of 0 becomes 1 byte.
    alignment = std::max(alignment, sizeof(void*));
    // Not aligned_alloc, which the C library of Windows lacks.
    void* const block = ::operator new(size + (size == 0), std::align_val_t{alignment});
    const std::scoped_lock lock(game.mutex);
    game.blocks.emplace(block, std::align_val_t{alignment});
    return block;
}

void release(void* block) {
    const std::scoped_lock lock(game.mutex);
    // Deleted and erased under one lock: allocate may get the same address again at once, and its
    // emplace would do nothing if the old entry were still there.
    if (const auto found = game.blocks.find(block); found != game.blocks.end()) {
        ::operator delete(block, found->second);
        game.blocks.erase(found);
    } else if (block)
        ADD_FAILURE() << "the game was asked to free " << block << ", which is not its block";
}

constexpr core::ImageLayout layout{.image_size = 0x10000,
                                   .game_aligned_alloc = 0x100,
                                   .game_free = 0x200,
                                   .game_operator_delete = 0x300};

constexpr FnEntry allocator[] = {
    {core::image_base + layout.game_aligned_alloc, core::handler<allocate>.function},
    {core::image_base + layout.game_free, core::handler<release>.function},
    {core::image_base + layout.game_operator_delete, core::handler<release>.function},
};

void run_guest_function(Ctx* c) {
    std::unique_lock lock(game.mutex);
    const auto& function = game.functions.at(core::hostfn_current_name());
    // The function may allocate, free or make another guest function, which take this same mutex.
    // The reference outlasts the unlock because a map's insertions do not move its elements.
    lock.unlock();
    function(*c);
}

}  // namespace

GuestThread::GuestThread()
    : stack_(stack_size / sizeof(V128)), thread_block_(core::thread_block_size / sizeof(V128)) {
    // The stack grows down, so the pointer starts at its end.
    ctx_.x[core::stack_pointer] = core::guest_address(stack_.data()) + stack_size;
    // A return address is that of the instruction after the call, 4 bytes on: image_base + 0x1238
    // for a caller at 0x1234.
    ctx_.x[core::link_register] = caller + 4;
    ctx_.tpidr = core::guest_address(thread_block_.data());
}

GuestAddress GuestThread::address_of_handler(std::string_view name) {
    const core::GuestFunction function = core::handler_lookup(name);
    if (!function)
        throw std::runtime_error(fmt::format("no handler is registered for {}", name));
    return core::hostfn_register(core::string_printf("%s at %p", name, function), function);
}

Guest::Guest(std::vector<std::string> imports) : names_(std::move(imports)) {
    // Entry 0 of an ELF symbol table is the empty one, so the first import has index 1.
    symbols_.push_back({.name = ""});
    // The symbols point into the strings of names_, which must not change from here on.
    for (const std::string& name : names_)
        symbols_.push_back({.name = name.c_str()});
    core::bind_game_library({.layout = layout, .fn_table = allocator, .dyn_syms = symbols_});
}

Guest::~Guest() {
    core::bind_game_library({});
    game.functions.clear();
    // Frees what the test left behind, each block with the alignment it was made with, as aligned
    // delete requires.
    for (const auto& [block, alignment] : std::exchange(game.blocks, {}))
        ::operator delete(block, alignment);
}

std::size_t Guest::live_blocks() const {
    const std::scoped_lock lock(game.mutex);
    return game.blocks.size();
}

GuestAddress guest_function(std::function<void(Ctx&)> function) {
    const std::scoped_lock lock(game.mutex);
    // The count makes the name unique, since functions are removed only all together: "guest
    // function 0", then "guest function 1".
    const std::string name = fmt::format("guest function {}", game.functions.size());
    game.functions[name] = std::move(function);
    return core::hostfn_register(name, run_guest_function);
}

std::string console_of(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

std::string trace_of(const std::function<void()>& action) {
    const Scratch scratch;
    core::trace_open(scratch / "trace");
    action();
    core::trace_close();
    return scratch.read("trace");
}

}  // namespace ks::test
