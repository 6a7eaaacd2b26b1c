#include "display/refresh_meter.h"

#include "core/trace.h"

namespace ks::display {

RefreshMeter::RefreshMeter(std::unique_ptr<VerticalBlank> blanks,
                           std::function<void(double hz)> on_rate, Timer& timer)
    : blanks_(std::move(blanks)), on_rate_(std::move(on_rate)), timer_(timer) {
    Result<platform::Thread> started = platform::Thread::start(
        {.name = "vertical blank", .priority = platform::Priority::highest}, [this] { run(); });
    if (started)
        thread_ = std::move(*started);
}

RefreshMeter::~RefreshMeter() {
    stopping_ = true;
    if (thread_.id() != 0)
        thread_.join();
}

std::optional<double> RefreshMeter::measure(VerticalBlank& blanks, Timer& timer, int count) {
    if (!blanks.wait())
        return std::nullopt;
    const TimePoint first = timer.now();
    for (int blank = 0; blank < count; ++blank) {
        if (!blanks.wait())
            return std::nullopt;
    }
    const std::chrono::duration<double> span = timer.now() - first;
    return span.count() > 0 ? std::optional(count / span.count()) : std::nullopt;
}

void RefreshMeter::run() {
    while (!stopping_) {
        const std::optional<double> hz = measure(*blanks_, timer_, blanks_per_measure);
        if (!hz) {
            core::console_write(
                "display: the vertical-blank wait failed: the clock keeps the pace\n");
            return;
        }
        if (!stopping_)
            on_rate_(*hz);
    }
}

}  // namespace ks::display
