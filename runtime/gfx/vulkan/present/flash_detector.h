// The white-flash detector (KS_VK_FLASHLOG): a 16 x 9 copy of every presented frame is read back
// eight frames later, when its submission has long finished, and a history of the last six is
// searched for one to three frames near white between darker ones (a pass drawn with a missing
// input, a target cleared to white, a loading picture shown too early). Each find is reported
// with the frames around it on the console and in the flash file beside the program.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gfx/model/commands.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/memory/allocator.h"
#include "gfx/vulkan/memory/buffer.h"

namespace ks::gfx::vk {

inline constexpr int flash_columns = 16, flash_rows = 9, flash_cells = flash_columns * flash_rows;

// One presented frame, as the report shows it.
// A pass of the frame, as the report lists it.
struct FlashPass {
    std::uint32_t width = 0, height = 0;
    std::uint32_t format = 0;  // the game's format of its first target
    bool window = false;       // it draws into the window texture
    std::uint32_t colours = 0;
    bool depth = false;
    std::int64_t first_draw = 0;  // the frame's draws when it opened
};

struct FlashRecord {
    std::int64_t frame = 0;
    bool valid = false;
    int draws = 0, passes = 0, clears = 0, left_out = 0;
    int uploads = 0, linked = 0, holds = 0, pipelines = 0, modules = 0, images = 0;
    bool fight = false;
    int repeats = 0;        // extra presents of a held loading screen before it
    int layout_before = 0;  // of the window texture, before the blit; 0: never written
    bool srgb = false;
    bool no_source = false;            // black was presented
    std::vector<FlashPass> pass_list;  // the first ones of the frame; a report lists 48
    std::array<std::uint8_t, flash_cells> luma{};
    int mean = 0;
    int near_white = 0;  // cells
};

enum class FlashKind { jump = 0, flash = 1 };

struct FlashFind {
    FlashKind kind;
    int first;  // the first white record's index in the history
    int count;
};

struct FlashSettings {
    int mode = 1;  // KS_VK_FLASHLOG: 0 off, 1 flashes, 2 also jumps to white that stay
    std::filesystem::path file;  // empty: the console only

    bool on() const { return mode != 0; }
    // The file is "<program>_flash.txt".
    static FlashSettings from_environment();
};

// The search, without the GPU.
class FlashHistory {
public:
    static constexpr std::size_t kept = 6;

    explicit FlashHistory(int mode) : mode_(mode) {}

    // The thumbnail's bytes, R, G, B and A by cell, row by row. Fills the record's brightness,
    // keeps it and answers what the history then shows.
    std::optional<FlashFind> add(FlashRecord record, std::span<const std::uint8_t> rgba);

    const std::deque<FlashRecord>& records() const { return records_; }

private:
    std::optional<FlashFind> find() const;

    const int mode_;
    std::deque<FlashRecord> records_;
};

// The report of a find, with the frames from the one before it to the newest; `when` is the local
// date and time.
std::string flash_report(const std::deque<FlashRecord>& records, const FlashFind& find,
                         const std::string& when);

struct FlashCounters {
    std::uint64_t flashes = 0, jumps = 0, frames = 0, reports = 0;
    std::uint64_t looked_at = 0;  // copies read back and judged, eight presents after theirs
};

class FlashDetector {
public:
    static constexpr int slots = 8;
    static constexpr std::uint64_t most_reports = 40;

    FlashDetector(const Device& device, Allocator& allocator, CommandStream& stream,
                  FlashSettings settings);

    // After the real frame's blit, on the command buffer of its present: looks at the copy of
    // eight frames ago and copies this one's picture (`from` of `source`; black without one).
    void frame(VkCommandBuffer cmd, Image* source, const PixelRectangle& from, FlashRecord live);
    // The serial of the submission that holds the copy just recorded.
    void submitted(std::uint64_t serial) { serials_[last_slot_] = serial; }

    const FlashCounters& counters() const { return counters_; }
    const FlashHistory& history() const { return history_; }

private:
    void report(const FlashFind& find);

    const Device& device_;
    CommandStream& stream_;
    const FlashSettings settings_;
    Image image_;
    std::array<Buffer, slots> buffers_;
    std::array<FlashRecord, slots> records_{};
    std::array<std::uint64_t, slots> serials_{};
    int last_slot_ = 0;
    FlashHistory history_;
    FlashCounters counters_;
};

}  // namespace ks::gfx::vk
