#include "gfx/vulkan/replay/queries.h"

#include <fmt/format.h>
#include <array>
#include <cstring>

#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t logged_counter_types = 32;

// What the game reads at a report's address.
struct CounterReport {
    std::uint64_t value;
    std::uint64_t timestamp;
};

}  // namespace

Queries::Queries(CommandStream& stream, CounterReports& reports, Coherence& coherence,
                 const Passes& passes, DrawLog& log,
                 std::function<void(std::uint64_t, std::uint64_t)> written)
    : stream_(stream),
      reports_(reports),
      coherence_(coherence),
      passes_(passes),
      log_(log),
      written_(std::move(written)) {}

bool Queries::usable(std::uint32_t counter, bool reset) {
    const char* verb = reset ? "Reset" : "Report";
    if (counter < logged_counter_types && !first_use_[counter]) {
        first_use_[counter] = true;
        core::buffered_printf("nvn_vk: nvnCommandBuffer%sCounter type %u (first use)\n", verb,
                              counter);
    }
    if (counter <= samples_passed)
        return true;
    // The failure path remembers texts by their address: each is made once and kept.
    std::string& text = missing_texts_[{reset, counter}];
    if (text.empty())
        text = fmt::format("nvnCommandBuffer{}Counter of counter type {} (needs a GPU query)", verb,
                           counter);
    missing(text.c_str());
    return false;
}

// A full slot goes to the GPU; the slot that follows has room for everything.
void Queries::make_room(bool query) {
    stream_.recording();
    if (query ? reports_.room_for_query() : reports_.room_for_record())
        return;
    stream_.submit();
    stream_.recording();
    ++counters_.submits_for_room;
}

// The samples before a record and after it are counted apart.
void Queries::restart_query() {
    if (!counting_ || !passes_.is_open())
        return;
    make_room(true);
    // Making room may have ended the pass; its next opening begins the query.
    if (passes_.is_open())
        reports_.begin_count(stream_.recording());
}

void Queries::reset(const cmd::ResetCounter& reset) {
    if (!usable(reset.counter, true) || reset.counter != samples_passed)
        return;
    make_room(false);
    reports_.end_open(stream_.recording());
    make_room(false);
    reports_.reset_counter();
    counting_ = true;
    restart_query();
}

void Queries::report(const cmd::ReportCounter& report) {
    if (!usable(report.counter, false))
        return;
    if (report.counter == timestamp) {
        if (report.report != 0)
            write_now(report.report, 0);
        return;
    }
    make_room(false);
    reports_.end_open(stream_.recording());
    make_room(false);
    reports_.report_to(report.report);
    ++counters_.reports;
    restart_query();
}

void Queries::report_value(const cmd::ReportValue& report) {
    if (log_.on())
        log_.value_report(report.report);
    if (report.report != 0)
        write_now(report.report, report.value);
}

bool Queries::condition_holds(const cmd::SetRenderEnable& enable) {
    bool equal = false;
    if (enable.reports != 0) {
        // A report still waiting in a slot may be one of the two: every slot finishes first.
        if (reports_.waiting()) {
            stream_.wait_all();
            ++counters_.waits_for_conditions;
        }
        std::array<CounterReport, 2> compared;
        coherence_.cpu_read({enable.reports, sizeof compared});
        std::memcpy(compared.data(), reinterpret_cast<const void*>(enable.reports),
                    sizeof compared);
        equal = compared[0].value == compared[1].value;
    }
    return equal == (enable.condition == cmd::SetRenderEnable::Condition::if_equal);
}

void Queries::write_now(std::uint64_t address, std::uint64_t value) {
    const std::uint64_t now = static_cast<std::uint64_t>(CounterReports::now_ns());
    coherence_.sync();
    coherence_.cpu_write({address, sizeof(CounterReport)});
    const CounterReport written{value, now};
    std::memcpy(reinterpret_cast<void*>(address), &written, sizeof written);
    written_(address, sizeof written);
    ++counters_.written_now;
}

void Queries::pass_opening() {
    if (counting_)
        make_room(true);
}

void Queries::pass_opened(VkCommandBuffer cmd) {
    if (counting_)
        reports_.begin_count(cmd);
}

void Queries::pass_closing(VkCommandBuffer cmd) { reports_.end_open(cmd); }

}  // namespace ks::gfx::vk
