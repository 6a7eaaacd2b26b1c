// Threads that compile stages before a draw needs them, and draw once with each pair so that the
// driver finishes its own late work. Each has a context of its own: what they make reaches the
// render thread only through the binary files and the driver's cache.
#pragma once

#include <condition_variable>
#include <deque>
#include <variant>

#include "display/window.h"
#include "gfx/gl/driver/context.h"
#include "gfx/gl/driver/window_system.h"
#include "gfx/gl/shaders/binary_store.h"
#include "gfx/gl/shaders/cache_lists.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace ks::gfx::gl {

// The game may free its own copy while a job waits.
struct CopiedCode {
    nvn_shader_stage stage;
    Bytes code, constants;

    explicit CopiedCode(const MachineCode& from)
        : stage(from.stage),
          code(from.code.begin(), from.code.end()),
          constants(from.constants.begin(), from.constants.end()) {}
    MachineCode view() const { return {stage, code, constants}; }
};

struct StageJob {
    CopiedCode code;
    VariantKey key;
};

struct ProgramJob {
    CopiedCode vertex, fragment;  // the second may be empty
    std::uint64_t key;
};

using nvn_gl_shader_job = std::variant<StageJob, ListedPair, ProgramJob>;

class ShaderWorkers {
public:
    // May leave the calling thread without a current context. Returns once every worker has made
    // its context or failed to.
    ShaderWorkers(display::Window& window, const ShaderSettings& settings, BinaryStore& store,
                  CacheLists& lists);
    ~ShaderWorkers();

    // Those that have not failed to start.
    unsigned count() const { return running_; }
    // Those whose context the system refused.
    unsigned failed() const { return failed_; }

    void nvn_gl_queue_shader_job(nvn_gl_shader_job job);
    std::int64_t queued() const { return queued_; }
    std::int64_t done() const { return done_; }

    // Until at most `backlog` jobs are left or no worker is. False if the time ran out first.
    bool wait(std::int64_t backlog, platform::Nanoseconds limit);

    // Whether the driver has had real work to do, which is worth holding a present for.
    bool hold_wanted() const { return hold_wanted_; }
    void clear_hold() { hold_wanted_ = false; }

private:
    class Worker;

    void nvn_gl_shader_worker(WorkerContext& context, unsigned number);
    std::optional<nvn_gl_shader_job> take_job();
    void note_progress(std::invocable auto change);
    void note_failure(const std::string& reason);
    bool claim_pair(const ListedPair& pair);

    const ShaderSettings& settings_;
    BinaryStore& store_;
    CacheLists& lists_;
    std::atomic<bool> hold_wanted_ = false;

    // The atomics are changed under the lock, and read without it.
    std::mutex lock_;
    std::condition_variable job_arrived_, progress_;
    std::deque<nvn_gl_shader_job> jobs_;
    std::set<ListedPair> ready_pairs_;
    bool stopping_ = false;
    unsigned starting_ = 0;
    std::atomic<unsigned> running_ = 0, failed_ = 0;
    std::atomic<std::int64_t> queued_ = 0, done_ = 0;

    std::vector<WorkerContext> contexts_;
    std::vector<platform::Thread> threads_;  // last: they use the rest
};

}  // namespace ks::gfx::gl
