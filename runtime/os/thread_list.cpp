/*
 * Keeps a fixed table of thread runs, a fixed text buffer for the start log and a set of names,
 * and builds the reports from them. Writers may take locks, but readers use only atomics, so a
 * report cannot hang on a lock held by a crashed thread. Entries are never removed, so pointers
 * into them stay good.
 */
#include "os/thread_list.h"

#include <array>
#include <mutex>
#include <set>

#include "platform/mutex.h"

namespace ks::os {
namespace {

class ThreadList {
public:
    void add(ThreadRun& run) {
        // The counter hands each caller its own slot, so adding needs no lock. The 257th run is
        // counted but not stored.
        if (const std::size_t index = count_++; index < runs_.size())
            runs_[index] = &run;
    }

    std::size_t count() const { return count_; }
    // Null also for a slot that is already counted but whose pointer has not been written yet;
    // readers skip it.
    ThreadRun* at(std::size_t index) const {
        return index < runs_.size() ? runs_[index].load() : nullptr;
    }

private:
    std::atomic<std::size_t> count_ = 0;
    std::array<std::atomic<ThreadRun*>, listed_threads> runs_{};
};

class ThreadLog {
public:
    void write(std::string_view line) {
        line = line.substr(0, longest_line);
        const std::lock_guard lock(writing_);
        // A line that does not fit is dropped whole, and a shorter one may still fit later. The
        // size grows only after the characters are copied, so text() never shows unwritten ones.
        if (line.size() <= buffer_.size() - size_)
            size_ += line.copy(buffer_.data() + size_, line.size());
    }

    std::string_view text() const { return {buffer_.data(), size_}; }

private:
    static constexpr std::size_t longest_line = 319;

    platform::Mutex writing_;
    std::array<char, 23'998> buffer_{};
    std::atomic<std::size_t> size_ = 0;
};

constinit ThreadList os_thread_list;
constinit ThreadLog thread_log;

template <class Visit>
void for_each_listed(Visit visit) {
    for (std::size_t index = 0; index < std::min(os_thread_count(), listed_threads); ++index) {
        if (const auto thread = os_thread_info(index))
            visit(*thread);
    }
}

}  // namespace

const char* keep_thread_name(std::string_view name) {
    static std::mutex mutex;
    // Set nodes do not move, so the returned pointer survives later insertions; no_destroy keeps
    // it valid while the process exits.
    [[clang::no_destroy]] static std::set<std::string> names;
    const std::lock_guard lock(mutex);
    return names.emplace(name).first->c_str();
}

void list_thread_run(ThreadRun& run) { os_thread_list.add(run); }

void os_thread_log_write(std::string_view line) { thread_log.write(line); }

std::size_t os_thread_count() { return os_thread_list.count(); }

std::optional<ThreadInfo> os_thread_info(std::size_t index) {
    ThreadRun* run = os_thread_list.at(index);
    if (!run)
        return std::nullopt;
    return ThreadInfo{&run->context, printable_name(run->name), run->host_thread};
}

const char* os_thread_name_by_tid(platform::ThreadId host_thread) {
    const char* name = nullptr;
    for_each_listed([&](const ThreadInfo& thread) {
        // Finished runs hold id 0, so 0 must not match. A running thread without a name gives "?",
        // not null.
        if (host_thread != 0 && thread.host_thread == host_thread)
            name = thread.name;
    });
    return name;
}

std::string os_threads_report() {
    std::string report = "\nguest threads (last function entered, link register):\n";
    for_each_listed([&](const ThreadInfo& thread) {
        const Ctx& c = *thread.context;
        // Read once, because the thread may still be running and change it between the two tests
        // below.
        const char* handler = c.host_name;
        report += core::string_printf(
            "  %-20s %s  f_%llx  lr=%llx  %s%s (from %llx)\n", thread.name,
            thread.host_thread == 0 ? "finished" : "running ", c.fn, c.x[core::link_register],
            handler ? "in " : "", handler ? handler : "guest code", c.host_caller);
    });
    return report;
}

std::string os_thread_log_report() {
    const std::string log(thread_log.text());
    if (log.empty())
        return {};
    return "nn::os threads of this run (priority 0 highest .. 31 lowest; cores 0..2 exist on the "
           "console):\n" +
           log;
}

}  // namespace ks::os
