// KS_PROF15: a sampling profiler of the busiest threads, guest and host alike. `ksbuild lprof`
// reads what it writes.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <tuple>

#include "core/guest.h"
#include "platform/library.h"
#include "platform/stack_walk.h"

namespace ks::diagnostics {

// The samples of one thread.
class ThreadProfile {
public:
    void add(std::span<const platform::StackFrame> frames);

    unsigned samples() const { return samples_; }

    // The F lines (functions) and the P lines (paths) of the thread with that number.
    std::string function_lines(int number, std::span<const platform::Module> modules) const;
    std::string path_lines(int number, std::span<const platform::Module> modules) const;

    // A lifted function by its guest address, or a host function by its start.
    struct Function {
        bool lifted = false;
        std::uint64_t address = 0;
        auto operator<=>(const Function&) const = default;
    };

private:
    struct Counts {
        unsigned self = 0, inclusive = 0;
    };

    unsigned samples_ = 0;
    std::map<Function, Counts> functions_;
    // By the innermost function, its caller and the innermost lifted function.
    std::map<std::tuple<Function, Function, core::GuestAddress>, unsigned> paths_;
};

struct ProfilerQueries {
    const char* (*guest_thread_name)(platform::ThreadId);  // null for a host thread
    std::uint64_t (*frame_number)();
};

// Runs to its end on the calling thread. `request` is "[w]start,seconds[,file]".
void profile_all_threads(const std::string& request, ProfilerQueries queries);

}  // namespace ks::diagnostics
