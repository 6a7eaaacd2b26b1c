/*
 * Writes pictures with known pixels as bitmap files and has ffmpeg and ffprobe, which must be
 * installed, read them back. pixels_of makes the picture, seen returns what the decoder found, and
 * the test compares that with the same picture in RGB order. Unscaled shots go through
 * ShotWriter's queue and the shrunk one through write_shot directly. A last test gives too few
 * bytes and expects no file.
 */
#include "gfx/common/shot_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <cctype>

#include "core/trace.h"
#include "tests/support/support.h"

namespace ks::gfx {
namespace {

using test::must;
using test::output_of;

// Pixels that differ in every channel, with an alpha that must not reach the file.
Bytes pixels_of(int width, int height, bool bgr) {
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Nothing wraps at the sizes used: the largest red is 40 * 6 + 1 = 241.
            const std::uint8_t red = std::uint8_t(40 * x + 1), green = std::uint8_t(50 * y + 2),
                               blue = std::uint8_t(7 * x + 11 * y + 3);
            const std::uint8_t first = bgr ? blue : red, third = bgr ? red : blue;
            pixels.insert(pixels.end(), {first, green, third, 0x80});
        }
    }
    return pixels;
}

// What a picture decoder that we did not write reads from the file: its type and size, then R, G,
// B, top row first.
struct Seen {
    std::string identity;
    Bytes rgb;
};

Seen seen(const test::Scratch& folder, const Path& file) {
    const Path raw = folder / "pixels.rgb";
    output_of(Command{"ffmpeg",
                      {"-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "rgb24",
                       "-y", raw.string()}});
    std::string identity =
        output_of(Command{"ffprobe",
                          {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                           "csv=p=0", file.string()}});
    // ffprobe ends its line with a newline, which would spoil the comparison with text such as
    // "bmp,5,3".
    while (!identity.empty() && std::isspace(static_cast<unsigned char>(identity.back())))
        identity.pop_back();
    return {identity, must(read_file(raw))};
}

TEST(Screenshots, AreBitmapsThatPictureProgramsRead) {
    const test::Scratch folder;
    struct Case {
        const char* name;
        int width, height;
        bool bgr;
        int scale;
        int seen_width, seen_height;
    };
    // Widths whose rows need padding to four bytes, and one shrunk by two.
    const Case cases[] = {
        {"rgba", 5, 3, false, 1, 5, 3},
        {"bgra", 6, 2, true, 1, 6, 2},
        {"every second pixel", 7, 5, false, 2, 3, 2},
    };
    ShotWriter writer({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes pixels = pixels_of(c.width, c.height, c.bgr);
        const Path path = folder / (std::string(c.name) + ".bmp");
        if (c.scale == 1) {
            writer.write({path, c.width, c.height, c.bgr, pixels});
            // The file may be read only after wait, since write can return before the file is
            // finished.
            writer.wait();
            EXPECT_EQ(writer.pending(), 0);
        } else {
            testing::internal::CaptureStdout();
            write_shot({path, c.width, c.height, c.bgr, pixels},
                       {.scale = c.scale, .renderer = "nvn_vk"});
            // Trace output has a buffer of its own, which must be emptied before the captured text
            // is taken.
            core::stdout_buffer_flush();
            // The saved line is the same on both renderers.
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      fmt::format("nvn_gl: saved {} ({}x{})\n", path.string(), c.seen_width,
                                  c.seen_height));
        }
        const Seen file = seen(folder, path);
        EXPECT_EQ(file.identity, fmt::format("bmp,{},{}", c.seen_width, c.seen_height));
        Bytes wanted;
        // Built in RGBA order even for the BGRA case, because the file must show the same colours
        // either way.
        const Bytes rgba = pixels_of(c.width, c.height, false);
        for (int y = 0; y < c.seen_height; ++y) {
            for (int x = 0; x < c.seen_width; ++x) {
                // Takes the first pixel of each block. With width 7 and scale 2, the pixel at (1,
                // 1) comes from column 2 of row 2, at byte (14 + 2) * 4 = 64. The seventh column
                // and fifth row are left out, giving 3 by 2.
                const std::uint8_t* pixel =
                    &rgba[(std::size_t(y) * c.scale * c.width + std::size_t(x) * c.scale) * 4];
                wanted.insert(wanted.end(), pixel, pixel + 3);
            }
        }
        EXPECT_EQ(file.rgb, wanted);
    }
}

TEST(Screenshots, APictureThatIsNotThereWritesNoFile) {
    const test::Scratch folder;
    // A 4 by 4 picture needs 4 * 4 * 4 = 64 bytes and only 3 are given.
    write_shot({folder / "none.bmp", 4, 4, false, Bytes(3)}, {});
    EXPECT_FALSE(std::filesystem::exists(folder / "none.bmp"));
}

}  // namespace
}  // namespace ks::gfx
