// KS_VK_TEXLOG: the outcome of every texture check of some frames, written once they are over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/files.h"
#include "gfx/common/textures/texture_clusters.h"

namespace ks::gfx {

struct TextureLogSettings {
    std::int64_t first_frame = 0;
    std::int64_t last_frame = 0;
    Path file = "texlog.txt";

    // From "first[,last[,file]]".
    static std::optional<TextureLogSettings> from_environment();
};

// The numbers are those of the log.
enum class CheckOutcome {
    unwritten = 0,
    written_same = 1,
    written_changed = 2,
    unwatched_same = 5,
    unwatched_changed = 6,
};

class TextureLog {
public:
    explicit TextureLog(std::optional<TextureLogSettings> settings)
        : settings_(std::move(settings)) {}

    void add(CheckTime time, std::uint64_t address, std::uint64_t size, CheckOutcome outcome);

private:
    std::optional<TextureLogSettings> settings_;  // nothing once the log is written
    std::string lines_;
    std::size_t line_count_ = 0;
};

}  // namespace ks::gfx
