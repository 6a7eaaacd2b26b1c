#include "core/exit.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"

namespace ks::core {
namespace {

[[clang::no_destroy]] std::vector<ExitReport> reports;
constinit std::atomic<platform::ThreadId> exiting_thread;

void print_reports() {
    for (const ExitReport& report : reports) {
        const std::string text = report.text();
        console_write(text);
        stdout_buffer_flush();
        if (report.also_in_trace)
            trace_write(text);
    }
}

// True for the first call in the process. Other threads wait here for that one to end it.
bool begin_exit() {
    stdout_buffer_flush();
    const platform::ThreadId self = platform::current_thread_id();
    platform::ThreadId first = 0;
    if (exiting_thread.compare_exchange_strong(first, self))
        return true;
    // Longer than the minute that a renderer is given to save its caches, but not for ever: one of
    // the reports may be waiting for this thread.
    constexpr std::chrono::seconds patience(90);
    if (first != self)
        platform::sleep_for(patience);
    return false;
}

}  // namespace

void add_exit_report(ExitReport report) { reports.push_back(std::move(report)); }

// Guest threads are still running, and would meet destroyed objects if these called std::exit.
void runtime_exit(int code) {
    if (begin_exit())
        print_reports();
    std::_Exit(code);
}

void exit_without_reports(int code) {
    begin_exit();
    std::_Exit(code);
}

}  // namespace ks::core
