/*
 * Profiles the busiest threads of the process by sampling their host stacks about once a
 * millisecond. profile_all_threads waits for the window, lets busiest_threads choose the subjects,
 * has sample_until fill a ThreadProfile for each, and writes the result as text. Each sample is
 * reduced to functions, guest ones where the address lies in lifted code, and counted both by
 * function and by path.
 */
#include "diagnostics/thread_profiler.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/game_library.h"
#include "core/trace.h"
#include "diagnostics/time_window.h"
#include "platform/clock.h"

namespace ks::diagnostics {
namespace {

using namespace std::chrono_literals;
using core::string_printf;
using platform::Clock;
using platform::ThreadId;
using Function = ThreadProfile::Function;
using Modules = std::span<const platform::Module>;

Function function_of(const platform::StackFrame& frame) {
    if (const core::GuestAddress lifted = core::fn_table_lookup(frame.address))
        return {true, lifted};
    // Without a known function the address itself is used, so different places in one unknown
    // function count separately.
    return {false, frame.function != 0 ? frame.function : frame.address};
}

std::string describe(Function function, Modules modules) {
    if (function.lifted)
        return string_printf("guest %llx", function.address);
    for (const platform::Module& module : modules) {
        if (module.holds(function.address))
            return string_printf("%s %llx", module.name, function.address - module.base);
    }
    return string_printf("? %llx", function.address);
}

struct Subject {
    ThreadId thread;
    Milliseconds processor_time{};  // at the last measurement
    Milliseconds used{};            // between the last two
    ThreadProfile profile;

    // The exchange stores the new reading and returns the old one: 100 ms and then 130 ms give 30
    // used. For a thread that has ended the reading is 0, and the negative difference is raised to
    // zero. After a first call, `used` is all the time since the thread began.
    void measure() {
        const Milliseconds now = platform::thread_processor_time(thread).value_or(0ns);
        used = std::max(now - std::exchange(processor_time, now), Milliseconds::zero());
    }
};

std::vector<Subject> busiest_threads() {
    constexpr std::size_t most_threads = 14;
    constexpr Milliseconds idle(2);
    std::vector<Subject> subjects;
    for (const ThreadId thread : platform::process_threads()) {
        if (thread != platform::current_thread_id())
            subjects.emplace_back(Subject{.thread = thread}).measure();
    }
    // The second measurement replaces the lifetime totals with the use during this second, by
    // which threads are then dropped and sorted. The calling thread was left out above, as it
    // would only profile itself.
    platform::sleep_for(1s);
    std::ranges::for_each(subjects, &Subject::measure);
    std::erase_if(subjects, [&](const Subject& subject) { return subject.used <= idle; });
    std::ranges::sort(subjects, std::greater(), &Subject::used);
    // Sorted first, so the cut keeps the 14 busiest. The minimum keeps a shorter list from being
    // padded with empty subjects.
    subjects.resize(std::min(subjects.size(), most_threads));
    return subjects;
}

// Returns the number of rounds.
unsigned sample_until(Clock::time_point end, std::span<Subject> subjects) {
    std::array<platform::StackFrame, 160> buffer;
    unsigned rounds = 0;
    do {
        for (Subject& subject : subjects)
            subject.profile.add(platform::sample_thread(subject.thread, buffer));
        ++rounds;
        platform::sleep_for(1ms);
    } while (Clock::now() < end);
    // The last measurement was at the end of busiest_threads, so `used` now covers the sampling
    // and no longer the second of selection.
    std::ranges::for_each(subjects, &Subject::measure);
    return rounds;
}

std::string describe_subjects(std::span<const Subject> subjects, const ProfilerQueries& queries) {
    const std::vector<platform::Module> modules = platform::loaded_modules();
    std::string threads, functions, paths;
    for (int number = 0; const Subject& subject : subjects) {
        const char* const name = queries.guest_thread_name(subject.thread);
        threads += string_printf("[p15] T %d tid %lu cpu_ms %.1f samples %u name %s\n", number,
                                 subject.thread, subject.used.count(), subject.profile.samples(),
                                 name ? name : "host");
        functions += subject.profile.function_lines(number, modules);
        // The number moves on only in this last use, so that the T, F and P lines of a thread
        // carry the same one.
        paths += subject.profile.path_lines(number++, modules);
    }
    return threads + functions + paths;
}

}  // namespace

void ThreadProfile::add(std::span<const platform::StackFrame> frames) {
    // A failed sample is not counted, so a thread can have fewer samples than there were rounds.
    if (frames.empty())
        return;
    std::vector<Function> stack(frames.size());
    std::ranges::transform(frames, stack.begin(), function_of);

    ++samples_;
    ++functions_[stack[0]].self;
    // The set counts a function once per sample, however often it recurs. For the stack A, B, A,
    // self grows for A, and inclusive grows by one for A and one for B.
    for (const Function& function : std::set(stack.begin(), stack.end()))
        ++functions_[function].inclusive;
    // The innermost guest function on the stack, which tells on whose behalf a host function was
    // running; 0 if there is none.
    const auto lifted = std::ranges::find_if(stack, &Function::lifted);
    ++paths_[{stack[0], stack.size() > 1 ? stack[1] : Function{},
              lifted != stack.end() ? lifted->address : 0}];
}

std::string ThreadProfile::function_lines(int number, Modules modules) const {
    std::string text;
    for (const auto& [function, counts] : functions_) {
        text += string_printf("[p15] F %d %c %s %u %u\n", number, function.lifted ? 'G' : 'H',
                              describe(function, modules), counts.self, counts.inclusive);
    }
    return text;
}

std::string ThreadProfile::path_lines(int number, Modules modules) const {
    std::string text;
    for (const auto& [path, count] : paths_) {
        const auto& [leaf, caller, lifted] = path;
        text += string_printf("[p15] P %d %s <- %s | guest %llx : %u\n", number,
                              describe(leaf, modules), describe(caller, modules), lifted, count);
    }
    return text;
}

void profile_all_threads(const std::string& request, ProfilerQueries queries) {
    // A leading 'w' is optional: starts_with gives 1 or 0, which is the number of characters to
    // skip.
    const auto window = TimeWindow::parse(request.substr(request.starts_with('w')));
    if (!window)
        return;
    platform::sleep_for(window->start);
    std::vector<Subject> subjects = busiest_threads();
    // Raised only after the selection, so that the busy threads about to be sampled are less able
    // to keep the sampler from running.
    platform::set_thread_priority(platform::current_thread_id(), platform::Priority::time_critical);

    const std::uint64_t first_frame = queries.frame_number();
    const Clock::time_point start = Clock::now();
    const unsigned rounds = sample_until(start + window->length, subjects);
    // Measured and not taken from the request, because the last round can run past the end.
    const double seconds = Seconds(Clock::now() - start).count();

    std::string text =
        string_printf("[p15] window %.2f s, %u rounds, %d threads, frames %lld\n", seconds, rounds,
                      subjects.size(), queries.frame_number() - first_frame);
    text += describe_subjects(subjects, queries);
    const std::string& file = window->rest;
    // The text goes to the console if no file was named or if writing it failed, so the profile is
    // not lost.
    const bool in_file = !file.empty() && replace_text(file, text);
    if (!in_file)
        core::console_write(text);
    core::buffered_printf("prof15: %u rounds over %.2f s written%s\n", rounds, seconds,
                          in_file ? " to " + file : "");
}

}  // namespace ks::diagnostics
