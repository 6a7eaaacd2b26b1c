/*
 * Turns a program that the game sets into jobs for the shader workers, then may make the calling
 * thread wait for them. Plain vertex and fragment programs go as one ProgramJob when pair warming
 * applies; otherwise the two stages go as separate StageJobs. Work already handed over is not
 * queued again, but the wait still takes place.
 */
#include "gfx/gl/shaders/hand_over.h"

#include "gfx/gl/counts.h"

namespace ks::gfx::gl {
namespace {

using namespace std::chrono_literals;
using enum nvn_shader_stage;

constexpr std::int64_t start_up_frames = 300;
constexpr auto longest_hold = 30s;

bool under_way() { return nvn_presented_frames() >= start_up_frames; }

// A fragment stage may be absent, but one that is present must have code.
bool is_plain_pair(const nvn_program& program) {
    return program.stage(vertex).has_code() &&
           program.stage(fragment).has_code() == program.stage(fragment).present() &&
           !program.stage(geometry).present() && !program.stage(tess_control).present() &&
           !program.stage(tess_evaluation).present();
}

std::uint64_t program_key(const MachineCode& first, const MachineCode& second) {
    // The code sizes go into the seed, so the same bytes split differently between the two stages
    // start from another hash. The result is at least 1 because CacheLists skips 0 when it reads
    // progs.txt.
    std::uint64_t key = first.code.size() ^ 0x5041495257 ^ (second.code.size() << 32);
    for (const ByteView piece : {first.code, first.constants, second.code, second.constants})
        key = nvn_gl_text_hash(key, piece);
    return std::max<std::uint64_t>(key, 1);
}

}  // namespace

void HandOver::program_set(const nvn_program& program) {
    if (workers_.count() == 0)
        return;
    const MachineCode first = machine_code(program, vertex);
    const MachineCode second = machine_code(program, fragment);
    // With pair_warm at 1 this path opens after 300 presented frames, above 1 at once.
    if (settings_.pair_warm != 0 && (settings_.pair_warm > 1 || under_way()) &&
        is_plain_pair(program))
        return queue_program(first, second);
    queue_stage(first);
    queue_stage(second);
    // Allows a backlog of one less than the workers: 2 for three workers, 0 for one.
    hold_game(std::int64_t{workers_.count()} - 1);
}

void HandOver::queue_program(const MachineCode& first, const MachineCode& second) {
    const std::uint64_t key = program_key(first, second);
    if (lists_.claim_program(key)) {
        counts.add(Count::programs_handed_over);
        workers_.nvn_gl_queue_shader_job(ProgramJob{CopiedCode(first), CopiedCode(second), key});
    }
    // Also reached when the claim fails, since another thread may have queued the program a moment
    // ago.
    hold_game(0);
}

void HandOver::queue_stage(const MachineCode& code) {
    if (code.code.empty())
        return;
    const std::uint64_t hash = code_hash(code);
    // The guard lives as long as this if statement, so lock_ is free again before any job is
    // queued.
    if (const std::lock_guard hold(lock_); !queued_stages_.insert(hash).second)
        return;
    // One job without a variant, then one for each variant listed by earlier runs or this one: two
    // variants make three jobs.
    workers_.nvn_gl_queue_shader_job(StageJob{CopiedCode(code), {}});
    for (const VariantKey& key : lists_.variants_of(hash, code.stage)) {
        counts.add(Count::variants_queued);
        workers_.nvn_gl_queue_shader_job(StageJob{CopiedCode(code), key});
    }
}

void HandOver::hold_game(std::int64_t backlog) {
    // A wait of 0s only asks, so calls that need no hold are left out of the count and the time.
    if (!settings_.hold_game || !under_way() || workers_.wait(backlog, 0s))
        return;
    const auto start = platform::Clock::now();
    // The result is ignored: after 30 seconds the game goes on, finished or not.
    workers_.wait(backlog, longest_hold);
    counts.add(Count::game_holds);
    add_time(Count::game_holds_time, platform::Clock::now() - start);
}

}  // namespace ks::gfx::gl
