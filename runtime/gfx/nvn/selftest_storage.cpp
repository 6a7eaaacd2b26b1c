/*
 * Puts questions to the SDK's storage rules and checks the answers against known values and
 * against each other. Linear textures, buffers and the sparse layout have fixed expectations.
 * Tiled textures are swept over formats, shapes, flags and sample counts, where alignment and size
 * must be consistent and a texture must agree with the builder it is made from. The sweep also
 * gathers its answers as text, which can be written to a file once it is complete. The entry point
 * then runs the encoding tests and adds up the failures.
 */
#include "base/env.h"
#include "core/trace.h"
#include "gfx/nvn/selftest.h"
#include "gfx/texture/format.h"

namespace ks::nvn {
namespace {

using gfx::TextureDescription;
using texture::Target;
using enum StorageQuery;

constexpr std::uint64_t page_size = 0x10000;
constexpr std::uint64_t linear_class = 0x100;

// The printed total has always counted four cases beyond the checks made here, and logs of runs are
// compared by it.
constexpr int uncounted_cases = 4;

TextureDescription square(std::int32_t side, std::uint32_t flags) {
    return {
        .flags = flags, .format = texture::format_rgba8, .width = side, .height = side, .depth = 1};
}

// The width counts elements, so the expected size is 100 times the bytes of one element.
TextureDescription buffer_of(std::uint32_t format) {
    return {.target = Target::buffer, .format = format, .width = 100, .height = 1, .depth = 1};
}

// The last field decides which sample counts a shape is tried with: none for the plain shapes, 2
// and 4 for the multisampled ones.
constexpr struct {
    Target target;
    std::int32_t height, depth;
    bool multisampled;
} shapes[] = {
    {Target::tex_1d, 1, 1, false},
    {Target::tex_2d, 64, 1, false},
    {Target::tex_3d, 64, 4, false},
    {Target::array_1d, 1, 4, false},
    {Target::array_2d, 64, 4, false},
    {Target::multisample_2d, 64, 1, true},
    {Target::multisample_array_2d, 64, 4, true},
    {Target::rectangle, 64, 1, false},
    {Target::cube, 64, 1, false},
    {Target::cube_array, 64, 6, false},
};

// Counters and table build up over a single run, so a second run on the same object would add to
// the first one's figures. The context and the rules are held by reference and must outlive it.
class StorageTest {
public:
    StorageTest(Ctx& c, const StorageRules& rules) : c_(c), rules_(rules) {}

    int run() {
        check_linear_textures();
        // Format 0 is left out, and so is any number for which the rules give no format flag.
        for (std::uint32_t format = 1; format < rules_.format_count(); ++format) {
            if (rules_.nvn_sdk_format_flag(format))
                check_format(format);
        }
        check_special_textures();
        // The table is filled by check_tiled, so it can be written only after the loop over the
        // formats. Without the variable nothing is written; with it, the write counts as one more
        // case, and a failed write as a failure.
        if (const auto path = env::non_empty("KS_NVN_STORAGE_TABLE")) {
            const Result<> written = about(*path, write_text(*path, table_));
            // The arguments are evaluated even when the check passes, so the error may be read
            // only if there is one.
            check(written.has_value(), "  FAIL nvn storage table: %s\n",
                  written ? "" : written.error());
        }
        core::buffered_printf("  nvn_sdk: %d texture storage cases, %d failed\n",
                              cases_ + uncounted_cases, failures_);
        return failures_;
    }

private:
    std::uint64_t of_builder(StorageQuery query, const TextureDescription& description) {
        return rules_.nvn_sdk_call_builder(c_, query, description);
    }

    // A query the rules leave unanswered becomes 0. check_linear_textures relies on this to
    // recognize a texture that is not modelled.
    std::uint64_t of_texture(StorageQuery query, const TextureDescription& description) {
        return rules_.nvn_sdk_call_texture(c_, query, description).value_or(0);
    }

    // Each call counts as one case, passed or not, and a failure is printed without stopping the
    // run.
    template <class... Args>
    void check(bool passed, core::PrintfFormat<Args...> failure, const Args&... arguments) {
        ++cases_;
        failures_ += !passed;
        if (!passed)
            core::buffered_printf<Args...>(failure, arguments...);
    }

    void expect(const char* subject, std::uint64_t answer, std::uint64_t expected) {
        check(answer == expected, "  FAIL nvn storage %s: 0x%llx, expected 0x%llx\n", subject,
              answer, expected);
    }

    void check_linear_textures() {
        expect("alignment, flag bit 6",
               of_builder(alignment, square(64, gfx::texture_flag_linear_render_target)), 0x80);
        TextureDescription linear = square(64, gfx::texture_flag_linear);
        expect("alignment, flag bit 4", of_builder(alignment, linear), 0x20);
        // With a stride of 256 bytes and a height of 64 the size must be 256 x 64 = 0x4000.
        linear.stride = 256;
        expect("size, flag bit 4 = stride x height", of_builder(size, linear), 0x4000);
        expect("texture class, flag bit 4: 0x100 | linear kind 0",
               of_texture(storage_class, linear), linear_class);
        expect("builder class, flag bits 4/6: 0x100 | linear kind 0",
               of_builder(storage_class, linear), linear_class);
        if (rules_.is_newer_sdk())
            expect("builder raw class, flag bits 4/6: 1", of_builder(raw_storage_class, linear), 1);
        // This is set last because the description is shared by the checks above, which need an
        // answer from the rules.
        linear.gl_name = 7;
        expect("texture made from an OpenGL name is not modelled",
               of_texture(storage_class, linear), 0);
    }

    void check_special_textures() {
        expect("builder class, buffer target: 0x100 | linear kind 0",
               of_builder(storage_class, buffer_of(texture::format_rgba8)), linear_class);
        // The words start as all ones, so zeros found afterwards must have been written by the
        // call. They are compared in pairs, as two 64-bit values.
        SparseTileLayout layout = {~0u, ~0u, ~0u, ~0u};
        rules_.nvn_sdk_call_builder(c_, sparse_tile_layout, square(256, 0), &layout);
        expect("sparse layout without the sparse flag: zero words 0,1",
               load<std::uint64_t>(&layout[0]), 0);
        expect("sparse layout without the sparse flag: zero words 2,3",
               load<std::uint64_t>(&layout[2]), 0);
    }

    // A 16-byte element must give an alignment of 16 and a size of 1600. A 12-byte element gives 4
    // and 1200, as 12 is not a power of two.
    void check_format(std::uint32_t format) {
        const std::uint32_t element = rules_.element_size(format);
        const TextureDescription buffer = buffer_of(format);
        expect("alignment, buffer target = bytes per element, 12 counts as 4",
               of_builder(alignment, buffer), element == 12 ? 4 : element);
        expect("size, buffer target = width x bytes per element", of_builder(size, buffer),
               element * buffer.width);

        // Each format is tried in 60 ways: eight plain shapes with five flag sets, and two
        // multisampled shapes with five flag sets and two sample counts. At four checks each, plus
        // the two for buffers, that makes 242 cases per format.
        for (const auto& [target, height, depth, multisampled] : shapes) {
            for (const std::uint32_t flags : {0x0, 0x8, 0x100, 0x108, 0x1008}) {
                for (const std::int32_t samples : {0, 2, 4}) {
                    // Keeps only fitting pairs: zero samples for a plain shape, a nonzero count
                    // for a multisampled one.
                    if (multisampled == (samples != 0))
                        check_tiled({.flags = flags,
                                     .target = target,
                                     .format = format,
                                     .width = 128,
                                     .height = height,
                                     .depth = depth,
                                     .samples = samples});
                }
            }
        }
    }

    void check_tiled(const TextureDescription& d) {
        const std::uint64_t aligned_to = of_builder(alignment, d);
        const std::uint64_t bytes = of_builder(size, d);
        const std::uint32_t kind = of_builder(storage_class, d);
        check(aligned_to == texture::gob_bytes || aligned_to == page_size,
              "  FAIL nvn storage alignment 0x%llx for format 0x%x target %d flags 0x%x: neither "
              "0x200 nor the page size\n",
              aligned_to, d.format, d.target, d.flags);
        // The size has to be whole pages only if the alignment is a page: at that alignment
        // 0x20000 passes and 0x18000 fails, while the smaller alignment puts no condition on it.
        check(aligned_to != page_size || bytes % page_size == 0,
              "  FAIL nvn storage size 0x%llx not a multiple of the page size for format 0x%x "
              "target %d\n",
              bytes, d.format, d.target);
        // A line is added whether or not the checks passed, so the table shows the answers as
        // given. Target and sample count are decimal, the other columns hexadecimal.
        table_ += core::string_printf("%x\t%d\t%x\t%u\t%llx\t%llx\t%x\n", d.format, d.target,
                                      d.flags, d.samples, aligned_to, bytes, kind);

        const std::uint32_t texture_bytes = of_texture(size, d);
        // A builder size of 0 leaves nothing to compare with, so the texture's size is then not
        // tested. The storage class below is compared in any case.
        check(bytes == 0 || texture_bytes == bytes,
              "  FAIL nvn texture storage size: format 0x%x target %d flags 0x%x: texture 0x%x, "
              "builder 0x%llx\n",
              d.format, d.target, d.flags, texture_bytes, bytes);
        const std::uint32_t texture_kind = of_texture(storage_class, d);
        check(texture_kind == kind,
              "  FAIL nvn texture storage class: format 0x%x target %d flags 0x%x: texture 0x%x, "
              "builder 0x%x\n",
              d.format, d.target, d.flags, texture_kind, kind);
    }

    Ctx& c_;
    const StorageRules& rules_;
    int cases_ = 0;
    int failures_ = 0;
    std::string table_;
};

}  // namespace

// The three groups run one after another whatever the earlier ones found, and the result is the
// sum of their failures, so zero means that all of them passed.
int nvn_sdk(Ctx& c, const StorageRules& rules) {
    int failures = StorageTest(c, rules).run();
    failures += nvn_c4();
    return failures + nvn_c5();
}

}  // namespace ks::nvn
