/*
 * Runs a tool to its end and gathers its whole output.
 */
#include "launcher/jobs/child_process.h"

namespace ks::launcher {
namespace {

constexpr int drain_interval_ms = 20;

}  // namespace

ToolOutput run_tool_capture(const ToolRun& run) {
    ToolOutput output;
    ChildProcess child;
    if (!child.start(run.arguments, run.folder, {}, run.environment))
        return output;
    // A full pipe would block the child, so reads alternate with short waits; the read after the
    // last wait takes the remainder.
    for (bool ended = false; !ended;) {
        ended = child.wait(drain_interval_ms);
        output.text += child.read_available();
    }
    output.code = child.exit_code();
    return output;
}

}  // namespace ks::launcher
