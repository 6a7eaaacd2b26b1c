/*
 * Turns a file of stack samples into a report on the busiest threads. `tally_threads` groups the
 * samples by thread and drops the stacks that were waiting, with `FrameNames` giving each program
 * counter a function name; `count_frames` then counts those names for the tables of `add_section`.
 * The stacks hold pointers to names that `FrameNames` owns, so it has to outlive the tallies.
 */
#include "dev/lprof.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "dev/most_first.h"
#include "dev/sample_file.h"

namespace ks::lprof {
namespace {

using Lines = std::vector<std::string>;

// A function's name. Equal names are one object, so frames are compared as pointers.
using Frame = const std::string*;
using Stack = std::vector<Frame>;  // innermost first

// Names each counter once and remembers the answer. It keeps references to the mappings and the
// symbol source, so both must outlive it. Pointers into `names_` stay valid as it grows, because
// an unordered_set does not move its elements when it rehashes.
class FrameNames {
public:
    FrameNames(const std::vector<MappedFile>& mappings, const SymbolSource& source)
        : mappings_(mappings), source_(source) {
        for (const MappedFile& mapping : mappings) {
            // The mapping of a file's start gives the address that symbol values are counted from.
            // If a path has more than one, `emplace` keeps the first.
            if (mapping.offset == 0)
                bases_.emplace(mapping.path, mapping.start);
        }
    }

    Frame frame_at(std::uint64_t counter) {
        // A new counter gets a null entry here. The reference stays good because `name_of` does
        // not touch `frames_`.
        Frame& frame = frames_[counter];
        if (!frame)
            frame = &*names_.insert(name_of(counter)).first;
        return frame;
    }

private:
    // With a file's offset 0 mapped at 0x7000 and its code at 0x8000, the counter 0x8123 has the
    // offset 0x1123. A symbol at 0x1100, with no other up to 0x1123, then gives "module:symbol".
    // Without a symbol the name is the module and the offset, and outside all mappings it is "?"
    // and the counter.
    std::string name_of(std::uint64_t counter) {
        const auto mapping = std::ranges::find_if(mappings_, [&](const MappedFile& candidate) {
            return candidate.start <= counter && counter < candidate.end;
        });
        if (mapping == mappings_.end())
            return fmt::format("?{:x}", counter);

        const std::string module = mapping->path.substr(mapping->path.rfind('/') + 1);
        const auto base = bases_.find(mapping->path);
        const std::uint64_t offset =
            counter - (base == bases_.end() ? mapping->start : base->second);
        // A base above the counter makes the unsigned difference wrap; read as signed it is
        // negative and is caught below.
        const auto signed_offset = static_cast<std::int64_t>(offset);

        const std::vector<CodeSymbol>& symbols = sorted_symbols(mapping->path);
        const auto above = std::ranges::upper_bound(symbols, offset, {}, &CodeSymbol::value);
        // `above` is also at the beginning when the file has no symbols, so this has to come
        // before the look at `above[-1]`.
        if (signed_offset < 0 || above == symbols.begin())
            return fmt::format("{}+{:x}", module, signed_offset);
        return fmt::format("{}:{}", module, above[-1].name);
    }

    // The entry is made before the source is asked, so a file without symbols is not asked for
    // again. The binary search in `name_of` goes by `value`, so the order of `CodeSymbol` has to
    // put that first.
    const std::vector<CodeSymbol>& sorted_symbols(const std::string& path) {
        const auto [entry, is_new] = symbols_.try_emplace(path);
        if (is_new) {
            entry->second = source_(path);
            std::ranges::sort(entry->second);
        }
        return entry->second;
    }

    const std::vector<MappedFile>& mappings_;
    const SymbolSource& source_;
    std::map<std::string, std::uint64_t> bases_;
    std::map<std::string, std::vector<CodeSymbol>> symbols_;
    std::unordered_set<std::string> names_;
    std::unordered_map<std::uint64_t, Frame> frames_;
};

// `total` counts all the thread's samples, `busy` keeps the stacks of those that were not waiting.
struct ThreadTally {
    std::int64_t id;
    std::string name;
    std::size_t total = 0;
    std::vector<Stack> busy{};
};

// Goes by the "module:symbol" form of `name_of`: "libc.so.6:epoll_wait" waits, while the same
// symbol in another module does not. A libc frame without a symbol holds none of the words and
// counts as busy.
bool is_waiting(std::string_view frame) {
    constexpr std::string_view words[] = {"wait",  "syscall", "sleep",  "poll",   "sched_yield",
                                          "pause", "recv",    "accept", "select", "ioctl"};
    return frame.starts_with("libc.so") &&
           std::ranges::any_of(words, [&](std::string_view word) { return frame.contains(word); });
}

// In the order of their first samples.
std::vector<ThreadTally> tally_threads(const std::vector<ProfileSample>& samples,
                                       FrameNames& names) {
    std::vector<ThreadTally> threads;
    // The key has the name as well as the id, so a thread that changes its name gets a second
    // tally. The values are indexes, since pointers would break as `threads` grows.
    std::map<std::pair<std::int64_t, std::string_view>, std::size_t> places;
    for (const auto& [id, name, counters] : samples) {
        const auto [place, is_new] = places.try_emplace({id, name}, threads.size());
        if (is_new)
            threads.push_back({id, name});
        ThreadTally& thread = threads[place->second];
        ++thread.total;

        Stack stack;
        for (const std::uint64_t counter : counters)
            stack.push_back(names.frame_at(counter));
        // A sample without counters counts as busy; the test for it also guards `front`.
        if (stack.empty() || !is_waiting(*stack.front()))
            thread.busy.push_back(std::move(stack));
    }
    return threads;
}

struct FrameCount {
    Frame frame;
    std::size_t samples = 0;
};

// How many stacks hold each frame among their innermost `depth`, the commonest frame first.
std::vector<FrameCount> count_frames(const std::vector<Stack>& stacks, std::size_t depth) {
    std::vector<FrameCount> counts;
    std::unordered_map<Frame, std::size_t> places;
    for (const Stack& stack : stacks) {
        // A recursive function counts once per stack: A, B, A adds 1 to A, not 2.
        std::set<Frame> seen;
        for (const Frame frame : std::span(stack).first(std::min(depth, stack.size()))) {
            const auto [place, is_new] = places.try_emplace(frame, counts.size());
            if (is_new)
                counts.push_back({frame});
            counts[place->second].samples += seen.insert(frame).second;
        }
    }
    // From here on the indexes in `places` no longer match, so the sort has to come last.
    sort_most_first(counts, &FrameCount::samples);
    return counts;
}

// `whole` must not be zero. A tally exists because of at least one sample, and `run` makes a
// section only for a thread with busy stacks.
std::string percent(std::size_t part, std::size_t whole) {
    return fmt::format("{:5.1f}%", 100.0 * part / whole);
}

void add_section(Lines& lines, const ThreadTally& thread, std::uint64_t rows) {
    // Depth 1 counts the innermost frame alone. For the stacks f, main and g, main the first table
    // gives f and g 50% each, and the second adds main at 100%.
    constexpr struct {
        const char* heading;
        std::size_t depth;
    } tables[] = {{"  self:", 1}, {"  incl:", SIZE_MAX}};

    lines.emplace_back();
    lines.push_back(fmt::format("== thread {} {}: {} busy samples (percentages of those)",
                                thread.id, thread.name, thread.busy.size()));
    for (const auto& [heading, depth] : tables) {
        lines.emplace_back(heading);
        const std::vector<FrameCount> counts = count_frames(thread.busy, depth);
        for (const auto& [frame, samples] : std::span(counts).first(std::min(rows, counts.size())))
            lines.push_back(
                fmt::format("    {}  {}", percent(samples, thread.busy.size()), *frame));
    }
}

}  // namespace

Lines run(std::string_view text, std::uint64_t threads, std::uint64_t rows,
          const SymbolSource& symbols) {
    const SampleFile file = parse_sample_file(text);
    FrameNames names(file.mappings, symbols);
    std::vector<ThreadTally> tallies = tally_threads(file.samples, names);
    Lines lines = {fmt::format("{} samples, {} threads; busy = innermost frame not waiting in libc",
                               file.samples.size(), tallies.size())};

    // Threads with equally many busy samples stay in the order of their first samples.
    sort_most_first(tallies, [](const ThreadTally& thread) { return thread.busy.size(); });
    const auto busiest = std::span(tallies).first(std::min(threads, tallies.size()));
    for (const ThreadTally& thread : busiest) {
        lines.push_back(fmt::format("  thread {} {:<28} busy {} of {} samples", thread.id,
                                    thread.name, percent(thread.busy.size(), thread.total),
                                    thread.total));
    }
    for (const ThreadTally& thread : busiest) {
        // A thread that was always waiting keeps its line in the list above but gets no tables.
        if (!thread.busy.empty())
            add_section(lines, thread, rows);
    }
    return lines;
}

}  // namespace ks::lprof
