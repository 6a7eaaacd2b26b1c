// What the OpenGL renderer counts beyond the shared statistics, from any of its threads. Like
// those they belong to the process and start from zero with a renderer.
#pragma once

#include "gfx/common/statistics.h"

namespace ks::gfx::gl {

// Those named "_time" are nanoseconds.
enum class Count {
    gl_errors,

    views,
    bindless_handles,
    unmapped_formats,
    framebuffers,
    incomplete_framebuffers,

    translated_draws,
    draws_with_same_programs,
    attribute_formats_set,
    attribute_formats_unchanged,
    vertex_buffer_binds,
    constant_buffer_binds,
    draws_of_computed_vertices,
    draws_with_dummy_texture,
    unbound_units,
    dead_units,
    first_draws_warmed,
    first_draws_slow,
    first_draws_time,
    first_draws_refused,

    dispatches_run,
    dispatches_skipped,

    // Stages, on the render thread.
    stages_accepted,
    stages_rejected,
    stages_translated,
    stages_untranslatable,
    stages_built,
    stages_by_code,
    stages_by_text,
    binaries_loaded,
    binaries_saved,
    binaries_refused,

    pair_programs_loaded,
    pair_programs_linked,
    pair_programs_unlinkable,
    pair_programs_refused,
    pair_program_draws,

    // The lists in the cache folder.
    pairs_known,
    pairs_added,
    variants_known,
    variants_queued,
    variants_added,

    // The workers.
    worker_stages_saved,
    worker_stages_on_disk,
    worker_stages_failed,
    listed_pairs_queued,
    programs_handed_over,
    warm_draws,
    warm_draws_slow,
    warm_draws_time,
    pairs_ready_already,
    pairs_not_ready,
    pair_stages_saved,
    game_holds,
    game_holds_time,
    present_holds,
    present_holds_time,

    count,
};

inline Tally<Count> counts;

inline void add_time(Count count, platform::Nanoseconds time) { counts.add(count, time.count()); }

inline double seconds_of(Count time) { return counts[time] / 1e9; }

}  // namespace ks::gfx::gl
