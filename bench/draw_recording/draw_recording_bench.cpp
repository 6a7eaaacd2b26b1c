// What it costs to record a draw with its bindings, in native calls and in allocations. The calls
// go the way that lifted code takes: through the dispatcher, by guest address.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/dispatch.h"
#include "tests/runtime/gfx/support/nvn_driver.h"
#include "tests/runtime/gfx/support/recording_renderer.h"

namespace {

// Counted per thread without locking, so the benchmark sees what its own thread allocates and
// nothing from others.
thread_local std::int64_t allocations = 0;

}  // namespace

// Replaces the allocator for the whole program; the default array form forwards here and is
// counted too. The blocks come from malloc, so the deletes below must release them with free.
void* operator new(std::size_t size) {
    ++allocations;
    return std::malloc(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace ks {
namespace {

using platform::Clock;
using Nanoseconds = std::chrono::duration<double, std::nano>;

constexpr int draws_per_frame = 2000;
constexpr int warm_up_frames = 3;

// The baseline: kept out of line, with a result the compiler must assume is used, so that the loop
// makes real calls.
[[gnu::noinline]] void native_function(Ctx* c) { benchmark::DoNotOptimize(c->x[0] += c->x[1]); }

Nanoseconds time_native_calls(Ctx& c) {
    const auto start = Clock::now();
    for (int i = 0; i < draws_per_frame; ++i)
        native_function(&c);
    return Clock::now() - start;
}

class Frame {
public:
    explicit Frame(test::NvnDriver& nvn) : nvn_(nvn), c_(nvn.ctx()) {}

    Nanoseconds record() {
        const auto start = Clock::now();
        for (int i = 0; i < draws_per_frame; ++i) {
            call(bind_program_, program_, 0x3);
            // The offset moves by 256 a draw, from 0x10000 to 0x10100 and so on, and the texture
            // handle is the draw's index. No draw therefore repeats the bindings of the one
            // before.
            call(bind_uniforms_, 0, 0, 0x10000 + 256 * i, 256);
            call(bind_texture_, 1, 0, i);
            call(bind_vertices_, 0, 0x20000, 4096);
            call(draw_, 4, 1, 36, 0x30000);
        }
        return Clock::now() - start;
    }

    // Follows each record() and stays outside its timing, so submitting and presenting don't count
    // as recording.
    void finish() {
        nvn_.call("nvnDeviceFinalizeCommandHandle", nullptr, nvn_.end_recording());
        nvn_.call("nvnQueuePresentTexture", nvn_.queue(), nullptr, 0);
    }

private:
    void call(core::GuestAddress function, auto... arguments) {
        // Fills the guest's argument registers from x0: the command buffer, then the arguments
        // from left to right. For draw_ that gives x1=4, x2=1, x3=36 and x4=0x30000. They are
        // written anew for each call, since the callee may overwrite them.
        std::uint64_t* x = c_.x;
        *x = nvn_.command_buffer();
        ((*++x = arguments), ...);
        core::call_indirect(&c_, function);
    }

    // Must stay above the members below, whose initialisers use it: members are initialised in the
    // order of their declaration.
    test::NvnDriver& nvn_;
    Ctx& c_;
    const test::NvnObject program_ = nvn_.initialized("Program");
    // Looked up once here, so that record() doesn't time searches by name.
    const core::GuestAddress bind_program_ = nvn_.address_of("nvnCommandBufferBindProgram");
    const core::GuestAddress bind_uniforms_ = nvn_.address_of("nvnCommandBufferBindUniformBuffer");
    const core::GuestAddress bind_texture_ = nvn_.address_of("nvnCommandBufferBindTexture");
    const core::GuestAddress bind_vertices_ = nvn_.address_of("nvnCommandBufferBindVertexBuffer");
    const core::GuestAddress draw_ = nvn_.address_of("nvnCommandBufferDrawElements");
};

void record_draws(benchmark::State& state) {
    test::NvnDriver nvn(std::make_unique<test::RecordingRenderer>());
    Frame frame(nvn);
    // Keeps the costs of the first frames out of both the times and the allocation count.
    for (int i = 0; i < warm_up_frames; ++i) {
        frame.record();
        frame.finish();
    }

    Nanoseconds native = Nanoseconds::max(), recording = Nanoseconds::max();
    std::int64_t allocated = 0;
    for (auto _ : state) {
        native = std::min(native, time_native_calls(nvn.ctx()));
        // The two readings enclose record() alone, so what finish() allocates is left out.
        const std::int64_t before = allocations;
        recording = std::min(recording, frame.record());
        allocated += allocations - before;
        frame.finish();
    }
    state.counters["native_ns"] = native.count() / draws_per_frame;
    state.counters["draw_ns"] = recording.count() / draws_per_frame;
    // Compares a whole draw, which is five dispatched calls, with one native call; both times
    // cover 2000 rounds.
    state.counters["native_calls_per_draw"] = recording / native;
    // A total over all measured frames, not an average: one allocation per draw would show as 250
    // * 2000 = 500000.
    state.counters["allocations"] = allocated;
}
BENCHMARK(record_draws)->Iterations(250)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ks
