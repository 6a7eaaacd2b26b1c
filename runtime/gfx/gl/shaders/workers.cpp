/*
 * Runs a pool of threads that take jobs from one queue, each with its own GL context. A job is
 * translated if it brings code, its programs are loaded or built through the shared store, and
 * pairs are then drawn or dispatched once, with the time taken. One lock guards the queue, the
 * claimed pairs and the progress counts; GL work runs outside it. The constructor waits for the
 * start of all workers, and the destructor tells them to stop without emptying the queue.
 */
#include "gfx/gl/shaders/workers.h"

#include "base/bit_set.h"
#include "core/trace.h"
#include "gfx/gl/counts.h"

namespace ks::gfx::gl {
namespace {

using namespace std::chrono_literals;
using enum nvn_shader_stage;
using platform::Clock;

// A driver that takes longer has not found the work in its cache.
constexpr auto slow_work = 8ms;
// Must match the 0xFFFF by which a program's attribute mask is cut.
constexpr unsigned attribute_count = 16;

// The kinds of job, as the log numbers them.
enum class PairOrigin { listed = 2, handed_over = 3 };

}  // namespace

// One thread's objects, and what it does with each kind of job.
class ShaderWorkers::Worker {
public:
    // The members below create GL objects, so the thread's context must be current before a Worker
    // is made, and until it is gone.
    explicit Worker(ShaderWorkers& pool) : pool_(pool) {
        set_enabled(GL_DEBUG_OUTPUT_SYNCHRONOUS, !pool.settings_.driver_thread);
        glBindProgramPipeline(pipeline_);
        // Points are dropped before rasterization, so the draws produce no pixels.
        glEnable(GL_RASTERIZER_DISCARD);
        // A framebuffer without attachments is complete only if its default size is not zero;
        // draws to an incomplete one fail.
        glNamedFramebufferParameteri(framebuffer_, GL_FRAMEBUFFER_DEFAULT_WIDTH, 1);
        glNamedFramebufferParameteri(framebuffer_, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 1);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);

        // One vertex of zeros feeds all sixteen bindings. Sixteen bytes are enough because each
        // draw reads a single vertex, and an attribute has four floats by default.
        constexpr std::array<float, 4> vertex{};
        glNamedBufferData(vertices_, sizeof vertex, vertex.data(), GL_STATIC_DRAW);
        for (unsigned i = 0; i < attribute_count; ++i)
            glBindVertexBuffer(i, vertices_, 0, sizeof vertex);
    }

    void operator()(const StageJob& job) {
        const std::string glsl = translate(job.code.view(), {job.key}, pool_.settings_).glsl;
        const TextId id = text_id(job.code.stage, glsl);
        if (glsl.empty())
            return counts.add(Count::worker_stages_failed);
        // The id comes from the text, so translation has to run before the disk can be asked; only
        // the compile is saved.
        if (pool_.store_.holds(id))
            return counts.add(Count::worker_stages_on_disk);
        const ObtainedProgram made =
            pool_.store_.nvn_gl_compile_or_load(id, {job.code.stage, glsl});
        pool_.hold_wanted_ = true;
        counts.add(made.saved    ? Count::worker_stages_saved
                   : made.loaded ? Count::worker_stages_on_disk
                                 : Count::worker_stages_failed);
    }

    void operator()(const ListedPair& pair) {
        // A list holds ids without texts, so such a pair can be made ready only from binaries that
        // are already stored.
        if (pool_.claim_pair(pair))
            make_ready(pair, PairOrigin::listed, {}, {});
    }

    void operator()(const ProgramJob& job) {
        // The state of a future draw is unknown here, so both stages are translated for the
        // default key.
        const mx_stage_output first = translate(job.vertex.view(), {}, pool_.settings_);
        ListedPair pair{.first = text_id(vertex, first.glsl), .mask = first.in_attr_mask & 0xFFFF};
        std::string second;
        if (!job.fragment.code.empty()) {
            second = translate(job.fragment.view(), {}, pool_.settings_).glsl;
            pair.fragment = text_id(fragment, second);
        }
        // The second test is true when there was fragment code but no text came out (true !=
        // false). With no fragment code both sides are true, and the vertex stage goes on alone.
        if (first.glsl.empty() || second.empty() != job.fragment.code.empty())
            return counts.add(Count::pairs_not_ready);
        // A pair claimed before skips the draw and goes straight to the lists. Only a failure in
        // this very call leaves the program unlisted.
        if (pool_.claim_pair(pair) &&
            !make_ready(pair, PairOrigin::handed_over, first.glsl, second))
            return;
        pool_.lists_.add_pair(pair);
        pool_.lists_.nvn_gl_append_prog(job.key);
    }

private:
    // Without a text only the binary is tried.
    Program obtain(TextId id, StageText text) {
        if (text.glsl.empty())
            return pool_.store_.nvn_gl_load_program_binary(id).program;
        const Clock::time_point start = Clock::now();
        ObtainedProgram made = pool_.store_.nvn_gl_compile_or_load(id, text);
        counts.add(Count::pair_stages_saved, made.saved);
        // A loaded binary does not count as real work, however long it took. A quick compile
        // suggests that the driver had the result in its own cache.
        if (!made.loaded && Clock::now() - start > slow_work)
            pool_.hold_wanted_ = true;
        return std::move(made.program);
    }

    bool make_ready(const ListedPair& pair, PairOrigin origin, std::string_view vertex_text,
                    std::string_view fragment_text) {
        const bool shades = pair.fragment.length != 0;
        // For a compute pair this is the compute program. The stage named here does not matter
        // then, as its text is empty and only the id is used.
        const Program first = obtain(pair.first, {vertex, vertex_text});
        const Program second =
            shades ? obtain(pair.fragment, {fragment, fragment_text}) : Program();
        if (!first || (shades && !second)) {
            counts.add(Count::pairs_not_ready);
            return false;
        }
        // The clock starts after both programs are there, so the time covers only what the driver
        // puts off until the first use. glFinish makes it wait for that work.
        const Clock::time_point start = Clock::now();
        if (pair.is_compute())
            dispatch(first);
        else
            draw(first, shades ? second : empty_fragment_, pair.mask);
        glFinish();
        note_warm_draw(pair, origin, Clock::now() - start);
        // Takes the programs out of the pipeline before they are released on return; a deleted
        // program lives on while a pipeline still holds it.
        glUseProgramStages(pipeline_, GL_ALL_SHADER_BITS, 0);
        return true;
    }

    void dispatch(GLuint program) {
        glUseProgramStages(pipeline_, GL_COMPUTE_SHADER_BIT, program);
        glDispatchCompute(1, 1, 1);
    }

    void draw(GLuint vertex_program, GLuint fragment_program, std::uint32_t attributes) {
        glUseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, vertex_program);
        glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, fragment_program);
        // Each attribute is set either way, since the previous pair may have left others enabled.
        for (unsigned i = 0; i < attribute_count; ++i)
            (BitSet(attributes).contains(i) ? glEnableVertexAttribArray
                                            : glDisableVertexAttribArray)(i);
        glDrawArrays(GL_POINTS, 0, 1);
    }

    void note_warm_draw(const ListedPair& pair, PairOrigin origin, platform::Nanoseconds time) {
        counts.add(Count::warm_draws);
        add_time(Count::warm_draws_time, time);
        // Exactly 8 ms is still quick; 12 ms is counted as slow and asks for a hold.
        if (time <= slow_work)
            return;
        counts.add(Count::warm_draws_slow);
        pool_.hold_wanted_ = true;
        if (pool_.settings_.first_draw_log) {
            core::buffered_printf(
                "fd-warm: %016llx %x %016llx %x mask %x kind %d %.1f ms frame %lld\n",
                pair.first.hash, pair.first.length, pair.fragment.hash, pair.fragment.length,
                pair.mask, origin, in_milliseconds(time), nvn_frame_number());
        }
    }

    ShaderWorkers& pool_;
    const Pipeline pipeline_ = make<Pipeline>(glCreateProgramPipelines);
    const Framebuffer framebuffer_ = make<Framebuffer>(glCreateFramebuffers);
    const Buffer vertices_ = make<Buffer>(glCreateBuffers);
    const Program empty_fragment_ = make_empty_fragment_program();
};

void ShaderWorkers::note_progress(std::invocable auto change) {
    // The change is made under the lock because a waiter could otherwise test its condition, miss
    // the notice and sleep on.
    const std::lock_guard hold(lock_);
    change();
    progress_.notify_all();
}

ShaderWorkers::ShaderWorkers(display::Window& window, const ShaderSettings& settings,
                             BinaryStore& store, CacheLists& lists)
    : settings_(settings), store_(store), lists_(lists) {
    // No cache folder means no workers, since their results could not reach the render thread
    // through files. All contexts are made before the first thread starts, so the vector no longer
    // grows while threads hold references into it.
    for (unsigned i = 0; settings.cache_folder && i < settings.workers; ++i) {
        if (Result<WorkerContext> context = WorkerContext::prepare(window))
            contexts_.push_back(*std::move(context));
        else
            note_failure(context.error());
    }
    // Set before any thread can count down. If three contexts were made and one thread does not
    // start, both counts fall to 2 and the wait below ends once those two have reported.
    starting_ = running_ = contexts_.size();
    for (unsigned number = 0; number < contexts_.size(); ++number) {
        auto thread = platform::Thread::start(
            {.name = "gl shaders", .priority = platform::Priority::below_normal},
            [this, number] { nvn_gl_shader_worker(contexts_[number], number); });
        if (thread)
            threads_.push_back(*std::move(thread));
        else
            note_progress([&] { --starting_, --running_; });
    }
    std::unique_lock hold(lock_);
    progress_.wait(hold, [&] { return starting_ == 0; });
}

ShaderWorkers::~ShaderWorkers() {
    // Must come before the members go: threads_ is declared last and so is destroyed first, while
    // the queue and the lock still exist.
    note_progress([&] { stopping_ = true; });
    job_arrived_.notify_all();
}

void ShaderWorkers::note_failure(const std::string& reason) {
    ++failed_;
    core::buffered_printf("nvn_gl: a shader worker has no OpenGL context: %s\n", reason);
}

void ShaderWorkers::nvn_gl_shader_worker(WorkerContext& context, unsigned number) {
    {
        const Result<WorkerContext::Current> current = context.make_current();
        if (!current) {
            note_failure(current.error());
            return note_progress([&] { --starting_, --running_; });
        }
        // Ends this worker's share of the constructor's wait; the setup that follows runs while
        // the caller goes on.
        note_progress([&] { --starting_; });
        prime_bindless_textures(1 + number);
        Worker worker(*this);
        while (const std::optional<nvn_gl_shader_job> job = take_job()) {
            // The type of the job selects the call operator. Jobs that fail return normally, so
            // they count as done too and cannot keep wait() from ending.
            std::visit(worker, *job);
            take_error();
            note_progress([&] { ++done_; });
        }
    }  // the worker's objects and its context go on its own thread, before the count says so
    note_progress([&] { --running_; });
}

std::optional<nvn_gl_shader_job> ShaderWorkers::take_job() {
    std::unique_lock hold(lock_);
    job_arrived_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
    // Tested before the queue, so jobs that still wait at shutdown are dropped. A job already
    // running is finished first.
    if (stopping_)
        return std::nullopt;
    nvn_gl_shader_job job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

void ShaderWorkers::nvn_gl_queue_shader_job(nvn_gl_shader_job job) {
    const std::lock_guard hold(lock_);
    jobs_.push_back(std::move(job));
    // Counts all jobs ever queued and does not fall when one is taken.
    ++queued_;
    job_arrived_.notify_one();
}

bool ShaderWorkers::wait(std::int64_t backlog, platform::Nanoseconds limit) {
    std::unique_lock hold(lock_);
    // With 10 queued and 7 done, 3 are left, including those being worked on, so a backlog of 3 is
    // met and one of 2 is not. Without a running worker the answer is true even if jobs remain, as
    // no one would finish them.
    return progress_.wait_for(hold, limit,
                              [&] { return queued_ - done_ <= backlog || running_ == 0; });
}

bool ShaderWorkers::claim_pair(const ListedPair& pair) {
    const std::lock_guard hold(lock_);
    // Inserting and testing in one step under the lock lets just one worker have a pair. The claim
    // is made before the work and stays if that fails, so the pair is not tried again in this run.
    const bool is_new = ready_pairs_.insert(pair).second;
    counts.add(Count::pairs_ready_already, !is_new);
    return is_new;
}

}  // namespace ks::gfx::gl
