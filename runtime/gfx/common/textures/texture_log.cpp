/*
 * Collects one line of text for each texture check within a span of frames and writes them all to
 * a file at the first check after it, or once the line limit is reached.
 */
#include "gfx/common/textures/texture_log.h"

#include <cstdlib>
#include <utility>

#include "base/env.h"
#include "core/trace.h"

namespace ks::gfx {

std::optional<TextureLogSettings> TextureLogSettings::from_environment() {
    const std::optional<std::string> text = env::non_empty("KS_VK_TEXLOG");
    if (!text)
        return std::nullopt;
    TextureLogSettings settings;
    char* rest = nullptr;
    settings.first_frame = std::strtoll(text->c_str(), &rest, 10);
    // "10" logs frame 10 alone, "10,20" frames 10 to 20, and "10,20,a.txt" does so into a.txt.
    settings.last_frame = *rest == ',' ? std::strtoll(rest + 1, &rest, 10) : settings.first_frame;
    if (*rest == ',')
        settings.file = rest + 1;
    return settings;
}

void TextureLog::add(CheckTime time, std::uint64_t address, std::uint64_t size,
                     CheckOutcome outcome) {
    constexpr std::size_t max_lines = 200'000;
    if (!settings_ || time.frame < settings_->first_frame)
        return;
    if (time.frame <= settings_->last_frame && line_count_++ < max_lines) {
        lines_ += fmt::format("{} {} {} {:x} {} {}\n", time.frame, time.batch, time.generation,
                              address, size, std::to_underlying(outcome));
        return;
    }
    if (const Result<> written = write_text(settings_->file, std::exchange(lines_, {})); !written)
        core::buffered_printf("nvn_vk_tex: %s: %s\n", settings_->file, written.error());
    // Without settings, later calls return at once. This comes last because the file's path is
    // still needed above.
    settings_.reset();
}

}  // namespace ks::gfx
