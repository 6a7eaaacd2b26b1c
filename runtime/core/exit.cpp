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

}  // namespace

void add_exit_report(ExitReport report) { reports.push_back(std::move(report)); }

void runtime_exit(int code) {
    stdout_buffer_flush();
    const platform::ThreadId self = platform::current_thread_id();
    platform::ThreadId first = 0;
    if (exiting_thread.compare_exchange_strong(first, self)) {
        print_reports();
    } else if (first != self) {
        // The first thread ends the process, unless one of its reports waits for this one.
        constexpr std::chrono::seconds patience(30);
        platform::sleep_for(patience);
    }
    exit_without_reports(code);
}

// Guest threads are still running, and would meet destroyed objects if this were std::exit.
void exit_without_reports(int code) {
    stdout_buffer_flush();
    trace_close();
    std::_Exit(code);
}

}  // namespace ks::core
