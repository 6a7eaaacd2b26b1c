// A render job as the queue, the job log and the reports know it.
#pragma once

#include <cstdint>

#include "gfx/common/statistics.h"

namespace ks::gfx {

struct nvn_sync;

enum class JobKind {
    submit,
    present,
    kept_present,
    fence_sync,
    sync_wait,
    window_sync_wait,
    queue_wait_sync,
    sync_finalize,
    flush,
    finish,
    write_texels,
    read_texels,
    apply_finalizes,
    get_error,
    sample_locations,
    barrier,
    other,
    count,
};

struct JobLabel {
    JobLabel(JobKind kind, const nvn_sync* sync = nullptr) : kind(kind), sync(sync) {}

    JobKind kind;
    const nvn_sync* sync;  // for the job log
};

struct JobNames {
    const char* in_log;
    const char* in_report;
    const char* activity;
    TimeCategory wait_category;
};

const JobNames& names_of(JobKind kind);

// What a game thread's waits for jobs came to. Times are in nanoseconds.
enum class WaitField {
    calls,
    queued,
    ran,
    woke,
    during_replay,
    submissions_ahead,
    presents_ahead,
    count,
};
using JobWait = Tally<WaitField>;

}  // namespace ks::gfx
