#include "gfx/vulkan/replay/draw_log.h"

#include <fmt/format.h>

#include "base/env.h"
#include "core/trace.h"

namespace ks::gfx::vk {

DrawLogSettings DrawLogSettings::from_environment() {
    DrawLogSettings settings;
    if (const auto text = env::non_empty("KS_VK_DRAWLOG"))
        settings.draw_log = parse_frame_range(*text);
    if (const auto text = env::non_empty("KS_VK_PRIMLOG"))
        settings.prim_log = parse_frame_range(*text);
    return settings;
}

DrawLog::DrawLog(DrawLogSettings settings, Sink sink)
    : settings_(settings), sink_(std::move(sink)) {
    logged_ = settings_.draw_log && settings_.draw_log->holds(frame_);
}

void DrawLog::emit(const std::string& text) {
    if (sink_)
        sink_(text);
    else
        core::console_write(text);
}

void DrawLog::frame_ended() {
    if (settings_.prim_log && settings_.prim_log->holds(frame_))
        emit(fmt::format("primlog: TEST: frame {}: {} draws, {} vertices, {} indices\n", frame_,
                         draws_, vertices_, indices_));
    draws_ = vertices_ = indices_ = 0;
    logged_draws_ = 0;
    ++frame_;
    logged_ = settings_.draw_log && settings_.draw_log->holds(frame_);
}

void DrawLog::dispatch(int program, const std::array<std::uint32_t, 3>& groups,
                       std::uint32_t images) {
    emit(fmt::format("DLC f{} cs=#{} groups {} {} {} images 0x{:x}\n", frame_, program, groups[0],
                     groups[1], groups[2], images));
}

void DrawLog::binding(std::string_view stage, const LoggedBinding& b) {
    emit(binding_line(stage, b));
}

void DrawLog::draw(const LoggedDraw& draw) { emit(draw_lines(frame_, logged_draws_++, draw)); }

void DrawLog::value_report(std::uint64_t address) {
    emit(fmt::format("DLW f{} report {:x}\n", frame_, address));
}

void DrawLog::line(std::string_view text) { emit(std::string(text)); }

}  // namespace ks::gfx::vk
