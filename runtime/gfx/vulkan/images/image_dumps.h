// The pass-index dump test (KS_VK_DUMPTEX): in one frame, the targets of a size and format that the
// passes and copies touch are read back as the GPU leaves them, and written at the frame's present
// as raw files with an index of what each one was. Costs nothing while off.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/memory/buffer.h"

namespace ks::gfx::vk {

struct DumpSettings {
    std::int64_t frame = 0;  // the first frame dumped
    std::uint32_t width = 0, height = 0;
    std::uint32_t format = 0;  // NVN format; 0 takes every format
    int most = 512;            // images listed a frame
    int frames = 1;            // KS_VK_DUMPN: frames dumped one after the other
    Path folder = "dump";      // KS_VK_DUMPDIR

    // "<frame>,<w>x<h>,<fmt hex>[,<max>]"; nothing for another text.
    static std::optional<DumpSettings> parse(std::string_view text);
    // Prints whether the test is on, or that the text was not understood; nothing when unset.
    static std::optional<DumpSettings> from_environment();
};

class ImageDumps {
public:
    ImageDumps(const Device& device, Allocator& allocator, CommandStream& stream,
               std::optional<DumpSettings> settings);

    // Whether an image of a texture of this NVN format is wanted in this frame.
    bool wanted(std::int64_t frame, const Image& image, std::uint32_t nvn_format) const;
    // Records the read-back of level 0 as the GPU leaves it at this point; `numbers` say which
    // pass or copy it was (they go into the index). The file number, or -1 when the frame's list
    // is full.
    int add(Image& image, std::uint32_t nvn_format, std::array<std::int64_t, 4> numbers);
    // At the dump frame's present, as it starts: waits for the GPU, writes the files and the
    // index, and moves on to the next frame while frames remain.
    void write(std::int64_t frame);

    int listed() const { return int(listed_.size()); }
    // The frame dumped now; none when the test is off or every frame was dumped.
    std::optional<std::int64_t> frame() const {
        return settings_ && frames_left_ > 0 ? std::optional(settings_->frame) : std::nullopt;
    }

private:
    struct Listed {
        Buffer buffer;
        int file;
        std::array<std::uint32_t, 3> size;  // width, height, bytes per texel
        std::array<std::int64_t, 4> numbers;
        std::uint32_t format;
    };

    const Device& device_;
    Allocator& allocator_;
    CommandStream& stream_;
    std::optional<DumpSettings> settings_;
    int frames_left_ = 0;
    int next_file_ = 0;
    std::vector<Listed> listed_;
};

}  // namespace ks::gfx::vk
