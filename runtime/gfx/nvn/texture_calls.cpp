// Textures and their builders.
#include "core/exit.h"
#include "core/registry.h"
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"
#include "gfx/texture/format_desc.h"

namespace ks::nvn {
namespace {

using gfx::CopyRegion;
using gfx::nvn_texture;
using gfx::nvn_texture_view;
using std::int32_t;
using std::uint64_t;
using Builder = gfx::TextureDescription;
using PackagedLayout = decltype(Builder::packaged_layout);

// Stores what the game puts in a texture builder, makes texture records from builders, and answers
// questions about both. Plain getters and setters work on description fields, while storage
// questions go to the SDK's code through the storage rules. A texture's getters read the
// description held by its record, so most of them share code with the builder's. Texel reads,
// writes and invalidations become render thread jobs that the caller waits for, whereas a flush
// only marks the record.
constexpr auto set_size_3d = fields::set<&Builder::width, &Builder::height, &Builder::depth>;

void set_size_2d(Builder& builder, int32_t width, int32_t height) {
    // Depth goes back to 1, so a depth from an earlier 3D size does not linger in a reused
    // builder.
    set_size_3d(builder, width, height, 1);
}
void set_size_1d(Builder& builder, int32_t width) { set_size_3d(builder, width, 1, 1); }

void set_swizzle(Builder& builder, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                 std::uint8_t alpha) {
    builder.swizzle = {red, green, blue, alpha};
}

void get_builder_swizzle(const Builder& builder, int32_t* red, int32_t* green, int32_t* blue,
                         int32_t* alpha) {
    write_swizzle(builder.swizzle, red, green, blue, alpha);
}

void set_packaged_layout(Builder& builder, const PackagedLayout* layout) {
    static gfx::LimitedLog log(40);
    if (!layout)
        return;
    builder.packaged_layout = *layout;
    // Kept apart from the bytes, because a layout of all zeros could not otherwise be told from
    // one that was never set.
    builder.has_packaged_layout = true;

    const auto format =
        texture::nvn_format_info(builder.format).value_or(texture::nvn_format_desc{});
    // The height in blocks, rounded up: 130 texel rows in blocks of 4 make 33. Only the log line
    // uses it; the stored layout is not altered by the rule.
    const int32_t rows = divide_up<std::uint32_t>(builder.height, format.block_height);
    // The rule gives an exponent, so a result of 4 is printed as a block height of 1 << 4 = 16.
    log.print(
        "nvn_gl: packaged texture layout %s for %dx%dx%d format 0x%x target %d levels %d "
        "(block height by rule: %d)\n",
        fmt::format("{:02x}", fmt::join(*layout, " ")), builder.width, builder.height,
        builder.depth, builder.format, builder.target, builder.levels,
        1 << texture::tex_block_height(rows));
}

uint64_t get_builder_view_offset(const Builder& builder, const nvn_texture_view* view) {
    return gfx::nvn_texture_view_address(builder, copy_of(view));
}

// The query is a template argument, so that each instance is a plain function with the game's own
// parameters and can stand in the handler table.
template <StorageQuery query>
uint64_t query_builder(Ctx& c, const Builder& builder) {
    return front_end().storage_rules.nvn_sdk_call_builder(c, query, builder);
}

// The game lays out its pools by the SDK's answer, so the host can only warn if it needs more.
uint64_t get_builder_storage_size(Ctx& c, const Builder& builder) {
    static gfx::LimitedLog log(40);
    const uint64_t size = query_builder<StorageQuery::size>(c, builder);
    // For a texture with an OpenGL name, or a format the SDK does not support, the SDK's size goes
    // back without being compared to the host's layout.
    if (builder.gl_name != 0 || !front_end().storage_rules.nvn_sdk_format_flag(builder.format))
        return size;
    // If the SDK says 0x10000 and the host's layout takes 0x12000, this logs a warning and the
    // game still receives 0x10000.
    if (const uint64_t needed = gfx::nvn_texture_storage_size(builder).layout_size; size < needed) {
        log.print(
            "nvn_gl: texture layout of this file needs 0x%llx bytes, the SDK's storage size is "
            "0x%llx (%dx%dx%d format 0x%x target %d levels %d samples %d flags 0x%x)\n",
            needed, size, builder.width, builder.height, builder.depth, builder.format,
            builder.target, builder.levels, builder.samples, builder.flags);
    }
    return size;
}

void get_builder_sparse_tile_layout(Ctx& c, const Builder& builder, SparseTileLayout* place) {
    // The answer is collected in a zeroed local, and the game's own pointer is touched only by
    // write_out.
    SparseTileLayout layout{};
    front_end().storage_rules.nvn_sdk_call_builder(c, StorageQuery::sparse_tile_layout, builder,
                                                   &layout);
    write_out(place, layout);
}

bool initialize(TextureObject& object, const Builder& builder) {
    // The pool is looked up here, once, and its range handed to the new record. The pool getter
    // does not use that range; it returns the handle from the description.
    const gfx::BufferRange pool = device().memory.nvn_pool_get(builder.pool);
    object.attach(device().records.new_texture(builder, pool, object.address()));
    return true;
}

void finalize(TextureObject& object) {
    if (nvn_texture* texture = retire(object))
        device().records.finalize(*texture);
}

// Serves the plain fields of a description. A texture without a record gives the zero value of the
// field's type, such as a width of 0, while the storage queries below end the host in that case.
template <auto field>
fields::ValueOf<field> get(const TextureObject* object) {
    const nvn_texture* texture = record_of(object);
    return texture ? texture->description.*field : fields::ValueOf<field>{};
}

void get_swizzle(const TextureObject* object, int32_t* red, int32_t* green, int32_t* blue,
                 int32_t* alpha) {
    // Without a record the four places keep whatever the game had in them.
    if (const nvn_texture* texture = record_of(object))
        get_builder_swizzle(texture->description, red, green, blue, alpha);
}

uint64_t get_view_offset(const TextureObject* object, const nvn_texture_view* view) {
    const nvn_texture* texture = record_of(object);
    return texture ? get_builder_view_offset(texture->description, view) : 0;
}

bool compare(const TextureObject* first, const TextureObject* second) {
    const nvn_texture* one = record_of(first);
    const nvn_texture* other = record_of(second);
    // Descriptions are compared, not identities, so two separate textures with equal descriptions
    // are equal. A missing record gives false, even when both arguments are the same uninitialized
    // texture.
    return one && other && one->description == other->description;
}

// Returns only for an initialized texture without an OpenGL name; otherwise the host ends here. No
// return follows the exit call, so that call must not come back.
const Builder& nvn_texture_query_record(const TextureObject* object) {
    const nvn_texture* texture = record_of(object);
    if (texture && texture->description.gl_name == 0)
        return texture->description;
    core::exit_printf(core::exit_renderer_failed,
                      "nvn: stopping: %s on %s: the SDK object cannot be modelled\n",
                      core::hostfn_current_name(),
                      texture ? "a texture made from an OpenGL texture name"
                              : "a texture that was never initialized");
}

template <StorageQuery query>
uint64_t query_texture(Ctx& c, const TextureObject* object) {
    // The optional is dereferenced without a test because nvn_texture_query_record has already
    // stopped on textures with an OpenGL name, the case in which the storage rules return nothing.
    return *front_end().storage_rules.nvn_sdk_call_texture(c, query,
                                                           nvn_texture_query_record(object));
}

void get_sparse_tile_layout(Ctx& c, const TextureObject* object, SparseTileLayout* place) {
    SparseTileLayout layout{};
    // The returned optional is ignored, as the answer of this query arrives through the layout
    // argument.
    front_end().storage_rules.nvn_sdk_call_texture(c, StorageQuery::sparse_tile_layout,
                                                   nvn_texture_query_record(object), &layout);
    write_out(place, layout);
}

// Carries out both directions of a texel copy. The job kind and the renderer's method are template
// arguments, so the two must be paired correctly where Write and Read are defined. The static
// functions differ only in which strides the game supplies, and they all end in run.
template <gfx::JobKind kind, auto operation>
struct Transfer {
    static void run(const gfx::TexelTransfer& transfer) {
        // A transfer without a target texture is dropped and no job is queued. Waiting for the job
        // keeps the transfer, captured by reference, alive while the renderer uses it.
        if (transfer.target.texture)
            device().render_thread.nvn_job_run_and_wait(
                kind, [&] { (device().renderer().*operation)(transfer); });
    }

    static void strided(const TextureObject* object, const nvn_texture_view* view,
                        const CopyRegion* region, GuestAddress memory, uint64_t row_stride,
                        uint64_t image_stride) {
        // A null region or a memory address of 0 makes the call do nothing. The region must be
        // tested here, since it is dereferenced to build the transfer.
        if (region && memory != 0)
            run({viewed(object, view), *region, {memory, row_stride, image_stride}});
    }

    static void tight(const TextureObject* object, const nvn_texture_view* view,
                      const CopyRegion* region, GuestAddress memory) {
        // A stride of 0 means tightly packed, for rows as well as for images.
        strided(object, view, region, memory, 0, 0);
    }

    // A write goes by rows, the layers of its region lying tightly one after another.
    static void rows_strided(const TextureObject* object, const nvn_texture_view* view,
                             const CopyRegion* region, GuestAddress memory, uint64_t row_stride) {
        // Reads with strides do not come this way: their table entry is strided itself, which
        // takes the image stride from the game too.
        strided(object, view, region, memory, row_stride, 0);
    }
};

using Write = Transfer<gfx::JobKind::write_texels, &gfx::Renderer::write_texels>;
using Read = Transfer<gfx::JobKind::read_texels, &gfx::Renderer::read_texels>;

void invalidate_texels(const TextureObject* object, const nvn_texture_view* view) {
    // This travels as a read job without region or memory, so the invalidate flag is all that sets
    // it apart from a real read. It calls run directly because strided would drop it for the
    // missing region.
    Read::run({.target = viewed(object, view), .invalidate = true});
}

void flush_texels(const TextureObject* object) {
    // No job is queued, and the mark covers the whole texture, not a view or region of it.
    if (nvn_texture* texture = record_of(object))
        texture->cpu_written = true;
}

// The texture getters name fields of Builder because a record keeps a description of that same
// type. Alignment can be asked of a builder only.
constexpr host_handler_entry rows[] = {
    {"nvnTextureBuilderSetDefaults", sets_defaults<Builder>},
    {"nvnTextureBuilderSetFlags", sets<&Builder::flags>},
    {"nvnTextureBuilderGetFlags", gets<&Builder::flags>},
    {"nvnTextureBuilderSetTarget", sets<&Builder::target>},
    {"nvnTextureBuilderGetTarget", gets<&Builder::target>},
    {"nvnTextureBuilderSetFormat", sets<&Builder::format>},
    {"nvnTextureBuilderGetFormat", gets<&Builder::format>},
    {"nvnTextureBuilderSetWidth", sets<&Builder::width>},
    {"nvnTextureBuilderGetWidth", gets<&Builder::width>},
    {"nvnTextureBuilderSetHeight", sets<&Builder::height>},
    {"nvnTextureBuilderGetHeight", gets<&Builder::height>},
    {"nvnTextureBuilderSetDepth", sets<&Builder::depth>},
    {"nvnTextureBuilderGetDepth", gets<&Builder::depth>},
    {"nvnTextureBuilderSetLevels", sets<&Builder::levels>},
    {"nvnTextureBuilderGetLevels", gets<&Builder::levels>},
    {"nvnTextureBuilderSetSamples", sets<&Builder::samples>},
    {"nvnTextureBuilderGetSamples", gets<&Builder::samples>},
    {"nvnTextureBuilderSetDepthStencilMode", sets<&Builder::depth_stencil_mode>},
    {"nvnTextureBuilderGetDepthStencilMode", gets<&Builder::depth_stencil_mode>},
    {"nvnTextureBuilderSetStride", sets<&Builder::stride>},
    {"nvnTextureBuilderGetStride", gets<&Builder::stride>},
    {"nvnTextureBuilderSetPackagedTextureData", sets<&Builder::packaged_data>},
    {"nvnTextureBuilderGetPackagedTextureData", gets<&Builder::packaged_data>},
    {"nvnTextureBuilderSetGLTextureName", sets<&Builder::gl_name>},
    {"nvnTextureBuilderGetGLTextureName", gets<&Builder::gl_name>},
    {"nvnTextureBuilderSetSize1D", handler<set_size_1d>},
    {"nvnTextureBuilderSetSize2D", handler<set_size_2d>},
    {"nvnTextureBuilderSetSize3D", handler<set_size_3d>},
    {"nvnTextureBuilderSetSwizzle", handler<set_swizzle>},
    {"nvnTextureBuilderGetSwizzle", handler<get_builder_swizzle>},
    {"nvnTextureBuilderSetStorage", sets<&Builder::pool, &Builder::offset>},
    {"nvnTextureBuilderGetMemoryPool", gets<&Builder::pool>},
    {"nvnTextureBuilderGetMemoryOffset", gets<&Builder::offset>},
    {"nvnTextureBuilderSetPackagedTextureLayout", handler<set_packaged_layout>},
    {"nvnTextureBuilderGetPackagedTextureLayout", writes<&Builder::packaged_layout>},
    {"nvnTextureBuilderGetViewOffset", handler<get_builder_view_offset>},
    {"nvnTextureBuilderGetStorageSize", handler<get_builder_storage_size>},
    {"nvnTextureBuilderGetStorageAlignment", handler<query_builder<StorageQuery::alignment>>},
    {"nvnTextureBuilderGetStorageClass", handler<query_builder<StorageQuery::storage_class>>},
    {"nvnTextureBuilderGetRawStorageClass",
     handler<query_builder<StorageQuery::raw_storage_class>>},
    {"nvnTextureBuilderGetSparseTileLayout", handler<get_builder_sparse_tile_layout>},

    {"nvnTextureInitialize", handler<initialize>},
    {"nvnTextureFinalize", handler<finalize>},
    {"nvnTextureCompare", handler<compare>},
    {"nvnTextureGetFlags", handler<get<&Builder::flags>>},
    {"nvnTextureGetTarget", handler<get<&Builder::target>>},
    {"nvnTextureGetFormat", handler<get<&Builder::format>>},
    {"nvnTextureGetWidth", handler<get<&Builder::width>>},
    {"nvnTextureGetHeight", handler<get<&Builder::height>>},
    {"nvnTextureGetDepth", handler<get<&Builder::depth>>},
    {"nvnTextureGetLevels", handler<get<&Builder::levels>>},
    {"nvnTextureGetSamples", handler<get<&Builder::samples>>},
    {"nvnTextureGetDepthStencilMode", handler<get<&Builder::depth_stencil_mode>>},
    {"nvnTextureGetStride", handler<get<&Builder::stride>>},
    {"nvnTextureGetMemoryPool", handler<get<&Builder::pool>>},
    {"nvnTextureGetMemoryOffset", handler<get<&Builder::offset>>},
    {"nvnTextureGetTextureAddress", gets_of_record<TextureObject, &nvn_texture::address>},
    {"nvnTextureGetSwizzle", handler<get_swizzle>},
    {"nvnTextureGetViewOffset", handler<get_view_offset>},
    {"nvnTextureGetStorageSize", handler<query_texture<StorageQuery::size>>},
    {"nvnTextureGetStorageClass", handler<query_texture<StorageQuery::storage_class>>},
    {"nvnTextureGetRawStorageClass", handler<query_texture<StorageQuery::raw_storage_class>>},
    {"nvnTextureGetSparseTileLayout", handler<get_sparse_tile_layout>},
    {"nvnTextureWriteTexels", handler<Write::tight>},
    {"nvnTextureWriteTexelsStrided", handler<Write::rows_strided>},
    {"nvnTextureReadTexels", handler<Read::tight>},
    {"nvnTextureReadTexelsStrided", handler<Read::strided>},
    {"nvnTextureInvalidateTexels", handler<invalidate_texels>},
    {"nvnTextureFlushTexels", handler<flush_texels>},
};

}  // namespace

const core::HandlerTable texture_calls = rows;

}  // namespace ks::nvn
