// The game's counters: ResetCounter and ReportCounter of the samples-passed counter run occlusion
// queries, whose sums land in the game's reports when the frame slot finishes; ReportCounter of
// the timestamp counter and ReportValue write their reports at once, in command order. A slot
// whose report list or query budget is full is submitted, so that nothing the game asked for is
// lost.
//
// Render thread only.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "gfx/model/commands.h"
#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/frames/counter_reports.h"
#include "gfx/vulkan/replay/draw_log.h"
#include "gfx/vulkan/replay/passes.h"

namespace ks::gfx::vk {

struct QueryCounters {
    std::uint64_t reports = 0;      // samples-passed reports asked for
    std::uint64_t written_now = 0;  // timestamp and value reports
    std::uint64_t submits_for_room = 0;
    std::uint64_t waits_for_conditions = 0;  // conditions on reports that were still on the GPU
};

class Queries final : public PassQueries {
public:
    static constexpr std::uint32_t timestamp = 0;
    static constexpr std::uint32_t samples_passed = 1;

    // `written` tells the caches of guest memory of each report written at once.
    Queries(CommandStream& stream, CounterReports& reports, Coherence& coherence,
            const Passes& passes, DrawLog& log,
            std::function<void(std::uint64_t, std::uint64_t)> written);

    void reset(const cmd::ResetCounter& reset);
    void report(const cmd::ReportCounter& report);
    void report_value(const cmd::ReportValue& report);
    // Whether the draws after a conditional SetRenderEnable are made: the two reports at its
    // address are compared once the GPU has written them.
    bool condition_holds(const cmd::SetRenderEnable& enable);

    void pass_opening() override;
    void pass_opened(VkCommandBuffer cmd) override;
    void pass_closing(VkCommandBuffer cmd) override;

    bool counting() const { return counting_; }
    const QueryCounters& counters() const { return counters_; }

private:
    // False for a counter this renderer does not have (after saying so).
    bool usable(std::uint32_t counter, bool reset);
    void make_room(bool query);
    void restart_query();
    void write_now(std::uint64_t address, std::uint64_t value);

    CommandStream& stream_;
    CounterReports& reports_;
    Coherence& coherence_;
    const Passes& passes_;
    DrawLog& log_;
    std::function<void(std::uint64_t, std::uint64_t)> written_;
    bool counting_ = false;  // from the first reset of the samples-passed counter on
    std::bitset<32> first_use_;
    std::map<std::pair<bool, std::uint32_t>, std::string> missing_texts_;  // by reset, type
    QueryCounters counters_;
};

}  // namespace ks::gfx::vk
