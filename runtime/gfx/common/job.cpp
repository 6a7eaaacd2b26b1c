/*
 * Gives each kind of job its names for the log and the reports, and the category its waiting time
 * is counted under, from one constant table.
 */
#include "gfx/common/job.h"

namespace ks::gfx {

const JobNames& names_of(JobKind kind) {
    using enum TimeCategory;
    constexpr const char* waiting = "SyncWait job";
    constexpr const char* other = "other job (texel read/write, finish, barrier, ...)";
    // Rows follow the order of JobKind. The job log also prints the function's address for rows
    // whose first name is "other", so renaming that one changes its output.
    static constexpr JobNames names[] = {
        {"SubmitCommands (replay)", "SubmitCommands (waited)",
         "submitted commands (outside the named scopes)", wait_submit},
        {"PresentTexture", "PresentTexture (waited)", "present (blit)", wait_present},
        {"kept present (posted at the tick)", "other", other, wait_other},
        {"FenceSync", "FenceSync", other, wait_other},
        {"SyncWait", "SyncWait", waiting, wait_other},
        {"SyncWait (WINDOW texture)", "SyncWait on the window texture's sync", waiting, wait_other},
        {"QueueWaitSync", "QueueWaitSync", other, wait_other},
        {"Sync finalize", "Sync finalize", other, wait_other},
        {"Flush", "Flush", other, wait_other},
        {"Finish", "Finish", other, wait_other},
        {"WriteTexels", "WriteTexels", other, wait_other},
        {"ReadTexels", "ReadTexels", other, wait_other},
        {"housekeeping", "housekeeping (ApplyDeferredFinalizes)", other, wait_other},
        {"other", "QueueGetError", other, wait_other},
        {"other", "sample locations grid", other, wait_other},
        {"barrier", "barrier (queue empty)", other, wait_other},
        {"other", "other", other, wait_other},
    };
    // Checks the number of rows but not their order: two swapped rows would still compile.
    // JobKind::count itself has no row and must not be passed.
    static_assert(std::size(names) == std::to_underlying(JobKind::count));
    return names[std::to_underlying(kind)];
}

}  // namespace ks::gfx
