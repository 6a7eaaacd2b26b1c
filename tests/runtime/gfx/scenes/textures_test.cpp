// Textures: from the game's memory to the picture, between each other, and back.
#include "display/overlay/overlay.h"
#include "gfx/texture/decode.h"
#include "gfx/texture/encode.h"
#include "gfx/texture/format.h"
#include "gfx/texture/format_desc.h"
#include "platform/write_watch.h"
#include "tests/runtime/gfx/scenes/scene_test.h"
#include "tests/runtime/gfx/scenes/support/renderers.h"
#include "tests/support/textures/images.h"

namespace ks::test {
namespace {

using gfx::CopyRegion;
using texture::Target;

// The scene's target is 32 x 32, so a texture of this size drawn over all of it puts one texel on
// each pixel, and nearest sampling gives back the texels as they are.
constexpr int side = Scene::side;
// Origin first, then extent: the single slice of a texture of the target's size.
constexpr CopyRegion whole = {0, 0, 0, side, side, 1};
constexpr std::uint32_t linear_layout = gfx::texture_flag_linear;

// The painter holds its own copy of the texels, so it outlives the argument and does not see later
// changes to the memory they came from. The width is that of a stored row, which may be wider than
// the picture: with 32, texel (1, 2) is number 65 and starts at byte 260.
Painter painter_of(Bytes texels, int width) {
    return [=](int x, int y) { return load<Pixel>(&texels[(y * width + x) * sizeof(Pixel)]); };
}

// How far the picture may stray from the decoded texels: a renderer may keep what it decodes on
// the CPU (ASTC) as BC3, and so holds them as our encoder rounds them.
int tolerance_of(Format format, const Bytes& texels, int size) {
    // Accepted in each channel for formats that are not encoded a second time, and added to the
    // measured error for ASTC.
    constexpr int rounding = 2;
    if (texture::tex_format_info(format)->compression != texture::Compression::astc)
        return rounding;
    // BC3 stores 4 x 4 texels in 16 bytes, so the side is rounded up to whole blocks: 1 becomes 4
    // and takes one block, 32 stays and takes 8 x 8 blocks, or 1024 bytes.
    const int padded = (size + 3) / 4 * 4;
    Bytes blocks(std::size_t(padded / 4) * (padded / 4) * 16), back(texels.size());
    texture::tex_encode_bc3(texels.data(), size, size, blocks.data());
    // Without decoded texels there is no error to measure, and the plain rounding has to do.
    if (!texture::tex_decode(texture::format_bc3, blocks.data(), size, size, back.data()))
        return rounding;
    // The largest difference of any channel after the trip through BC3. One bad texel therefore
    // widens the tolerance for the whole picture.
    int most = 0;
    for (std::size_t i = 0; i < texels.size(); ++i)
        most = std::max(most, std::abs(int(texels[i]) - int(back[i])));
    return most + rounding;
}

// Every texel the same, whatever the position.
Painter plain(Pixel color) {
    return [=](int, int) { return color; };
}

// The offsets move each slice or level to another part of the gradient, so that a wrong slice
// shows as wrong colours: slice 2 at (0, 0) is gradient(6, 80).
Pixel slice_texel(int x, int y, int slice) { return gradient(x + 3 * slice, y + 40 * slice); }

// The slices stand below each other in one tall image, which is the tight order that texture_of
// takes and that reads of several slices are compared with. With a height of 8, row 17 is row 1 of
// slice 2.
Bytes slices_of(int width, int height, int count) {
    return texels_of(width, height * count,
                     [=](int x, int y) { return slice_texel(x, y % height, y / height); });
}

// Blocks of a compressed format for a square image, and the texels that they decode to: random
// blocks, or for ASTC the encoding of a picture.
struct CompressedImage {
    // The texels are RGBA8 in rows without padding, four bytes for each.
    Bytes blocks, texels;
};

CompressedImage compressed_image(Format format, int size, unsigned seed = 1) {
    // Sized before anything is decoded, as the decoders below write through a bare pointer into
    // this storage.
    CompressedImage image{.texels = Bytes(size * size * sizeof(Pixel))};
    if (format == astc_6x6) {
        // The seed plays no part here: two ASTC images of one size are the same, and images of
        // different sizes differ by their picture.
        image.blocks = ReferenceAstc(format).encode(picture(size, size), size, size);
        ReferenceAstc(format).decode(image.blocks, size, size, image.texels.data());
    } else {
        // The size in bytes comes from the format, which counts whole blocks even where the image
        // is smaller than one. The seed keeps images of one format apart.
        image.blocks =
            random_bytes(texture::tex_format_info(format)->image_bytes(size, size), seed);
        texture::tex_decode(format, image.blocks.data(), size, size, image.texels.data());
    }
    return image;
}

TEST_P(Scenes, BlockLinearLevelsAreChosenByTheSizeDrawn) {
    Bytes texels;
    // Seven levels, from 64 x 64 down to 1 x 1, each with the texels of its own slice number, so
    // that the picture tells which level was sampled.
    for (int level = 0; level < 7; ++level) {
        append(texels, texels_of(64 >> level, 64 >> level,
                                 [=](int x, int y) { return slice_texel(x, y, level); }));
    }
    const NvnObject texture =
        scene.texture_of({.format = rgba8, .width = 64, .height = 64, .levels = 7}, texels);
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(texture);
    // 64 texels across 32 pixels are two for each pixel, which selects level 1. The 8 x 8 draw
    // after it has eight for each pixel and selects level 3. Both levels are then exactly as large
    // as their area.
    scene.draw(Scene::everywhere);
    scene.draw({{0, 0, 8, 8}});
    // The view starts at level 2 and has no other, which is 16 x 16 and fits the quarter texel for
    // pixel. Its swizzle yields green, red, zero and one, as the expected picture spells out.
    scene.bind_texture(
        texture, scene.object_with("TextureView", {{"Levels", {2, 1}}, {"Swizzle", {3, 2, 0, 1}}}));
    scene.draw(bottom_right);
    // The small square was drawn over the large one, so it is looked up first among the pixels
    // outside the quarter.
    scene.expect_picture([](int x, int y) {
        if (!bottom_right.holds(x, y))
            return slice_texel(x, y, x < 8 && y < 8 ? 3 : 1);
        const Pixel texel = slice_texel(x - 16, y - 16, 2);
        return Pixel{texel[1], texel[0], 0, 255};
    });
}

// The settings panel's texture detail bias, taken up while the game runs: the textures bound
// before the change are sampled with it too.
TEST_P(Scenes, TheTextureDetailBiasChangesWhileTheGameRuns) {
    // The callback captures nothing and so can reach the flags only because they are static. The
    // exchange hands a raised flag out once and leaves zero behind.
    static std::atomic<unsigned> flags = 0;
    display::overlay_set_panel({.take_flags = [] { return flags.exchange(0); }});
    // Kept to be published again at the end, since the options are not the scene's own and would
    // reach the tests that follow.
    const options::gfx_options start = options::gfx_options_get();
    Bytes texels;
    for (int level = 0; level < 7; ++level) {
        append(texels, texels_of(64 >> level, 64 >> level,
                                 [=](int x, int y) { return slice_texel(x, y, level); }));
    }
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(
        scene.texture_of({.format = rgba8, .width = 64, .height = 64, .levels = 7}, texels));
    // Two texels for each pixel select level 1, as long as no bias is added. This draw also puts
    // the texture to use before the setting changes.
    scene.draw(Scene::everywhere);
    scene.expect_picture([](int x, int y) { return slice_texel(x, y, 1); });

    options::gfx_options biased = start;
    // A bias of 1 moves the choice from level 1 to level 2. That level is 16 x 16, so each of its
    // texels covers 2 x 2 pixels and the expected picture halves the coordinates.
    biased.texture_lod_bias = 1;
    // The options go out before the flag is raised and the job is posted, so that whoever takes
    // the flag finds the new bias in place.
    options::gfx_options_publish(biased);
    flags = display::overlay_sampler_settings;
    scene->device().nvn_post_settings_job();
    // Nothing is bound again here: the program, the texture and its sampler are those of the first
    // draw.
    scene.draw(Scene::everywhere);
    scene.expect_picture([](int x, int y) { return slice_texel(x / 2, y / 2, 2); });

    // Both the options and the panel are put back, as the callback refers to this test's flags.
    options::gfx_options_publish(start);
    display::overlay_set_panel({});
    EXPECT_THAT(scene.output(), testing::HasSubstr("samplers made again from now on"));
}

// Each texture gets the same six slices, and the shader picks one of them by a fixed layer, depth
// or direction. The picture must then be that slice, unturned and unmixed.
TEST_P(Scenes, LayersSlicesAndFaces) {
    struct Case {
        Target target;
        int depth;
        const char* lookup;  // R4 and R5 hold s and t
        int slice;
    };
    // The array lookup wants the layer in R4, so t moves to R6 before s overwrites R5. In the 3D
    // case 0.6 of six slices is 3.6, which lies in slice 3. The cube's direction is (s - 0.5, 0.5
    // - t, 0.5): at pixel centres the first two stay below 0.5 in size, so positive z wins, which
    // is face 4, and the negated t keeps the face upright.
    const Case cases[] = {
        {Target::array_2d, 6, "MOV R6, R5; MOV R5, R4; MOV R4, 2; TEX.ARRAY_2D R0, R4, t0", 2},
        {Target::tex_3d, 6, "MOV R6, 0.6; TEX.3D R0, R4, t0", 3},
        {Target::cube, 1, "FADD R4, R4, -0.5; FADD R5, -R5, 0.5; MOV R6, 0.5; TEX.CUBE R0, R4, t0",
         4},
    };
    for (const auto& [target, depth, lookup, slice] : cases) {
        SCOPED_TRACE(lookup);
        // The formatted text is a temporary that lives until the end of this statement, so the
        // stages must be assembled within the call, not later.
        scene.use(
            {passing_vertices,
             fmt::format(".stage fragment; IPA R4, attr0.x; IPA R5, attr0.y; {}; EXIT", lookup)});
        // The cube has a depth of 1, yet it takes six slices as well, one for each face.
        scene.bind_texture(scene.texture_of(
            {.target = target, .format = rgba8, .width = side, .height = side, .depth = depth},
            slices_of(side, side, 6)));
        scene.draw(Scene::everywhere);
        scene.expect_picture([&](int x, int y) { return slice_texel(x, y, slice); });
    }
}

// Written texels land in a texture that the renderer decodes on the CPU too.
TEST_P(Scenes, CompressedTextures) {
    scene.use({passing_vertices, textured_fragments});
    for (const Format format : {bc1, bc3, bc7, astc_6x6}) {
        SCOPED_TRACE(format);
        // Bound as copies by name, because the alpha of the decoded texels is overwritten further
        // down.
        auto [blocks, decoded] = compressed_image(format, side);
        const int tolerance = tolerance_of(format, decoded, side);
        const gfx::TextureDescription description{.format = format, .width = side, .height = side};
        scene.bind_texture(scene.texture_of(description, blocks));
        scene.draw(Scene::everywhere);
        scene.expect_picture(painter_of(decoded, side), tolerance);
        // What this renderer really drew, rounding included. The second path is held against it
        // without any tolerance.
        Bytes uploaded = scene.read(scene.target(), whole, std::size_t{side} * side * 4);

        // The same blocks through a write, a copy and a view: the same texels as uploaded.
        const NvnObject written = scene->texture(description), copy = scene->texture(description);
        // The blocks reach the first texture by a direct write and the second by a copy on the
        // GPU, and the picture is then drawn from the copy.
        scene->call("nvnTextureWriteTexels", written, nullptr, &whole, blocks.data());
        scene->command("CopyTextureToTexture", written, nullptr, &whole, copy, nullptr, &whole, 0);
        // This swizzle keeps red, green and blue in their places and puts one into alpha, which
        // shows that the view is applied to a compressed texture.
        scene.bind_texture(copy, scene.object_with("TextureView", {{"Swizzle", {2, 3, 4, 1}}}));
        scene.draw(Scene::everywhere);
        // Alpha is the fourth byte of each texel. Both expectations get 255 there, as the view no
        // longer shows the alpha that the blocks hold.
        for (std::size_t alpha = 3; alpha < decoded.size(); alpha += sizeof(Pixel))
            decoded[alpha] = uploaded[alpha] = 255;
        scene.expect_picture(painter_of(decoded, side), tolerance);
        // Compared byte for byte: however the format is decoded, it must be decoded alike on both
        // paths.
        EXPECT_EQ(scene.read(scene.target(), whole, uploaded.size()), uploaded);
    }
}

// Samplers beyond the four border colours and plain filtering: a border of white with alpha 0,
// and the smallest and largest of the texels that linear filtering takes.
TEST_P(Scenes, TransparentWhiteBordersAndMinMaxReductions) {
    constexpr std::uint32_t nearest = 0, linear = 1, clamp_to_border = 5;
    constexpr std::uint32_t reduce_min = 1, reduce_max = 2;
    // A pool with room for three samplers, numbers 0 to 2. The test needs its own because the
    // scene's samplers are plain ones.
    const NvnObject pool =
        scene->initialized("SamplerPool", scene->memory_pool(scene->memory(1 << 16)), 0, 3);
    const NvnObject bordered = scene.object_with(
        "SamplerBuilder", {{"MinMagFilter", {nearest, nearest}},
                           {"WrapMode", {clamp_to_border, clamp_to_border, clamp_to_border}}});
    const std::array<float, 4> transparent_white = {1, 1, 1, 0};
    scene->call("nvnSamplerBuilderSetBorderColor", bordered, transparent_white.data());
    scene->call("nvnSamplerPoolRegisterSamplerBuilder", pool, 0, bordered);
    // The value of the reduction also serves as the sampler's number in the pool: 1 takes the
    // minimum, 2 the maximum, and 0 remains for the border.
    for (const std::uint32_t reduction : {reduce_min, reduce_max})
        scene->call("nvnSamplerPoolRegisterSamplerBuilder", pool, reduction,
                    scene.object_with("SamplerBuilder", {{"MinMagFilter", {linear, linear}},
                                                         {"ReductionFilter", {reduction}}}));
    // Sampler numbers in handles refer to the pool that is set when the draw runs, so this comes
    // before the draws below.
    scene->command("SetSamplerPool", pool);
    const Pixel colours[] = {red, green, blue, {64, 128, 192, 255}};
    const NvnObject texture = scene.painted(2, 2, [&](int x, int y) { return colours[y * 2 + x]; });
    const std::uint64_t handle = scene.handle_of(texture);
    // Merges another sampler into the texture's handle. An OR can only add bits, so this counts on
    // the handle from the scene having none set in the sampler's part.
    const auto with_sampler = [&](std::uint32_t sampler) {
        return handle |
               scene->call<std::uint64_t>("nvnDeviceGetSeparateSamplerHandle", nullptr, sampler);
    };
    scene.use({passing_vertices, textured_fragments});

    // The top half reaches from -0.5 to 1.5 across: a quarter on each side is border.
    std::vector<Vertex> vertices = Scene::corners({{0, 0, 32, 16}});
    // Maps 0 to -0.5 and 1 to 1.5. The texture itself then spans the middle 16 of the 32 pixels,
    // and 8 pixels on each side look beyond its edge.
    for (Vertex& vertex : vertices)
        vertex.value[0] = vertex.value[0] * 2 - 0.5f;
    scene->command("BindTexture", fragment, 0, with_sampler(0));
    // The vertices are copied into memory of their own for each draw. The vector can be refilled
    // below while the draws recorded earlier still wait to be submitted.
    scene.bind_vertices(scene.store(vertices), 4);
    scene->command("DrawArrays", triangle_strip, 0, 4);
    // The two quarters of the bottom half sample between all four texels.
    for (const std::uint32_t reduction : {reduce_min, reduce_max}) {
        // The minimum goes to the left quarter at x = 0, the maximum to the right one at x = 16.
        vertices = Scene::corners({{int(reduction - 1) * 16, 16, 16, 16}});
        // All corners get the same coordinates, so each pixel samples the middle of the 2 x 2
        // texture, where the linear filter touches all four texels.
        for (Vertex& vertex : vertices)
            vertex.value = {0.5, 0.5};
        scene->command("BindTexture", fragment, 0, with_sampler(reduction));
        scene.bind_vertices(scene.store(vertices), 4);
        scene->command("DrawArrays", triangle_strip, 0, 4);
    }
    // The reduction works on each channel by itself. Red, green and blue among the texels give
    // every colour channel both a 0 and a 255, so the minimum is black and the maximum white;
    // alpha is 255 in all four.
    scene.expect_picture([&](int x, int y) -> Pixel {
        if (y >= 16)
            return x < 16 ? Pixel{0, 0, 0, 255} : Pixel{255, 255, 255, 255};
        if (x < 8 || x >= 24)
            return {255, 255, 255, 0};
        // Each texel covers 8 x 8 pixels: the second row starts at y = 8, the second column at x =
        // 16. Pixel (20, 3) shows texel 1, green.
        return colours[(y >= 8 ? 2 : 0) + (x >= 16 ? 1 : 0)];
    });
}

// Levels smaller than a block hold a part of one.
TEST_P(Scenes, CompressedLevelsDownToOneTexel) {
    // Levels of 32, 16, 8, 4, 2 and 1 texels a side. The last two are smaller than a block of any
    // of these formats.
    constexpr int levels = 6;
    scene.use({passing_vertices, textured_fragments});
    for (const Format format : {bc1, bc7, astc_6x6}) {
        SCOPED_TRACE(format);
        Bytes blocks;
        std::vector<Bytes> decoded;
        for (int level = 0; level < levels; ++level) {
            // A seed for each level, so that a level sampled in place of another shows. The blocks
            // follow each other tightly, and the texels are kept by level.
            CompressedImage level_image = compressed_image(format, side >> level, level + 1);
            append(blocks, level_image.blocks);
            decoded.push_back(std::move(level_image.texels));
        }
        const NvnObject texture = scene.texture_of(
            {.format = format, .width = side, .height = side, .levels = levels}, blocks);
        // Unsigned because the level goes into a setter's argument list, where braces do not allow
        // a narrowing conversion.
        for (std::uint32_t level = 0; level < levels; ++level) {
            SCOPED_TRACE(level);
            // The view names a single level, so the size of the draw has no say in which one is
            // sampled, and even 1 x 1 is stretched over the target.
            scene.bind_texture(texture, scene.object_with("TextureView", {{"Levels", {level, 1}}}));
            scene.draw(Scene::everywhere);
            const int size = side >> level;
            scene.expect_picture(
                [&](int x, int y) {
                    // The nearest texel of the stretched level: with a size of 8, pixel 13 falls
                    // on texel 13 * 8 / 32 = 3. Multiplying before dividing keeps the fraction
                    // from being lost too early.
                    const int at = (y * size / side) * size + x * size / side;
                    return load<Pixel>(&decoded[level][at * sizeof(Pixel)]);
                },
                tolerance_of(format, decoded[level], size));
        }
    }
}

// As a game does that encodes blocks on the GPU: each texel of the one is a block of the other.
TEST_P(CopyScenes, CompressedBlocksAreCopiedAsTexels) {
    // The pairs match by bytes: a block of BC7 and a texel of RGBA32UI both take 16, a block of
    // BC1 and a texel of RG32UI both take 8.
    for (const auto& [blocks_format, words_format, size] :
         {std::tuple(bc7, rgba32ui, 16), std::tuple(bc1, rg32ui, 8)}) {
        SCOPED_TRACE(blocks_format);
        const NvnObject words = scene->texture({.format = words_format, .width = 2, .height = 2});
        const NvnObject blocks = scene->texture({.format = blocks_format, .width = 8, .height = 8});
        const NvnObject back = scene->texture({.format = words_format, .width = 2, .height = 2});
        const Bytes given = random_bytes(4 * size);
        // Each region counts in texels of its own texture. 8 x 8 texels are 2 x 2 blocks, so both
        // regions cover the same four elements.
        const CopyRegion small = {0, 0, 0, 2, 2, 1}, large = {0, 0, 0, 8, 8, 1};
        scene->call("nvnTextureWriteTexels", words, nullptr, &small, given.data());
        scene->command("CopyTextureToTexture", words, nullptr, &small, blocks, nullptr, &large, 0);
        // The way back runs from blocks to words, so both directions of the copy are covered. The
        // bytes are checked halfway too, else two errors that cancel out would pass.
        scene->command("CopyTextureToTexture", blocks, nullptr, &large, back, nullptr, &small, 0);
        EXPECT_EQ(scene.read(blocks, large, given.size()), given);
        EXPECT_EQ(scene.read(back, small, given.size()), given);
    }
}

// Two block-linear levels of every format, read back level by level as they were given.
TEST_P(CopyScenes, EveryFormatIsCreatedAndUploaded) {
    // Half is the extent of level 1. Its height of 6 is no whole number of blocks four texels
    // high, so for such formats the last row of blocks is only partly covered.
    constexpr CopyRegion region = {0, 0, 0, 24, 12, 1}, half = {0, 0, 0, 12, 6, 1};
    for (std::uint32_t number = 1; number <= texture::last_format; ++number) {
        const auto format = texture::nvn_format_info(number);
        // Not each number up to the last names a format.
        if (!format)
            continue;
        const texture::tex_format& info = *texture::tex_format_info(number);
        SCOPED_TRACE(info.name);
        // Positive, normal and finite in every type, so that no driver may change them.
        const std::size_t first = info.image_bytes(region.width, region.height);
        // Both levels in one buffer, level 1 starting at `first`. The format's number is the seed.
        Bytes texels = random_bytes(first + info.image_bytes(half.width, half.height), number);
        // Clears the top two bits, sets bits 5 and 2 and leaves the others random: 0x00 becomes
        // 0x24 and 0xFF becomes 0x3F. As the top byte of a float this gives a clear sign and an
        // exponent that is neither all zeros nor all ones.
        for (std::uint8_t& byte : texels)
            byte = (byte & 0x1B) | 0x24;
        const NvnObject texture = scene.texture_of(
            {.format = number, .width = region.width, .height = region.height, .levels = 2},
            texels);
        scene.bind_texture(texture);

        // These have bits that OpenGL does not keep, or do not come from memory as they are.
        constexpr std::uint32_t rgb5 = 58, rgb9_e5 = 64;
        if (info.kept_decoded || format->has_depth_or_stencil() || number == rgb5 ||
            number == rgb9_e5) {
            // The bytes are not compared, but the work is still submitted, so that the texture is
            // put to use in these formats too.
            scene->submit_and_finish();
            continue;
        }
        // Only the first `first` bytes belong to level 0. The rest is compared below, read through
        // a view that starts at level 1.
        EXPECT_TRUE(scene.read(texture, region, first) ==
                    Bytes(texels.begin(), texels.begin() + first));
        EXPECT_TRUE(scene.read(texture, half, texels.size() - first,
                               scene.object_with("TextureView", {{"Levels", {1, 1}}})) ==
                    Bytes(texels.begin() + first, texels.end()))
            << "level 1";
    }
}

// The formats whose bytes need not come back as they went in (depth and stencil, RGB5's alpha bit,
// RGB9E5): the Vulkan renderer reads back what the OpenGL renderer reads back.
TEST(FormatScene, VulkanReadsBackWhatOpenGlReadsBack) {
    constexpr CopyRegion region = {0, 0, 0, 8, 4, 1};
    constexpr std::uint32_t depth24 = 51;
    const std::uint32_t formats[] = {49, 50, depth24, 52, 53, 54, 58, 64};
    // Runs the same writes and reads on a scene of the given renderer, which is gone again when
    // the bytes are returned, so two renderers are never up at once here.
    const auto read_all = [&](const TestedRenderer& renderer) {
        Scene scene(renderer);
        std::vector<Bytes> read;
        for (const std::uint32_t number : formats) {
            const texture::tex_format& info = *texture::tex_format_info(number);
            Bytes texels = random_bytes(info.image_bytes(region.width, region.height), number);
            for (std::uint8_t& byte : texels)
                byte = (byte & 0x1B) | 0x24;
            // Written, as the game's memory does not describe what may be drawn into.
            const NvnObject texture =
                scene->texture({.format = number, .width = region.width, .height = region.height});
            scene->call("nvnTextureWriteTexels", texture, nullptr, &region, texels.data());
            read.push_back(scene.read(texture, region, texels.size()));
            // No byte that was written is zero, so a result of zeros alone means that the texels
            // got lost. Without this check two renderers that both lose them would agree.
            EXPECT_NE(read.back(), Bytes(texels.size())) << renderer.name << " " << number;
        }
        return read;
    };
    const std::vector<Bytes> wanted = read_all(opengl_renderer());
    for (const TestedRenderer& renderer : vulkan_renderers()) {
        const std::vector<Bytes> got = read_all(renderer);
        for (std::size_t i = 0; i < std::size(formats); ++i) {
            // Copies, as the bytes that do not count are blanked in both before the comparison.
            // For this format that is the first byte of each four, the lowest one in little-endian
            // order.
            Bytes vulkan = got[i], opengl = wanted[i];
            if (formats[i] == depth24) {
                // Below its 24 bits a 32-bit fraction of depth holds no more than rounding.
                for (std::size_t low = 0; low < vulkan.size(); low += 4)
                    vulkan[low] = opengl[low] = 0;
            }
            EXPECT_TRUE(vulkan == opengl) << renderer.name << " " << formats[i];
        }
    }
}

TEST_P(Scenes, ATextureThatTheGameRewrites) {
    // A row is 256 bytes but its 32 texels fill just 128, so half of the memory is padding that is
    // not drawn.
    constexpr std::size_t stride = 256;
    scene.use({passing_vertices, textured_fragments});
    // The same steps run twice: first with the memory under a write watch, then without one, where
    // a change has to be noticed in another way.
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "hashed");
        const std::span memory = scene->memory(stride * side);
        ASSERT_TRUE(!watched ||
                    platform::watch_writes(core::guest_address(memory.data()), memory.size()));
        scene.bind_texture(scene->texture({.flags = linear_layout,
                                           .format = rgba8,
                                           .width = side,
                                           .height = side,
                                           .pool = scene->memory_pool(memory),
                                           .stride = stride}));
        // Draws, checks the picture against the memory as it is at this moment, and compares the
        // upload counter with its value before the draw. The counter is read again only after
        // expect_picture, which submits the draw. A negative count checks the picture alone.
        const auto expect_uploads = [&](std::int64_t count) {
            const std::int64_t before = gfx::statistics().counts[gfx::Counter::uploads];
            scene.draw(Scene::everywhere);
            scene.expect_picture(
                painter_of({memory.begin(), memory.end()}, stride / sizeof(Pixel)));
            EXPECT_TRUE(count < 0 ||
                        gfx::statistics().counts[gfx::Counter::uploads] == before + count);
        };
        // The first use has to upload, but how many uploads that takes is left open.
        expect_uploads(-1);
        // Nothing was written in between, so a second draw must do without an upload.
        expect_uploads(0);
        // The last visible texel, at byte 31 * 256 + 31 * 4 = 8060 of 8192. A check that looks at
        // just the start of the memory would miss it.
        store(&memory[31 * stride + 31 * sizeof(Pixel)], red);
        expect_uploads(1);
        const Scratch folder;
        // This time the memory is filled by reading a file into it, not by a plain store. The
        // change must be noticed all the same and cost one upload.
        must(must(File::open(folder.write("texels", random_bytes(memory.size())))).read(memory));
        expect_uploads(1);
    }
}

// The same binding in two draws of one batch samples the texture as each draw finds it: after a
// copy rewrote its memory and a barrier invalidated textures. (The OpenGL renderer shows the copy
// in the first draw too.)
TEST_P(VulkanScenes, ATextureRewrittenByACopyInTheBatchIsSampledAsItIsThen) {
    // Rows without padding, so that one buffer copy of stride * side bytes replaces the whole
    // texture.
    constexpr std::size_t stride = side * sizeof(Pixel);
    const Pixel* greens = scene.store(std::vector<Pixel>(side * side, green));
    const std::span memory = scene->memory(stride * side);
    // The texture's memory starts out red. The green texels wait in another buffer until the copy
    // runs on the GPU.
    for (std::size_t i = 0; i < side * side; ++i)
        store(&memory[i * sizeof(Pixel)], red);
    const NvnObject texture = scene->texture({.flags = linear_layout,
                                              .format = rgba8,
                                              .width = side,
                                              .height = side,
                                              .pool = scene->memory_pool(memory),
                                              .stride = stride});
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(texture);
    scene.draw(top_left);
    // Recorded, not carried out yet: the first draw, this copy, the barrier and the second draw
    // are submitted together by expect_picture. Their order in the batch alone decides what each
    // draw sees.
    scene->command("CopyBufferToBuffer", greens, memory.data(), stride * side, 0);
    scene->command("Barrier", 0x10);
    scene.draw(bottom_right);
    scene.expect_picture(areas({{top_left, red}, {bottom_right, green}}));
}

// Likewise after a draw into the texture, and after a copy out of it, under the same handle.
TEST_P(Scenes, ATextureDrawnIntoInTheBatchIsSampledAsItIsThen) {
    const NvnObject texture = scene->texture({.format = rgba8, .width = side, .height = side});
    const NvnObject other = scene->texture({.format = rgba8, .width = side, .height = side});
    // Taken once and bound by value below. bind_texture would ask for a handle at each call, and
    // the point is that one handle shows new contents.
    const std::uint64_t handle = scene.handle_of(texture);
    const gfx::CopyRegion whole{0, 0, 0, side, side, 1};
    scene.render_to(texture);
    // Clears act on the bound target, so the texture has to be bound as one first. The scene's
    // target comes back before anything samples the texture, as it cannot be both here.
    scene->command("ClearColor", 0, as_floats(red).data(), all_channels);
    scene.render_to(scene.target());
    scene.use({passing_vertices, textured_fragments});
    scene->command("BindTexture", fragment, 0, handle);
    scene.draw(top_left);
    scene.render_to(texture);
    scene.use({passing_vertices, colored_fragments});
    // Replaces the red by drawing, after a draw has already sampled the texture in the same batch.
    scene.draw(Scene::everywhere, blue);
    scene.render_to(scene.target());
    scene.use({passing_vertices, textured_fragments});
    scene->command("BindTexture", fragment, 0, handle);
    scene.draw(top_right);
    // The copy leaves the texels alone but uses the texture as a source between two draws. The
    // next draw follows without a new bind and must still find blue.
    scene->command("CopyTextureToTexture", texture, nullptr, &whole, other, nullptr, &whole, 0);
    scene.draw(bottom_right);
    scene.expect_picture(areas({{top_left, red}, {top_right, blue}, {bottom_right, blue}}));
}

TEST_P(Scenes, RenderToALevelOfALayerAndSampleIt) {
    const NvnObject texture = scene->texture({.target = Target::array_2d,
                                              .format = srgba8,
                                              .width = 64,
                                              .height = 64,
                                              .depth = 3,
                                              .levels = 2});
    // Level 1 of a 64 x 64 texture is 32 x 32, the target's size. The view narrows the array to
    // its layer 2 and presents it as a plain 2D texture, which is what the shader's lookup
    // expects.
    const NvnObject view =
        scene.object_with("TextureView", {{"Levels", {1, 1}}, {"Layers", {2, 1}}, {"Target", {1}}});
    scene.render_to(
        texture, scene->texture({.format = depth24_stencil8, .width = side, .height = side}), view);
    scene.use({passing_vertices, colored_fragments});
    // The shader's values are linear and the texture stores sRGB: 55 / 255 is about 0.216, which
    // encodes to about 0.502, or 128. 0 and 255 stay as they are, and so does alpha.
    scene.draw(middle, Pixel{55, 0, 255, 255});
    EXPECT_THAT(scene.read(texture, {8, 8, 0, 1, 1, 1}, 4, view),
                testing::ElementsAre(128, 0, 255, 255));

    // From now on the game's memory does not count.
    std::ranges::fill(scene->storage_of(texture), 0xFF);
    scene.render_to(scene.target());
    scene.use({passing_vertices, textured_fragments});
    // Sampling decodes 128 back to 55, with a tolerance of 1 for the rounding on both ways. Had
    // the memory been taken up again, its bytes of 0xFF would show as white.
    scene.bind_texture(texture, view);
    scene.draw(Scene::everywhere);
    scene.expect_picture(areas({{middle, {55, 0, 255, 255}}}), 1);
}

TEST_P(CopyScenes, CopiesScaleMirrorAndResolve) {
    constexpr std::uint32_t mirror_x = 4, mirror_y = 8;
    const NvnObject samples =
        scene->texture({.format = rgba8, .width = side, .height = side, .samples = 4});
    scene.render_to(samples);
    scene->command("ClearColor", 0, as_floats(blue).data(), all_channels);
    // Set to one pixel on purpose: the resolve and the copies after it must not be cut by the
    // scissor, or the picture would keep little of them.
    scene->command("SetScissor", 0, 0, 1, 1);
    // Fills the whole target with blue. The three copies below cover all but the bottom right
    // quarter, where the blue stays to be checked.
    scene->command("Downsample", samples, scene.target());

    const NvnObject source = scene.painted(16, 16, gradient);
    const auto copy = [&](CopyRegion from, CopyRegion to, std::uint32_t flags) {
        scene->command("CopyTextureToTexture", source, nullptr, &from, scene.target(), nullptr, &to,
                       flags);
    };
    copy({0, 0, 0, 16, 16, 1}, {0, 0, 0, 16, 16, 1}, 0);
    // Column 16 shows source column 15, and column 31 shows column 0.
    copy({0, 0, 0, 16, 16, 1}, {16, 0, 0, 16, 16, 1}, mirror_x);
    // Eight texels stretched over sixteen pixels and turned upside down: row 16 shows source row 4
    // + 15 / 2 = 11, row 31 shows row 4.
    copy({4, 4, 0, 8, 8, 1}, {0, 16, 0, 16, 16, 1}, mirror_y);
    scene.expect_picture([](int x, int y) {
        if (y < 16)
            return gradient(x < 16 ? x : 31 - x, y);
        return x < 16 ? gradient(4 + x / 2, 4 + (31 - y) / 2) : blue;
    });
}

// Resolved into the level that the destination's view names, whole.
TEST_P(CopyScenes, DownsamplesOfViewsReachTheLevelOfTheView) {
    const NvnObject samples =
        scene->texture({.format = rgba8, .width = 16, .height = 16, .samples = 4});
    scene.render_to(samples);
    scene->command("ClearColor", 0, as_floats(green).data(), all_channels);
    const NvnObject mipped =
        scene->texture({.format = rgba8, .width = 32, .height = 32, .levels = 2});
    // Level 1 of the 32 x 32 texture is 16 x 16, as large as the multisampled source, so it can be
    // filled whole.
    const NvnObject level_one = scene.object_with("TextureView", {{"Levels", {1, 1}}});
    scene->command("DownsampleTextureView", samples, nullptr, mipped, level_one);
    // Two opposite corners show that the resolve covered the level from end to end.
    for (const auto [x, y] : {std::pair(0, 0), std::pair(15, 15)})
        EXPECT_THAT(scene.read(mipped, {x, y, 0, 1, 1, 1}, 4, level_one),
                    testing::ElementsAre(0, 255, 0, 255));
}

TEST_P(CopyScenes, CopiesAndClearsReachEverySlice) {
    for (const Target target : {Target::array_2d, Target::tex_3d}) {
        SCOPED_TRACE(int(target));
        const NvnObject source = scene.texture_of(
            {.target = Target::array_2d, .format = rgba8, .width = 8, .height = 8, .depth = 4},
            slices_of(8, 8, 4));
        const NvnObject destination = scene->texture(
            {.target = target, .format = rgba8, .width = 8, .height = 8, .depth = 4});
        // The source is read through a view that starts at layer 1, so its z of 1 is layer 2, and
        // the copy takes layers 2 and 3 to slices 2 and 3. The clear covers columns 2 to 4 of
        // slices 1 and 2, so one of its slices was copied into and the other was not.
        const CopyRegion from = {0, 0, 1, 8, 8, 2}, to = {0, 0, 2, 8, 8, 2},
                         cleared = {2, 0, 1, 3, 8, 2};
        scene->command("CopyTextureToTexture", source,
                       scene.object_with("TextureView", {{"Layers", {1, 3}}}), &from, destination,
                       nullptr, &to, 0);
        // The mask lets only red through. The other channels must keep what they had, although the
        // clear colour is white.
        scene->command("ClearTexture", destination, nullptr, &cleared, as_floats(white).data(),
                       0b0001);
        const Bytes wanted = texels_of(8, 32, [](int x, int y) {
            const int slice = y / 8;
            // Slices 0 and 1 receive no copy and stay clear. In the cleared columns slice 1 then
            // becomes red with alpha 0, and slice 2 keeps the green, blue and alpha of its texels.
            Pixel texel = slice >= 2 ? slice_texel(x, y % 8, slice) : clear;
            if (x >= 2 && x < 5 && (slice == 1 || slice == 2))
                texel[0] = 255;
            return texel;
        });
        EXPECT_EQ(scene.read(destination, {0, 0, 0, 8, 8, 4}, wanted.size()), wanted);
    }
}

// A region that reaches past the layers, or starts before them, clears the layers it covers.
TEST_P(CopyScenes, ClearsOfWholeLayersKeepToTheLayersThereAre) {
    const NvnObject layers = scene.texture_of(
        {.target = Target::array_2d, .format = rgba8, .width = 8, .height = 8, .depth = 4},
        slices_of(8, 8, 4));
    // Of the layers 0 to 3, the first region reaches 3 to 6 and covers layer 3, the second starts
    // at 6 and covers none, and the third spans -1 and 0 and covers layer 0.
    for (const CopyRegion region : {CopyRegion{0, 0, 3, 8, 8, 4}, CopyRegion{0, 0, 6, 8, 8, 1},
                                    CopyRegion{0, 0, -1, 8, 8, 2}})
        scene->command("ClearTexture", layers, nullptr, &region, as_floats(white).data(),
                       all_channels);
    const Bytes wanted = texels_of(8, 32, [](int x, int y) {
        const int slice = y / 8;
        return slice == 0 || slice == 3 ? white : slice_texel(x, y % 8, slice);
    });
    EXPECT_EQ(scene.read(layers, {0, 0, 0, 8, 8, 4}, wanted.size()), wanted);
}

// A clear of the whole level without a region covers the first layer of the view, and every slice
// of a 3D level.
TEST_P(CopyScenes, AClearOfTheWholeLevelCoversOneLayer) {
    for (const Target target : {Target::array_2d, Target::tex_3d}) {
        SCOPED_TRACE(int(target));
        const NvnObject layers = scene.texture_of(
            {.target = target, .format = rgba8, .width = 8, .height = 8, .depth = 4},
            slices_of(8, 8, 4));
        const bool volume = target == Target::tex_3d;
        // The view holds layers 1 and 2, so a clear of its first layer differs both from one of
        // layer 0 and from one of the whole view. The 3D texture goes without a view.
        const NvnObject second_on =
            volume ? 0 : scene.object_with("TextureView", {{"Layers", {1, 2}}});
        scene->command("ClearTexture", layers, second_on, nullptr, as_floats(white).data(),
                       all_channels);
        const Bytes wanted = texels_of(8, 32, [&](int x, int y) {
            const int slice = y / 8;
            // For the array just layer 1 turns white. Layer 2 is in the view as well and must keep
            // its texels.
            return volume || slice == 1 ? white : slice_texel(x, y % 8, slice);
        });
        EXPECT_EQ(scene.read(layers, {0, 0, 0, 8, 8, 4}, wanted.size()), wanted);
    }
}

// The pass index of a dumped frame (the first one drawn) lists each clear of a texture, and none
// of a texture finalized before its clear is replayed.
TEST(ClearTextureDumpScene, OnlyAClearOfALiveTextureGetsARowInThePassIndex) {
    const Scratch folder;
    // Set before the scene is made, so that its renderer finds them from the start, and taken back
    // when the test ends.
    const ScopedEnv dump("KS_VK_DUMPTEX", "1,8x8,0"), into("KS_VK_DUMPDIR", folder.path());
    const TestedRenderer vulkan = vulkan_renderers().front();
    Scene scene(vulkan);
    const NvnObject live = scene->texture({.format = rgba8, .width = 8, .height = 8});
    const NvnObject gone = scene->texture({.format = rgba8, .width = 4, .height = 4});
    // Finalized after the clear was recorded and before it is replayed.
    for (const NvnObject texture : {gone, live}) {
        // The clear of the texture that goes away is recorded first. Replaying must step over it
        // and still reach the clear of the other one.
        scene->command("ClearTexture", texture, nullptr, nullptr, as_floats(white).data(),
                       all_channels);
        if (texture == gone)
            scene->call("nvnTextureFinalize", gone);
    }
    // The read submits the recorded clears, so it has to come before the index is opened. It also
    // shows that the live texture was really cleared.
    EXPECT_EQ(scene.read(live, {0, 0, 0, 8, 8, 1}, 8 * 8 * 4), texels_of(8, 8, plain(white)));
    const std::string index = must(read_text(folder.path() / "index.tsv"));
    const std::size_t row = index.find("\tcleartex\t");
    ASSERT_NE(row, std::string::npos) << index;
    // The sizes tell the two textures apart: the row must name the 8 x 8 one, and the search after
    // it finds no second row.
    EXPECT_THAT(index.substr(row), testing::StartsWith("\tcleartex\t0\t0\t0\t0\tdst:8x8/"));
    EXPECT_EQ(index.find("\tcleartex\t", row + 1), std::string::npos) << index;
}

TEST_P(CopyScenes, WritesKeepTheRestAndReadsKeepTheirStrides) {
    const NvnObject texture = scene.painted(side, side, gradient);
    const CopyRegion corner = {0, 0, 0, 2, 2, 1}, inside = {4, 4, 0, 2, 2, 1};
    // Written before the copies below run, so the copy back into the buffer already sees the red
    // corner.
    scene->call("nvnTextureWriteTexels", texture, nullptr, &corner,
                texels_of(2, 2, plain(red)).data());
    // Two rows of three pixels. The copies are two pixels wide, so the black at the end of each
    // row is padding: it must neither reach the texture nor be overwritten.
    Pixel* buffer = scene.store<Pixel>({green, blue, black, white, red, black});
    scene->command("SetCopyRowStride", 3 * sizeof(Pixel));
    scene->command("CopyBufferToTexture", buffer, texture, nullptr, &inside, 0);
    // Starts at column 1, so each row takes one red texel of the corner and one untouched texel of
    // the gradient.
    const CopyRegion across = {1, 0, 0, 2, 2, 1};
    scene->command("CopyTextureToBuffer", texture, nullptr, &across, buffer, 0);
    scene->command("CopyTextureToTexture", texture, nullptr, &whole, scene.target(), nullptr,
                   &whole, 0);
    // Dividing by 2 picks out columns and rows 4 and 5, where the buffer's pixels were copied to.
    scene.expect_picture([](int x, int y) {
        constexpr Pixel copied[2][2] = {{green, blue}, {white, red}};
        return x < 2 && y < 2             ? red
               : x / 2 == 2 && y / 2 == 2 ? copied[y - 4][x - 4]
                                          : gradient(x, y);
    });
    // Checked after expect_picture, which submits the copies. Entries 2 and 5 are the padding and
    // still hold black.
    EXPECT_THAT(std::vector(buffer, buffer + 6),
                testing::ElementsAre(red, gradient(2, 0), black, red, gradient(2, 1), black));
}

// A draw may sample the target it draws into, where it reads texels it does not write: here the
// bottom right quarter, drawn before, is copied into the top left one.
TEST_P(Scenes, ADrawSamplesItsOwnColourTarget) {
    scene.render_to(scene.target());
    scene->command("ClearColor", 0, as_floats(red).data(), all_channels);
    scene.use({passing_vertices, colored_fragments});
    scene.draw(bottom_right, green);
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(scene.target());
    std::vector<Vertex> corners = Scene::corners(top_left);
    // Moves the coordinates from 0 to 1 into 0.5 to 1, the bottom right quarter of the target. 16
    // texels go onto 16 pixels, so none is read that this draw writes.
    for (Vertex& corner : corners)
        for (float& coordinate : std::span(corner.value).first(2))
            coordinate = 0.5f + coordinate / 2;
    scene.bind_vertices(scene.store(corners), corners.size());
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene.expect_picture(
        areas({{Scene::everywhere, red}, {bottom_right, green}, {top_left, green}}));
}

// A 2D sampler given a 3D texture samples the 2D placeholder, and says so.
TEST_P(VulkanScenes, AViewKindMismatchBindsAPlaceholder) {
    const NvnObject volume = scene->texture(
        {.target = Target::tex_3d, .format = rgba8, .width = 4, .height = 4, .depth = 2});
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(volume);
    scene.draw(top_left);
    // The placeholder reads as opaque black, which differs from the clear colour, so the draw did
    // take place.
    scene.expect_picture(areas({{top_left, black}}));
    // A regular expression, as the program's number may differ; the literal parentheses are
    // escaped for it. The format 0x25 is 37, rgba8.
    EXPECT_THAT(
        scene.output(),
        testing::ContainsRegex(
            "nvn_vk: \\(detail of the next line\\) frame 0, program #[0-9]+, texture "
            "format 0x25, 4 x 4 x 2, 1 levels, draws so far with a dummy for a view-kind "
            "mismatch: 1\n"
            "nvn_vk: texture unit 0 of the fragment stage: the shader declares view kind 1, "
            "the texture is kind 2 \\(target 2, 1 samples\\): a dummy is bound\n"));
}

// The game reads what was copied into a pitch-linear texture in its memory, for more textures than
// one frame slot reads back at once.
TEST_P(VulkanScenes, CopiesIntoPitchLinearTexturesReachTheGamesMemory) {
    constexpr int width = 5, height = 3;
    // A row of five texels takes 20 of its 64 bytes, so a copy that ignored the stride would put
    // the second row in the wrong place.
    constexpr std::size_t stride = 64;
    const NvnObject source = scene.painted(16, 16, gradient);
    std::vector<std::span<std::uint8_t>> memories;
    for (int i = 0; i < 17; ++i) {
        const std::span memory = scene->memory(stride * height);
        memories.push_back(memory);
        const NvnObject linear = scene->texture({.flags = linear_layout,
                                                 .format = rgba8,
                                                 .width = width,
                                                 .height = height,
                                                 .pool = scene->memory_pool(memory),
                                                 .stride = stride});
        // Each copy starts elsewhere in the source, at (1, 1) for i = 9 and (0, 2) for i = 16, so
        // that textures mixed up with each other are noticed.
        const CopyRegion from = {i % 8, i / 8, 0, width, height, 1},
                         to = {0, 0, 0, width, height, 1};
        scene->command("CopyTextureToTexture", source, nullptr, &from, linear, nullptr, &to, 0);
    }
    // The CPU reads the memory next, so the GPU must be done first. Nothing else in the test asks
    // for the copied texels.
    scene->submit_and_finish();
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(load<Pixel>(&memories[i][y * stride + x * sizeof(Pixel)]),
                          gradient(x + i % 8, y + i / 8));
    }
}

// Two rows of two blocks in each of two slices. The strides are larger than they need be, and those
// of slices are no whole number of rows, nor those of rows one of blocks.
TEST_P(CopyScenes, CopiesKeepTheirStrides) {
    struct Case {
        Format format;
        int block_side;
        // All in bytes: one block, the distance between rows of blocks, and the distance between
        // slices.
        std::size_t block, row, slice;
    };
    // BC1 needs 16 bytes for a row and gets 24, and 56 for a slice is two rows and 8 bytes more.
    // RGBA8 needs 8 and gets 10, two and a half texels, and its 27 for a slice is no multiple of
    // 10.
    for (const auto& [format, block_side, block, row, slice] :
         {Case{bc1, 4, 8, 24, 56}, Case{rgba8, 1, 4, 10, 27}}) {
        SCOPED_TRACE(format);
        const NvnObject texture = scene->texture({.target = Target::array_2d,
                                                  .format = format,
                                                  .width = 2 * block_side,
                                                  .height = 2 * block_side,
                                                  .depth = 3});
        // More than the two slices copied take up, so there are bytes behind them whose change
        // would be noticed too. The destination has the same size and starts as zeros.
        const Bytes given = random_bytes(3 * slice);
        std::uint8_t* copied = scene.store(Bytes(given.size()));
        // Starts at layer 1 of three, so the layer's offset in the texture and the slice's offset
        // in the buffer are not the same number.
        const CopyRegion region = {0, 0, 1, 2 * block_side, 2 * block_side, 2};
        // Both strides stay set for the two copies that follow, into the texture and out of it.
        scene->command("SetCopyRowStride", row);
        scene->command("SetCopyImageStride", slice);
        scene->command("CopyBufferToTexture", scene.store(given), texture, nullptr, &region, 0);
        scene->command("CopyTextureToBuffer", texture, nullptr, &region, copied, 0);

        Bytes tight, strided(given.size());
        // The starts of the four rows: 0, 24, 56 and 80 for BC1. Packed together they are what a
        // read of the texture returns; left in place, with zeros between them, they are what the
        // copy into the buffer must produce.
        for (const std::size_t at : {0uz, row, slice, slice + row}) {
            append(tight, ByteView(&given[at], 2 * block));
            std::copy_n(&given[at], 2 * block, &strided[at]);
        }
        EXPECT_EQ(scene.read(texture, region, tight.size()), tight);
        // The gaps count as well: a copy that wrote whole strides would put something other than
        // zeros there. The read before this line has submitted the copies.
        EXPECT_EQ(Bytes(copied, copied + given.size()), strided);
    }
}

TEST_P(Scenes, InvalidatingBringsWhatWasDrawnIntoThePool) {
    const NvnObject rows = scene->texture(
        {.flags = linear_layout, .format = rgba8, .width = side, .height = side, .stride = 256});
    scene.use({passing_vertices, colored_fragments});
    for (const NvnObject texture : {scene.target(), rows}) {
        scene.render_to(texture);
        scene.draw(middle, red);
        // The draw has to be finished before the invalidation, so that there is something to bring
        // back.
        scene->submit_and_finish();
        scene->call("nvnTextureInvalidateTexels", texture, nullptr, &whole);
    }
    const Painter painter = areas({{middle, red}});
    // The stride of 256 bytes is 64 texels, so the rows are compared at that width. The columns
    // from 32 on are padding and must still be zero.
    EXPECT_TRUE(std::ranges::equal(scene->storage_of(rows), texels_of(64, side, painter)));
    // The target is not stored row by row, so its bytes are held against those of a texture of the
    // same size painted with the same picture.
    EXPECT_TRUE(std::ranges::equal(scene->storage_of(scene.target()),
                                   scene->storage_of(scene.painted(side, side, painter))));
}

// The Vulkan renderer has no DrawTexture: it says so under the command's own name, leaves the
// command out and goes on with the next.
TEST_P(VulkanScenes, DrawTextureIsNamedAsNotImplemented) {
    const gfx::FloatRectangle to = {0, 16, 16, 0}, from = {2, 4, 10, 12};
    scene->command("DrawTexture", scene.handle_of(scene.painted(16, 16, gradient)), &to, &from);
    scene.use({passing_vertices, colored_fragments});
    // Recorded after the command that is left out, so the red area shows that the rest of the
    // batch was carried out.
    scene.draw(top_right, red);
    scene.expect_picture(areas({{top_right, red}}));
    EXPECT_THAT(scene.output(),
                testing::HasSubstr("NOT IMPLEMENTED (KS_VK_MISSING=warn: skipped, the picture is "
                                   "not the game's): nvnCommandBufferDrawTexture\n"));
}

// Multisampled texels go as they are between textures of one format; into another format they
// would have to be converted, which no copy of multisample images does.
TEST_P(VulkanScenes, AMultisampleCopyIntoAnotherFormatIsNamedAsNotImplemented) {
    const NvnObject from =
        scene->texture({.format = rgba8, .width = side, .height = side, .samples = 4});
    const NvnObject to =
        scene->texture({.format = srgba8, .width = side, .height = side, .samples = 4});
    // Both textures get contents first. The scene's target is bound again only after the copy, and
    // its green shows that the commands after the refused copy still run.
    for (const NvnObject target : {from, to}) {
        scene.render_to(target);
        scene->command("ClearColor", 0, as_floats(blue).data(), all_channels);
    }
    const CopyRegion whole{0, 0, 0, side, side, 1};
    scene->command("CopyTextureToTexture", from, nullptr, &whole, to, nullptr, &whole, 0);
    scene.render_to(scene.target());
    scene->command("ClearColor", 0, as_floats(green).data(), all_channels);
    scene.expect_picture(areas({{Scene::everywhere, green}}));
    EXPECT_THAT(scene.output(),
                testing::HasSubstr("NOT IMPLEMENTED (KS_VK_MISSING=warn: skipped, the picture is "
                                   "not the game's): a scaled or depth copy of a multisample "
                                   "texture\n"));
}

// A draw whose stage cannot be translated is refused by name, not left out quietly; the draws
// after it draw.
TEST_P(VulkanScenes, ADrawWhoseStageCannotBeMadeIsNamedAsNotImplemented) {
    // The vertex stage is an ordinary one. The raw word in the fragment stage stands for an
    // instruction that is not translated, which is enough to refuse the whole draw.
    scene.use({passing_vertices, ".stage fragment; .word 0xdf48008602471a0c; EXIT"});
    scene.draw(top_left, red);
    scene.use({passing_vertices, colored_fragments});
    // A draw with a program that can be made follows in the same batch and must show, while the
    // top left quarter stays without its red.
    scene.draw(top_right, green);
    scene.expect_picture(areas({{top_right, green}}));
    EXPECT_THAT(scene.output(),
                testing::HasSubstr("NOT IMPLEMENTED (KS_VK_MISSING=warn: skipped, the picture is "
                                   "not the game's): a draw whose vertex, fragment or "
                                   "tessellation stage could not be translated or compiled (the "
                                   "log names the stage)\n"));
}

TEST_P(CompleteScenes, DrawTextureLeavesTheGamesStateAlone) {
    scene.use({passing_vertices, colored_fragments});
    // Culling and the origin mode are set before DrawTexture, and the ordinary draw comes after
    // it. If DrawTexture left either of them changed, that draw would vanish or land elsewhere.
    scene.bind_state("Polygon", {{"CullFace", {2}}});
    scene->call("nvnDeviceSetWindowOriginMode", nullptr, 1);
    // Eight texels each way are stretched over sixteen pixels, and the destination runs from 16 to
    // 0, so the picture is turned over: row 0 shows source row 4 + 15 / 2 = 11, row 15 shows row
    // 4.
    const gfx::FloatRectangle to = {0, 16, 16, 0}, from = {2, 4, 10, 12};
    scene->command("DrawTexture", scene.handle_of(scene.painted(16, 16, gradient)), &to, &from);
    scene.draw(top_right, red);
    // With the origin mode set above, the draw into the top right area comes out at the bottom
    // right, which shows that the mode still holds after DrawTexture.
    scene.expect_picture([](int x, int y) {
        if (top_left.holds(x, y))
            return gradient(2 + x / 2, 4 + (15 - y) / 2);
        return bottom_right.holds(x, y) ? red : clear;
    });
}

}  // namespace
}  // namespace ks::test
