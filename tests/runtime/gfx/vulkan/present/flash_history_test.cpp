/*
 * Checks the search for white flashes in a run of small grey pictures and the report written about
 * one. Each picture is a grid of cells; adding it to the history stores a record with its mean
 * brightness and its count of near-white cells, and may return a find. A flash is known only once
 * the picture has gone dark again, so a find points back to earlier records. The report takes
 * those records and the find and turns them into text.
 */
#include <gmock/gmock.h>

#include <vector>

#include "gfx/vulkan/present/flash_detector.h"

namespace ks::gfx::vk {
namespace {

using testing::HasSubstr;
using testing::Not;

std::vector<std::uint8_t> grey(int level) {
    // All four bytes of a cell get the level, alpha too, so the mean of the picture is the level
    // itself.
    std::vector<std::uint8_t> rgba(flash_cells * 4, static_cast<std::uint8_t>(level));
    return rgba;
}

struct Found {
    int at;  // the frame whose analysis found it, from 0
    FlashKind kind;
    // The first white frame and the length of the run, numbered from 0 like the frame that found
    // it.
    int first, count;
    bool operator==(const Found&) const = default;
};

std::vector<Found> play(int mode, const std::vector<int>& means) {
    FlashHistory history(mode);
    std::vector<Found> found;
    for (int i = 0; i < static_cast<int>(means.size()); ++i)
        if (const auto find = history.add({.frame = i}, grey(means[i])))
            found.push_back({i, find->kind, find->first, find->count});
    return found;
}

TEST(FlashHistory, FindsShortWhiteRunsOnceAndJumpsThatStayOnlyWhenAsked) {
    // The limits, with the numbers below: 169 after 100 rises by 69 and fails, 175 rises by 75 and
    // passes. After a white run, 70 is 30 above the 40 before it and still counts as back, 71 does
    // not. A jump is found at its fourth white frame, without waiting for a dark one.
    const struct {
        int mode;
        std::vector<int> means;
        std::vector<Found> found;
    } cases[] = {
        // One white frame between dark ones: found when the dark one after it is looked at.
        {1, {40, 40, 240, 40, 40, 40, 40}, {{3, FlashKind::flash, 2, 1}}},
        {1, {40, 40, 240, 240, 40}, {{4, FlashKind::flash, 2, 2}}},
        {1, {40, 40, 240, 240, 240, 40}, {{5, FlashKind::flash, 2, 3}}},
        // Four white frames are no flash; with mode 2 they are a jump that stays.
        {1, {40, 240, 240, 240, 240, 40}, {}},
        {2, {40, 240, 240, 240, 240}, {{4, FlashKind::jump, 1, 4}}},
        // Not bright enough: 70 above the frame before, and 170 or half the cells near white.
        {1, {100, 169, 100}, {}},
        {1, {100, 175, 100}, {{2, FlashKind::flash, 1, 1}}},
        // Coming back to somewhat brighter than before still counts; much brighter does not.
        {1, {40, 40, 240, 70}, {{3, FlashKind::flash, 2, 1}}},
        {1, {40, 40, 240, 71}, {}},
        // Always bright is no flash.
        {2, {250, 250, 250, 250, 250, 250, 250}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.means));
        EXPECT_EQ(play(c.mode, c.means), c.found);
    }
}

TEST(FlashHistory, AnSrgbPictureIsEncodedAgainAndNearWhiteCellsAreCounted) {
    FlashHistory history(1);
    std::vector<std::uint8_t> half = grey(0);
    // Half of the 144 cells at 230 and the rest at 0 give 72 near-white cells and a mean of 115.
    // Alpha stays 0 here; if it were counted, the mean would be 86.
    for (int cell = 0; cell < flash_cells / 2; ++cell)
        for (int c = 0; c < 3; ++c)
            half[cell * 4 + c] = 230;
    history.add({}, half);
    EXPECT_EQ(history.records().back().near_white, 72);
    EXPECT_EQ(history.records().back().mean, 115);
    history.add({.srgb = true}, grey(188));  // linear 188 is 222 in sRGB
    EXPECT_EQ(history.records().back().mean, 222);
    // 222 is not yet near white, while the 230 above is.
    EXPECT_EQ(history.records().back().near_white, 0);
}

TEST(FlashReport, ListsTheFramesFromTheOneBeforeToTheNewest) {
    FlashHistory history(1);
    std::optional<FlashFind> find;
    int frame = 10;
    const std::vector<FlashPass> passes{
        {.width = 1280, .height = 720, .format = 0x3b, .colours = 2, .depth = true},
        {.width = 1280,
         .height = 720,
         .format = 0x25,
         .window = true,
         .colours = 1,
         .first_draw = 17}};
    // Frames 10 to 13. The find is overwritten at each step, so it has to come from the last one,
    // the dark frame after the white. Only the white frame is marked sRGB, which is why the report
    // gives its 240 as 248.
    for (const int mean : {30, 40, 240, 40})
        find = history.add({.frame = frame++,
                            .draws = 7,
                            .passes = mean == 240 ? 5 : 2,
                            .srgb = mean == 240,
                            .pass_list = passes},
                           grey(mean));
    ASSERT_TRUE(find);
    const std::string text = flash_report(history.records(), *find, "2026-01-02 03:04:05");
    EXPECT_THAT(text, HasSubstr("nvn_vk_flash: WHITE FLASH at frame 12: 1 frame(s) near white, "
                                "brightness 40 -> 248 and back (2026-01-02 03:04:05)\n"));
    // Frame 10 is in the history, but the report starts one frame before the flash.
    EXPECT_THAT(text, Not(HasSubstr(" frame 10:")));
    EXPECT_THAT(text, HasSubstr("  before frame 11: brightness 40 of 255, 0 of 144 cells near "
                                "white | 7 draws"));
    EXPECT_THAT(text, HasSubstr("  WHITE  frame 12: brightness"));
    EXPECT_THAT(text, HasSubstr("  after  frame 13:"));
    EXPECT_THAT(text, HasSubstr("(0 = never written), sRGB\n"));
    EXPECT_THAT(text, HasSubstr("    passes (size, format, W = window texture, colour targets, D "
                                "= depth, first draw number): 1280x720/0x3b/2D@0 "
                                "1280x720/0x25/W/1@17\n    28 28 "));
    // The cells are printed in hexadecimal, 16 to a row: 28 is the 40 of the dark frames.
    EXPECT_THAT(text, HasSubstr("    28 28 28 28 28 28 28 28 28 28 28 28 28 28 28 28 \n"));
}

// A frame of many passes lists the first 48 of them.
TEST(FlashReport, ListsAtMost48PassesOfAFrame) {
    FlashHistory history(1);
    std::optional<FlashFind> find;
    const std::vector<FlashPass> passes(60, FlashPass{.width = 8, .height = 8, .colours = 1});
    int frame = 0;
    for (const int mean : {30, 40, 240, 40})
        find = history.add({.frame = frame++, .passes = 60, .pass_list = passes}, grey(mean));
    ASSERT_TRUE(find);
    const std::string text = flash_report(history.records(), *find, "");
    // Cuts the text to start at the first pass list, and the loop stops at that line's end, so the
    // lists of later frames are not counted.
    const std::string line = text.substr(text.find("first draw number):"));
    // The leading space ties a match to the start of an entry.
    const std::string row = " 8x8/0x0/1@0";
    std::size_t rows = 0;
    for (std::size_t at = line.find(row); at < line.find('\n'); at = line.find(row, at + 1))
        ++rows;
    EXPECT_EQ(rows, 48u);
}

}  // namespace
}  // namespace ks::gfx::vk
