/*
 * Turns environment variables into log settings and writes the diagnostic lines of the frame being
 * built. The settings are fixed at construction; two cached flags tell whether the current frame
 * lies in the draw-log and shadow-log ranges. Methods format their lines and hand them to emit(),
 * which picks the sink or the console. frame_ended() closes a frame: it writes the primitive
 * counts, clears the counters and works out the flags for the next number, so a frame's draws and
 * bindings must be reported before it is called.
 */
#include "gfx/vulkan/replay/draw_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/env.h"
#include "base/text.h"
#include "core/trace.h"

namespace ks::gfx::vk {

DrawLogSettings DrawLogSettings::from_environment() {
    DrawLogSettings settings;
    if (const auto text = env::non_empty("KS_VK_DRAWLOG"))
        settings.draw_log = parse_frame_range(*text);
    if (const auto text = env::non_empty("KS_VK_PRIMLOG"))
        settings.prim_log = parse_frame_range(*text);
    if (const auto text = env::non_empty("KS_VK_SHLOG"))
        settings.shadow_log = parse_frame_range(*text);
    settings.shadow_watch = env::integer("KS_VK_SHWATCH");
    if (const auto text = env::non_empty("KS_VK_SHWATCH_PAT"))
        settings.watch_pattern = parse_watch_pattern(*text);
    // Words past the second are ignored, and a word that does not parse leaves 0 in its place. The
    // prefix is cut off because the rest is parsed in base 16: "0x10,20" gives 16 and 32.
    if (const auto text = env::non_empty("KS_VK_SHMGR")) {
        const std::vector<std::string_view> words = split(*text, ',');
        for (std::size_t i = 0; i < std::min<std::size_t>(words.size(), 2); ++i) {
            std::string_view word = trim(words[i]);
            if (word.starts_with("0x") || word.starts_with("0X"))
                word.remove_prefix(2);
            settings.shadow_managers[i] = parse_integer<std::uint64_t>(word, 16).value_or(0);
        }
    }
    return settings;
}

std::optional<WatchPattern> parse_watch_pattern(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    // Commas become blanks, so both separate values. "1,0,0@2#3" gives the values 1, 0 and 0,
    // index 2 and ordinal 3; without "#3" the ordinal stays 0.
    WatchPattern pattern;
    std::string values(text.substr(0, at));
    std::ranges::replace(values, ',', ' ');
    for (const std::string_view word : split_words(values)) {
        float value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // from_chars stops at the first character that does not fit, so the end is compared to
        // refuse words such as "1.5x". The size is tested before the push, which makes a
        // seventeenth value refuse the whole pattern.
        if (error != std::errc() || end != word.data() + word.size() || pattern.values.size() == 16)
            return std::nullopt;
        pattern.values.push_back(value);
    }
    const std::string_view numbers = text.substr(at + 1);
    const std::size_t hash = numbers.find('#');
    // Without a '#', hash is npos and substr takes everything after the '@'.
    const auto index = parse_integer<int>(numbers.substr(0, hash));
    if (pattern.values.empty() || !index)
        return std::nullopt;
    pattern.index = int(*index);
    if (hash != std::string_view::npos) {
        const auto ordinal = parse_integer<std::int64_t>(numbers.substr(hash + 1));
        if (!ordinal || *ordinal < 0)
            return std::nullopt;
        pattern.ordinal = std::size_t(*ordinal);
    }
    return pattern;
}

DrawLog::DrawLog(DrawLogSettings settings, Sink sink)
    : settings_(std::move(settings)), sink_(std::move(sink)) {
    // The first frame has no frame_ended() before it, so its flags are worked out here.
    logged_ = settings_.draw_log && settings_.draw_log->holds(frame_);
    shadow_logged_ = settings_.shadow_log && settings_.shadow_log->holds(frame_);
}

void DrawLog::shadow_draw(const ShadowDraw& draw) {
    emit(shadow_lines(frame_, draw, settings_.shadow_managers));
    const BufferRange matrix = draw.state.uniform_buffers[0][10];
    // The watch waits for the first shadow draw, in the chosen frame or a later one, whose binding
    // holds at least 80 bytes.
    if (watch_armed_ || !settings_.shadow_watch || frame_ < *settings_.shadow_watch ||
        matrix.size < 80)
        return;
    // Set before the callbacks are looked at, so arming is tried once even when the host supplied
    // none. A pattern rules out the address watch, also when there is no pattern callback.
    watch_armed_ = true;
    if (settings_.watch_pattern && settings_.watch.pattern)
        settings_.watch.pattern(settings_.watch_pattern->values, settings_.watch_pattern->index,
                                settings_.watch_pattern->ordinal);
    else if (!settings_.watch_pattern && settings_.watch.address)
        settings_.watch.address(matrix.address + 16, 8);
}

void DrawLog::texture(const LoggedTexture& texture) {
    if (logged_)
        emit(texture_line(texture));
    if (shadow_logged_ && texture.texture && texture.texture->description.width == 1024 &&
        texture.texture->description.height == 2048 && shadow_textures_ < 6) {
        ++shadow_textures_;
        emit(shadow_texture_line(frame_, texture));
    }
}

void DrawLog::emit(const std::string& text) {
    if (sink_)
        sink_(text);
    else
        core::console_write(text);
}

void DrawLog::frame_ended() {
    // The counts go out under the number of the frame that ends, so this precedes the reset and
    // the increment; the flags below need the new number.
    if (settings_.prim_log && settings_.prim_log->holds(frame_))
        emit(fmt::format("primlog: TEST: frame {}: {} draws, {} vertices, {} indices\n", frame_,
                         draws_, vertices_, indices_));
    draws_ = vertices_ = indices_ = 0;
    logged_draws_ = 0;
    ++frame_;
    logged_ = settings_.draw_log && settings_.draw_log->holds(frame_);
    shadow_logged_ = settings_.shadow_log && settings_.shadow_log->holds(frame_);
    shadow_textures_ = 0;
}

void DrawLog::dispatch(int program, const std::array<std::uint32_t, 3>& groups,
                       std::uint32_t images) {
    emit(fmt::format("DLC f{} cs=#{} groups {} {} {} images 0x{:x}\n", frame_, program, groups[0],
                     groups[1], groups[2], images));
}

void DrawLog::binding(std::string_view stage, const LoggedBinding& b) {
    emit(binding_line(stage, b));
}

// The number is taken before it is counted up, so the first logged draw of a frame is 0.
void DrawLog::draw(const LoggedDraw& draw) { emit(draw_lines(frame_, logged_draws_++, draw)); }

void DrawLog::value_report(std::uint64_t address) {
    emit(fmt::format("DLW f{} report {:x}\n", frame_, address));
}

void DrawLog::buffer_copy(std::uint64_t source, std::uint64_t destination, std::uint64_t size) {
    emit(fmt::format("DLW f{} copy {:x} -> {:x} +{:x}\n", frame_, source, destination, size));
}

void DrawLog::buffer_update(std::uint64_t address, std::uint64_t size) {
    emit(fmt::format("DLW f{} update {:x} +{:x}\n", frame_, address, size));
}

void DrawLog::buffer_clear(std::uint64_t address, std::uint64_t size, std::uint32_t value) {
    emit(fmt::format("DLW f{} clear {:x} +{:x} = {:08x}\n", frame_, address, size, value));
}

void DrawLog::line(std::string_view text) { emit(std::string(text)); }

}  // namespace ks::gfx::vk
