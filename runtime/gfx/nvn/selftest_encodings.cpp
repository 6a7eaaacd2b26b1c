/*
 * Checks two encodings against tables of expected answers: the words that describe a textured
 * rectangle draw, and the 64-bit handles built from texture and sampler indices. The first group
 * calls the encoder directly and decodes one row back. The second goes through the API's lookup by
 * name, with arguments placed in a guest register context as a game's call would leave them. Each
 * group prints its failures and a total, and returns the number of failures.
 */
#include <cmath>

#include "gfx/model/draw_texture.h"
#include "gfx/nvn/procedures.h"
#include "gfx/nvn/selftest.h"

namespace ks::nvn {
namespace {

using Words = std::array<std::uint32_t, sizeof(gfx::DrawTextureWords) / sizeof(std::uint32_t)>;

// With sampler 5 and texture 7. All zeros where nothing is written.
constexpr struct DrawTextureCase {
    // Both rectangles are given as two corners, while the words hold an origin and a size in units
    // of 1/4096. In the first row x = 10 becomes 0xa000 and the width of 100 becomes 0x64000. The
    // source step, 64 / 100, is a 64-bit number with 32 fraction bits, low word first: 0xa3d70a3d,
    // 0.
    gfx::FloatRectangle destination, source;
    // Destination edges are rounded to the nearest 1/256 before the size is taken. The edge 3.001
    // falls back to 3, leaving no width, so nothing is written; 3.002 rounds up to 769/256 and
    // leaves a width of 0x10.
    Words words;
} draw_texture_cases[] = {
    {{10, 20, 110, 70},
     {0, 0, 64, 32},
     {0xa000, 0x14000, 0x64000, 0x32000, 0xa3d70a3d, 0, 0xa3d70a3d, 0, 5, 7, 0, 0}},
    {{0.5, 0.25, 3.75, 9.126},
     {1.5, 2.25, 7, 3},
     {0x800, 0x400, 0x3400, 0x8e00, 0xb13b13b1, 1, 0x15a240e7, 0, 5, 7, 0x1800, 0x2400}},
    {{100, 50, 20, 10},
     {0, 0, 16, 16},
     {0x64000, 0x32000, 0xfffb0000, 0xfffd8000, 0xcccccccd, 0xffffffff, 0x9999999a, 0xffffffff, 5,
      7, 0, 0}},
    {{-8.3, -2.7, 40.1, 33.3},
     {5, 6, 1, 2},
     {0xffff7b30, 0xffffd4d0, 0x30670, 0x24000, 0xead8105d, 0xffffffff, 0xe38e38e4, 0xffffffff, 5,
      7, 0x5000, 0x6000}},
    {{0, 0, 1280, 720},
     {0, 0, 1920, 1080},
     {0, 0, 0x500000, 0x2d0000, 0x80000000, 1, 0x80000000, 1, 5, 7, 0, 0}},
    {{3, 3, 3.001, 9}, {0, 0, 4, 4}, {}},
    {{3, 3, 3.002, 9},
     {0, 0, 4, 4},
     {0x3000, 0x3000, 0x10, 0x6000, 0, 0x400, 0xaaaaaaab, 0, 5, 7, 0, 0}},
    {{7, 9, 7, 30}, {0, 0, 4, 4}, {}},
    {{7, 9, 30, 9}, {0, 0, 4, 4}, {}},
    {{1.998, 0.002, 600.37, 4000.49},
     {0.1, 0.9, 1023.7, 511.2},
     {0x1ff0, 0x10, 0x256600, 0xfa07c0, 0xb5ec0bc4, 1, 0x20a7be42, 0, 5, 7, 0x1a0, 0xe60}},
    {{16, 16, 48, 80},
     {64, 0, 0, 128},
     {0x10000, 0x10000, 0x20000, 0x40000, 0, 0xfffffffe, 0, 2, 5, 7, 0x40000, 0}},
};

constexpr struct {
    const char* name;
    // Says which index the function takes as its first argument after the device.
    bool takes_sampler;
} handle_functions[] = {
    {"nvnDeviceGetTextureHandle", false},        {"nvnDeviceGetTexelFetchHandle", false},
    {"nvnDeviceGetImageHandle", false},          {"nvnDeviceGetSeparateTextureHandle", false},
    {"nvnDeviceGetSeparateSamplerHandle", true},
};

// The handle columns follow the order of handle_functions. Adding a function there needs a new
// column in each row, since an omitted entry is silently zero. For texture 7 and sampler 5 the
// combined handle is 5 << 20 | 7 with bit 32 set, 0x100500007. When bit 31 of the low word is set,
// the texture handles are sign-extended, as the row for 0x80000000 shows.
constexpr struct {
    std::uint32_t texture, sampler;
    std::array<std::uint64_t, std::size(handle_functions)> handles;
} handle_cases[] = {
    {0x0, 0x0, {0x100000000, 0x100000000, 0x0, 0x100000000, 0x0}},
    {0x1, 0x0, {0x100000001, 0x100000001, 0x1, 0x100000001, 0x0}},
    {0x7, 0x5, {0x100500007, 0x100000007, 0x7, 0x100000007, 0x500000}},
    {0x123, 0x45, {0x104500123, 0x100000123, 0x123, 0x100000123, 0x4500000}},
    {0xFFFFF, 0xFFF, {0xFFFFFFFFFFFFFFFF, 0x1000FFFFF, 0xFFFFF, 0x1000FFFFF, 0xFFF00000}},
    {0x100000, 0x1, {0x100100000, 0x100100000, 0x100000, 0x100100000, 0x100000}},
    {0x80000, 0x800, {0xFFFFFFFF80080000, 0x100080000, 0x80000, 0x100080000, 0x80000000}},
    {0x100, 0x100, {0x110000100, 0x100000100, 0x100, 0x100000100, 0x10000000}},
    {0x7FFFFFFF, 0x0, {0x17FFFFFFF, 0x17FFFFFFF, 0x7FFFFFFF, 0x17FFFFFFF, 0x0}},
    {0x80000000,
     0x0,
     {0xFFFFFFFF80000000, 0xFFFFFFFF80000000, 0xFFFFFFFF80000000, 0xFFFFFFFF80000000, 0x0}},
    {0x7FF, 0x7FF, {0x17FF007FF, 0x1000007FF, 0x7FF, 0x1000007FF, 0x7FF00000}},
    {0x12345, 0xFFF, {0xFFFFFFFFFFF12345, 0x100012345, 0x12345, 0x100012345, 0xFFF00000}},
};

// A refused rectangle becomes all-zero words, so it passes only against a row whose words are
// empty. The indices are filled in only when something was encoded, or a refusal would no longer
// compare as zeros.
bool encodes_as_expected(const DrawTextureCase& row) {
    auto encoded = gfx::nvn_drawtexture_encode(row.destination, row.source);
    if (encoded) {
        encoded->sampler_index = 5;
        encoded->texture_index = 7;
    }
    const auto words = std::bit_cast<Words>(encoded.value_or(gfx::DrawTextureWords{}));
    if (words == row.words)
        return true;
    std::string shown;
    // An exclamation mark follows each word that differs from the table.
    for (std::size_t i = 0; i < words.size(); ++i)
        shown += core::string_printf(" %08x%s", words[i], words[i] != row.words[i] ? "!" : "");
    // The case number is the row's distance from the start of the table, so the argument must
    // refer to an element of that table and not to a copy.
    core::buffered_printf("  FAIL nvn DrawTexture words, case %d: written %d (emulator %d):%s\n",
                          &row - draw_texture_cases, encoded.has_value(), row.words != Words{},
                          shown);
    return false;
}

// Runs the other way, from the table's words to eight floats: four of the destination, then four
// of the source. It goes through all of them, so one run shows every coordinate that is off.
bool decodes_as_expected(const DrawTextureCase& row) {
    using Floats = std::array<float, 8>;
    const auto decoded = std::bit_cast<Floats>(
        gfx::nvn_drawtexture_decode(std::bit_cast<gfx::DrawTextureWords>(row.words)));
    const auto expected =
        std::bit_cast<Floats>(gfx::DrawTextureRectangles{row.destination, row.source});
    bool sound = true;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (std::abs(decoded[i] - expected[i]) > 1e-4) {
            core::buffered_printf("  FAIL nvn DrawTexture rectangle word %d: %f, expected %f\n", i,
                                  decoded[i], expected[i]);
            sound = false;
        }
    }
    return sound;
}

}  // namespace

int nvn_c4() {
    int failures = 0;
    for (const DrawTextureCase& row : draw_texture_cases)
        failures += !encodes_as_expected(row);
    // The first row has whole-number corners, which survive the rounding. A row such as the second
    // would not: its edge 9.126 is encoded as 9.125, outside the tolerance of 1e-4. This extra
    // check is the + 1 in the printed total.
    failures += !decodes_as_expected(draw_texture_cases[0]);
    core::buffered_printf("  nvn_c4: %d DrawTexture encoder cases, %d failed\n",
                          std::size(draw_texture_cases) + 1, failures);
    return failures;
}

int nvn_c5() {
    constexpr core::GuestAddress some_device = 4096;
    // The indices are 32-bit arguments, whose registers may hold anything in their upper halves. A
    // handler that read the full register would let these bits through into the handle.
    constexpr std::uint64_t upper_half_noise = 0xABCDEF00ull << 32;
    int failures = 0;
    for (const auto& [texture, sampler, handles] : handle_cases) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            const auto& [name, takes_sampler] = handle_functions[i];
            // The sampler is placed in the third register even for functions that take one index.
            // Their expected handles show no trace of it: texture 7 with sampler 5 gives
            // 0x100000007 for a texel fetch.
            Ctx c{.x = {some_device, (takes_sampler ? sampler : texture) | upper_half_noise,
                        sampler | upper_half_noise}};
            // The lookup's result is used at once, so each name in handle_functions has to be a
            // registered procedure. The handler leaves its answer in the first register.
            nvn_api_lookup(name)->function(&c);
            if (c.x[0] == handles[i])
                continue;
            ++failures;
            core::buffered_printf(
                "  FAIL %s(texture 0x%x, sampler 0x%x) = 0x%llx, the SDK's code gives 0x%llx\n",
                name, texture, sampler, c.x[0], handles[i]);
        }
    }
    core::buffered_printf("  nvn_c5: %d handle cases, %d failed\n",
                          std::size(handle_cases) * std::size(handle_functions), failures);
    return failures;
}

}  // namespace ks::nvn
