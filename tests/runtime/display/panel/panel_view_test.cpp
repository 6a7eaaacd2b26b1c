/*
 * Draws the panel from a PanelModel into a Canvas in memory and judges the picture by counting
 * pixels close to a known colour, so that font smoothing and small layout changes do not break the
 * tests. The models are brought to the wanted state by actions before draw_panel is called. When
 * KS_PANEL_PICTURE is set, some of the pictures are also saved through a small PNG writer, which
 * the checks do not depend on.
 */
#include "display/panel/panel_view.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "base/env.h"
#include "tests/support/support.h"

namespace ks::display::panel {
namespace {

using test::Scratch;

// An uncompressed PNG, to look at the panel as a player would (KS_PANEL_PICTURE names the file).
void write_png(const Path& path, const Canvas& canvas) {
    // The CRC-32 that PNG asks for, one bit at a time: it starts from all ones and is inverted at
    // the end. The subtraction gives a mask of all ones when the low bit is set and zero
    // otherwise, in place of a branch.
    const auto crc = [](std::string_view bytes) {
        std::uint32_t c = 0xFFFFFFFF;
        for (const char byte : bytes) {
            c ^= static_cast<std::uint8_t>(byte);
            for (int bit = 0; bit < 8; ++bit)
                c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
        }
        return ~c;
    };
    // PNG stores its numbers high byte first: 1280 becomes 0, 0, 5, 0.
    const auto big = [](std::uint32_t value) {
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    // The length counts the data alone, while the checksum covers the type and the data.
    const auto chunk = [&](std::string_view type, const std::string& data) {
        const std::string body = std::string(type) + data;
        return big(static_cast<std::uint32_t>(data.size())) + body + big(crc(body));
    };
    std::string raw;
    const auto row_bytes = static_cast<std::size_t>(canvas.width()) * 4;
    for (int y = 0; y < canvas.height(); ++y) {
        // Each row of a PNG starts with its filter type; zero leaves the bytes as they are.
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(canvas.pixels().data()) + y * row_bytes,
                   row_bytes);
    }
    std::string deflated = "\x78\x01";
    // The Adler-32 sum that ends a zlib stream. It is taken over the raw rows, not over the blocks
    // written below.
    std::uint32_t a = 1, b = 0;
    for (const char byte : raw) {
        a = (a + static_cast<std::uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    // The data goes into stored blocks, whose 16-bit length allows 65535 bytes at most. A 1280 by
    // 720 picture has 720 rows of 5121 bytes, 3687120 in all, which makes 56 full blocks and a
    // last one of 17160.
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const auto length =
            static_cast<std::uint16_t>(std::min<std::size_t>(65535, raw.size() - at));
        // One marks the last block; the remaining bits stay zero, for a stored block.
        deflated += char(at + length == raw.size());
        // Unlike PNG's own numbers, these go low byte first, and the length is followed by its
        // complement.
        deflated += {char(length), char(length >> 8), char(~length), char(~length >> 8)};
        deflated.append(raw, at, length);
    }
    deflated += big((b << 16) | a);
    std::ofstream out(path, std::ios::binary);
    out << "\x89PNG\r\n\x1a\n"
        << chunk("IHDR", big(canvas.width()) + big(canvas.height()) + std::string{8, 6, 0, 0, 0})
        << chunk("IDAT", deflated) << chunk("IEND", "");
}

// The pixels within a little of the colour: text is smoothed at its edges.
std::size_t count_colour(const Canvas& canvas, Rect area, Colour colour) {
    // Each of red, green and blue must differ by less than this; alpha is not compared. The area
    // must lie within the canvas, as the pixels are indexed without clipping.
    constexpr int near = 24;
    std::size_t count = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            const std::uint8_t* p = &canvas.pixels()[(y * canvas.width() + x) * 4];
            count += std::abs(p[0] - colour.r) < near && std::abs(p[1] - colour.g) < near &&
                     std::abs(p[2] - colour.b) < near;
        }
    }
    return count;
}

TEST(PanelView, TheChosenRowIsMarkedAndAFailureShowsInItsColour) {
    Scratch scratch;
    scratch.write("graphics.ini", "window = windowed\naspect = keep\nresolution_scale = 1.5\n");
    scratch.write("controllers.ini", "[general]\nswap_confirm = off\n");
    PanelModel model({scratch / "graphics.ini", scratch / "controllers.ini"});
    for (int row = 0; row < 4; ++row)
        model.act(Action::down);

    Canvas canvas(1280, 720);
    draw_panel(canvas, model);
    if (const auto picture = env::non_empty("KS_PANEL_PICTURE"))
        write_png(*picture, canvas);

    // These repeat the colours draw_panel uses, so a change of either there has to be made here
    // too.
    constexpr Colour chosen_edge{120, 170, 255, 255}, failure{255, 120, 110, 255};
    const Rect whole{0, 0, canvas.width(), canvas.height()};
    EXPECT_GT(count_colour(canvas, whole, chosen_edge), 1000u) << "the chosen row's frame";
    // Byte 3 is the alpha of the top left pixel, which lies outside the box.
    EXPECT_EQ(canvas.pixels()[3], 150) << "the frame shows dimmed beside the box";
    // With no failure there must be no such pixel at all, so that the count further down can only
    // come from the message.
    EXPECT_EQ(count_colour(canvas, whole, failure), 0u);

    // The path goes below graphics.ini, which is a file, so the write fails and leaves a message.
    PanelModel failing({scratch / "graphics.ini/none", scratch / "controllers.ini"});
    failing.act(Action::right);
    ASSERT_FALSE(failing.message().empty());
    Canvas failed(1280, 720);
    draw_panel(failed, failing);
    // Saved beside the first picture: panel.png gives panel.failed.png.
    if (const auto picture = env::non_empty("KS_PANEL_PICTURE"))
        write_png(Path(*picture).replace_extension(".failed.png"), failed);
    EXPECT_GT(count_colour(failed, whole, failure), 50u);
}

TEST(PanelView, EveryPageDrawsAtSmallAndLargeSizes) {
    Scratch scratch;
    scratch.write("controllers.ini", "[keyboard]\nA = MOUSE2, ENTER\nB = SPACE, BACKSPACE\n");
    PanelModel model({scratch / "graphics.ini", scratch / "controllers.ini"});
    // Looks for the row by its kind, so a new label does not matter. The loop ends only if the
    // page has such a row.
    while (model.rows()[model.cursor()].kind != Row::Kind::open_keys)
        model.act(Action::down);
    model.act(Action::confirm);
    model.act(Action::down);
    model.act(Action::confirm);
    ASSERT_TRUE(model.capturing());
    for (int row = 0; row < 30; ++row)  // the cursor far down, so that the rows scroll
        model.act(Action::down);

    for (const auto [width, height] :
         {std::pair{1280, 720}, {640, 360}, {3840, 2160}, {300, 200}}) {
        Canvas canvas(width, height);
        draw_panel(canvas, model);
        if (const auto picture = env::non_empty("KS_PANEL_PICTURE"); picture && width == 1280)
            write_png(Path(*picture).replace_extension(".keys.png"), canvas);
        // One pixel is enough here, because the size of the frame varies with the canvas, down to
        // 300 by 200.
        EXPECT_GT(count_colour(canvas, {0, 0, width, height}, {120, 170, 255, 255}), 0u)
            << width << "x" << height;
    }
}

}  // namespace
}  // namespace ks::display::panel
