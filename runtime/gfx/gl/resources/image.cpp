/*
 * Creates the OpenGL texture for one of the game's textures, makes views of it on demand, and
 * moves texels in and out. The constructor allocates storage and puts the texture itself at the
 * front of the list of views, where the other methods look up its name, shape and format. A
 * requested view is first reduced to a shape the texture can supply, then looked up by that shape,
 * and created only if it is new. For transfers, a region is first placed in the texture's own
 * coordinates, and the pixel store is set for the layout in memory.
 */
#include "gfx/gl/resources/image.h"

#include "gfx/common/limited_log.h"
#include "gfx/gl/counts.h"
#include "gfx/gl/driver/enums.h"
#include "gfx/texture/format.h"

namespace ks::gfx::gl {
namespace {

using texture::FormatKind;
using texture::nvn_format_desc;

constexpr int cube_faces = 6;
constexpr std::uint32_t mode_stencil = 1;

bool is_multisample(GLenum target) {
    return target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
}

// Tells whether layers or slices are addressed by z. Cube maps count, with the face as z; a 1D
// array does not, because OpenGL addresses its layers by y.
bool has_z(GLenum target) {
    return target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY ||
           target == GL_TEXTURE_CUBE_MAP || target == GL_TEXTURE_CUBE_MAP_ARRAY ||
           target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
}

ViewShape whole_shape(const TextureDescription& description) {
    const GLenum target = texture_target(description.target, description.samples);
    // OpenGL allows no mipmaps for these targets, so the level count in the description is passed
    // over.
    const bool one_level = is_multisample(target) || target == GL_TEXTURE_RECTANGLE;
    return {.target = target,
            .format = description.format,
            .base_level = 0,
            .levels = one_level ? 1 : int(texture::nvn_texture_level_count(description.shape())),
            .base_layer = 0,
            .layers = int(texture::nvn_texture_layer_count(description.shape())),
            .reads_stencil = description.depth_stencil_mode == mode_stencil,
            .swizzle = description.swizzle};
}

// A buffer texture gets no storage.
void allocate(GLuint name, const TextureDescription& description, const ViewShape& shape) {
    // Storage is immutable, which glTextureView requires of the texture it looks into. Sizes of 0
    // or less become 1, as OpenGL refuses empty storage.
    const GLenum format = stored_format(shape.format).internal_format;
    const int width = std::max(description.width, 1), height = std::max(description.height, 1);
    const int samples = std::max(description.samples, 1);
    switch (shape.target) {
    case GL_TEXTURE_BUFFER: return;
    case GL_TEXTURE_1D: return glTextureStorage1D(name, shape.levels, format, width);
    // The layers of a 1D array take the place of the height.
    case GL_TEXTURE_1D_ARRAY:
        return glTextureStorage2D(name, shape.levels, format, width, shape.layers);
    case GL_TEXTURE_3D:
        return glTextureStorage3D(name, shape.levels, format, width, height,
                                  std::max(description.depth, 1));
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_CUBE_MAP_ARRAY:
        return glTextureStorage3D(name, shape.levels, format, width, height, shape.layers);
    case GL_TEXTURE_2D_MULTISAMPLE:
        return glTextureStorage2DMultisample(name, samples, format, width, height, GL_TRUE);
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        return glTextureStorage3DMultisample(name, samples, format, width, height, shape.layers,
                                             GL_TRUE);
    // This covers 2D, rectangle and cube textures; for a cube the one call allocates all six
    // faces.
    default: return glTextureStorage2D(name, shape.levels, format, width, height);
    }
}

// A view starts out with its texture's parameters, so all are set.
void set_parameters(GLuint name, const ViewShape& shape) {
    // Neither kind has sampler parameters, and setting a filter on a multisample texture is an
    // OpenGL error.
    if (is_multisample(shape.target) || shape.target == GL_TEXTURE_BUFFER)
        return;
    // A mipmap filter on a single level would gain nothing, and rectangle textures do not accept
    // one.
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER,
                        shape.levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTextureParameteri(name, GL_DEPTH_STENCIL_TEXTURE_MODE,
                        shape.reads_stencil ? GL_STENCIL_INDEX : GL_DEPTH_COMPONENT);
    std::array<GLint, 4> sources;
    std::ranges::transform(shape.swizzle, sources.begin(), swizzle_source);
    glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, sources.data());
}

void log_creation(const TextureDescription& d, GLuint name, bool log_all) {
    static LimitedLog unmapped(20), single_channel(12), created(80);
    if (!texture::nvn_format_info(d.format)) {
        counts.add(Count::unmapped_formats);
        unmapped.print("nvn_gl: texture format 0x%x is not mapped; using RGBA8\n", d.format);
    } else if (d.format <= texture::component_type_count && !d.linear()) {
        single_channel.print(
            "nvn_gl: single-channel texture %dx%dx%d format 0x%x levels %d flags 0x%x swizzle "
            "%d%d%d%d -> gl %u\n",
            d.width, d.height, d.depth, d.format, d.levels, d.flags, d.swizzle[0], d.swizzle[1],
            d.swizzle[2], d.swizzle[3], name);
    }
    // The error is taken whether or not a line is printed. Left pending, it would be blamed on the
    // next call that checks, such as the creation of a view.
    if (const GLenum error = take_error(); error || log_all) {
        created.print(
            "nvn_gl: texture target %d format 0x%x %dx%dx%d levels %d samples %d flags 0x%x -> gl "
            "%u%s (error 0x%x)\n",
            d.target, d.format, d.width, d.height, d.depth, d.levels, d.samples, d.flags, name,
            error ? " FAILED" : "", error);
    }
}

// Forces a range into 0 to available, which must be at least 1. With 4 available, base 2 and count
// 5 become 2 and 2, base 7 starts again at 0, and a count of 0 means all that remain.
void cut_range(int& base, int& count, int available) {
    if (base < 0 || base >= available)
        base = 0;
    if (count < 1 || count > available - base)
        count = available - base;
}

// glTextureView refuses layer counts that do not suit the target. A cube needs exactly 6, so 1
// layer becomes a 2D view and 4 become a 2D array; a cube array keeps 12 layers but turns into a
// 2D array with 8.
void fit_target_to_layers(ViewShape& shape) {
    if (shape.target == GL_TEXTURE_1D || shape.target == GL_TEXTURE_2D ||
        shape.target == GL_TEXTURE_RECTANGLE)
        shape.layers = 1;
    if (shape.target == GL_TEXTURE_CUBE_MAP && shape.layers != cube_faces)
        shape.target = shape.layers == 1 ? GL_TEXTURE_2D : GL_TEXTURE_2D_ARRAY;
    if (shape.target == GL_TEXTURE_CUBE_MAP_ARRAY && shape.layers % cube_faces != 0)
        shape.target = GL_TEXTURE_2D_ARRAY;
}

}  // namespace

bool is_kept_decoded(std::uint32_t format) {
    const texture::tex_format* info = texture::tex_format_info(format);
    return info && info->kept_decoded;
}

nvn_format_desc stored_format(std::uint32_t format) {
    // Being known is not enough: a format that is kept decoded must not be described by its
    // encoded blocks.
    if (const auto known = texture::nvn_format_info(format); known && !is_kept_decoded(format))
        return *known;
    nvn_format_desc rgba8 = *texture::nvn_format_info(texture::format_rgba8);
    // Only the internal format changes. Pixel format and type stay those of RGBA8, so uploads to
    // such a texture must supply decoded RGBA8 texels.
    if (is_kept_decoded(format))
        rgba8.internal_format = texture::tex_format_info(format)->decoded_gl_format;
    return rgba8;
}

// The pixel format decides first, since the type alone says too little: GL_RGBA with GL_BYTE is
// normalized and counts as floating, while GL_RGBA_INTEGER with GL_BYTE is a signed integer.
ColorKind color_kind(const nvn_format_desc& format) {
    const GLenum pixels = format.pixel_format, type = format.pixel_type;
    if (pixels != GL_RED_INTEGER && pixels != GL_RG_INTEGER && pixels != GL_RGB_INTEGER &&
        pixels != GL_RGBA_INTEGER)
        return ColorKind::floating;
    return type == GL_BYTE || type == GL_SHORT || type == GL_INT ? ColorKind::signed_integer
                                                                 : ColorKind::unsigned_integer;
}

// Partial blocks count in full: 10 texels in blocks 4 wide and 8 bytes large are 3 blocks, or 24
// bytes. A negative width counts as 0.
std::uint64_t row_bytes(const nvn_format_desc& format, const CopyRegion& region) {
    return divide_up<std::uint64_t>(std::max(region.width, 0), format.block_width) *
           format.block_bytes;
}

std::uint64_t block_rows(const nvn_format_desc& format, const CopyRegion& region) {
    return divide_up<std::uint64_t>(std::max(region.height, 0), format.block_height);
}

// The name is read from the member after the move, so the owned texture has to stay declared
// before the name.
nvn_gl_view::nvn_gl_view(const ViewShape& shape, Texture own, GLuint fallback)
    : shape_(shape),
      format_(stored_format(shape.format)),
      own_(std::move(own)),
      name_(own_ ? own_ : fallback) {}

// Looks for a handle made earlier for the same sampler before asking the driver. Once a handle
// exists, OpenGL no longer lets the parameters of the texture or the sampler change, so they must
// be set before the first call.
GLuint64 nvn_gl_view::handle(GLuint sampler) {
    for (const auto& [its_sampler, handle] : handles_) {
        if (its_sampler == sampler)
            return handle;
    }
    const GLuint64 handle =
        sampler ? glGetTextureSamplerHandleARB(name_, sampler) : glGetTextureHandleARB(name_);
    // A refusal is not remembered, so the next call asks the driver again.
    if (handle != 0) {
        glMakeTextureHandleResidentARB(handle);
        handles_.emplace_back(sampler, handle);
        counts.add(Count::bindless_handles);
    }
    return handle;
}

void nvn_gl_view::attach(GLuint framebuffer, GLenum attachment, int level,
                         std::optional<int> layer) const {
    // One layer attached as an array could not share a framebuffer with a plain texture.
    if (!layer && shape_.layers == 1 && shape_.target != GL_TEXTURE_3D)
        layer = 0;
    // Only targets with layers accept the layer call; for the others a named layer is ignored.
    // Without a layer, the last call attaches an array, cube or 3D texture as a whole, for layered
    // rendering.
    if (layer && (has_z(shape_.target) || shape_.target == GL_TEXTURE_1D_ARRAY))
        glNamedFramebufferTextureLayer(framebuffer, attachment, name_, level, *layer);
    else
        glNamedFramebufferTexture(framebuffer, attachment, name_, level);
}

// The description is kept by reference and read again later, so it must outlive the image.
Image::Image(const TextureDescription& description, bool log_all) : description_(description) {
    const ViewShape whole = whole_shape(description);
    // This entry has to come first, because name() reads the front of the list in the calls that
    // follow.
    views_.emplace_back(whole, make<Texture>(glCreateTextures, whole.target));
    allocate(name(), description, whole);
    set_parameters(name(), whole);
    nvn_stats_add(Counter::textures);
    log_creation(description, name(), log_all);
}

// Starts from the whole texture and changes only what the view sets. Requests that come to the
// same shape after cutting compare equal and so share one view.
ViewShape Image::shape_of(const nvn_texture_view& view) const {
    using enum nvn_texture_view::Property;
    const ViewShape& whole = shape();
    ViewShape wanted = whole;
    if (view.has(sets_levels)) {
        wanted.base_level = view.base_level;
        wanted.levels = view.level_count;
        cut_range(wanted.base_level, wanted.levels, whole.levels);
    }
    if (view.has(sets_format) && view.format != 0)
        wanted.format = view.format;
    if (view.has(sets_swizzle))
        wanted.swizzle = view.swizzle;
    if (view.has(sets_depth_stencil_mode))
        wanted.reads_stencil = view.depth_stencil_mode == mode_stencil;
    // Layers and target of a view are ignored for these textures; levels, format, swizzle and
    // stencil reading have been taken over by now.
    if (whole.target == GL_TEXTURE_3D || is_multisample(whole.target))
        return wanted;
    if (view.has(sets_layers)) {
        wanted.base_layer = view.base_layer;
        wanted.layers = view.layer_count;
        cut_range(wanted.base_layer, wanted.layers, whole.layers);
    }
    if (view.has(sets_target))
        wanted.target = texture_target(texture::Target(view.target), 1);
    // This comes last because either the layers or the target may have changed without the other:
    // a 2D view of an array that names no layers is cut to one here.
    fit_target_to_layers(wanted);
    return wanted;
}

// A linear search by shape; a request for the whole texture finds the front entry. The views are
// in a list, so returned references stay valid when more are added.
nvn_gl_view& Image::nvn_gl_texture_view(const nvn_texture_view& view) {
    const ViewShape wanted = shape_of(view);
    const auto found = std::ranges::find(views_, wanted, &nvn_gl_view::shape);
    nvn_gl_view& entry = found != views_.end() ? *found : add_view(wanted);
    // A view that was refused is remembered, and the texture serves in its place.
    return entry.name() == name() ? views_.front() : entry;
}

nvn_gl_view& Image::add_view(const ViewShape& wanted) {
    // A format without a mapping is viewed in the texture's own format, since the RGBA8 substitute
    // could be incompatible with the storage.
    const nvn_format_desc viewed =
        texture::nvn_format_info(wanted.format) ? stored_format(wanted.format) : format();
    // glTextureView needs a name that has never had a target, which glCreateTextures would already
    // have given it.
    Texture view = make<Texture>(glGenTextures);
    glTextureView(view, wanted.target, name(), viewed.internal_format, wanted.base_level,
                  wanted.levels, wanted.base_layer, wanted.layers);
    if (const GLenum error = take_error()) {
        static LimitedLog log(30);
        log.print(
            "nvn_gl: view (target %d format 0x%x levels %d+%d layers %d+%d) of texture (target %d "
            "format 0x%x %dx%d) refused: GL error 0x%x\n",
            nvn_target(wanted.target), wanted.format, wanted.base_level, wanted.levels,
            wanted.base_layer, wanted.layers, description_.target, description_.format,
            description_.width, description_.height, error);
        // The entry carries the texture's own name, by which the lookup recognizes a refusal.
        // Keeping it means that the driver is not asked again for this shape.
        return views_.emplace_back(wanted, Texture(), name());
    }
    set_parameters(view, wanted);
    counts.add(Count::views);
    return views_.emplace_back(wanted, std::move(view));
}

CopyRegion Image::level_region(int level) const {
    // Each level halves the size, rounded down but never below 1: a width of 100 is 12 at level 3.
    // The clamp keeps the shift within what is defined for an int.
    const auto reduced = [&](int size) { return std::max(size >> std::clamp(level, 0, 31), 1); };
    return {.width = reduced(description_.width),
            .height = reduced(description_.height),
            .depth = shape().target == GL_TEXTURE_3D ? reduced(description_.depth) : 1};
}

// Adds the view's first layer on the axis where the target keeps its layers: with first layer 4, z
// = 1 becomes 5 in a 2D array, while a 1D array moves y instead. Slices of a 3D texture are not
// layers, so their z stays.
CopyRegion Image::place(CopyRegion region, int first_layer) const {
    const GLenum target = shape().target;
    region.depth = has_z(target) ? std::max(region.depth, 1) : 1;
    if (!has_z(target))
        region.z = 0;
    else if (target != GL_TEXTURE_3D)
        region.z += first_layer;
    if (target == GL_TEXTURE_1D || target == GL_TEXTURE_1D_ARRAY)
        region.height = std::max(region.height, 1);
    if (target == GL_TEXTURE_1D_ARRAY)
        region.y += first_layer;
    return region;
}

void Image::nvn_gl_texture_upload_region(int level, const CopyRegion& region,
                                         const void* from) const {
    const auto [x, y, z, width, height, depth] = region;
    const GLenum target = shape().target;
    const nvn_format_desc& as = format();
    if (as.kind == FormatKind::compressed) {
        // OpenGL expects the size of the blocks themselves here, without the gaps between rows or
        // slices that the pixel store describes.
        const GLsizei size = row_bytes(as, region) * block_rows(as, region) * depth;
        if (has_z(target))
            glCompressedTextureSubImage3D(name(), level, x, y, z, width, height, depth,
                                          as.internal_format, size, from);
        else
            glCompressedTextureSubImage2D(name(), level, x, y, width, height, as.internal_format,
                                          size, from);
    } else if (has_z(target)) {
        glTextureSubImage3D(name(), level, x, y, z, width, height, depth, as.pixel_format,
                            as.pixel_type, from);
    } else if (target == GL_TEXTURE_1D) {
        glTextureSubImage1D(name(), level, x, width, as.pixel_format, as.pixel_type, from);
    } else if (target != GL_TEXTURE_BUFFER) {
        // Layers of a 1D array are rows here, which is why placing the region moved them to y.
        // Buffer textures have no texels of their own to upload and fall through.
        glTextureSubImage2D(name(), level, x, y, width, height, as.pixel_format, as.pixel_type,
                            from);
    }
}

void Image::download_region(int level, const CopyRegion& region, const nvn_format_desc& format,
                            std::span<std::uint8_t> to) const {
    const auto [x, y, z, width, height, depth] = region;
    // OpenGL takes the size as a signed 32-bit number, so a larger span is capped instead of
    // wrapping to a negative size. A size too small for the region makes the call fail without
    // writing past the span.
    const GLsizei size = std::min<std::size_t>(to.size(), std::numeric_limits<GLsizei>::max());
    if (format.kind == FormatKind::compressed)
        glGetCompressedTextureSubImage(name(), level, x, y, z, width, height, depth, size,
                                       to.data());
    else
        glGetTextureSubImage(name(), level, x, y, z, width, height, depth, format.pixel_format,
                             format.pixel_type, size, to.data());
}

ScopedStrides::ScopedStrides(Direction direction, const nvn_format_desc& format, std::uint64_t row,
                             std::uint64_t image)
    : direction_(direction), tight_(row == 0) {
    // OpenGL wants strides in texels, not bytes. With 4 by 4 blocks of 8 bytes, a row of 512 bytes
    // is 64 blocks or 256 texels, and an image of 32768 bytes is 64 block rows or 256 lines. The
    // row should be a multiple of the block's bytes, as the division drops any rest. The tight
    // case avoids dividing by a row of 0.
    store({GLint(row / format.block_bytes * format.block_width),
           GLint(tight_ ? 0 : image / row * format.block_height), format.block_width,
           format.block_height, 1, format.block_bytes});
}

// Goes back to OpenGL's defaults of 0, not to earlier values, so two of these for the same
// direction must not overlap.
ScopedStrides::~ScopedStrides() { store({}); }

void ScopedStrides::store(const Values& values) const {
    // The first index is the direction, and the columns follow the order of the values built in
    // the constructor; all three must change together.
    constexpr GLenum names[][std::tuple_size_v<Values>] = {
        {GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_COMPRESSED_BLOCK_WIDTH,
         GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, GL_UNPACK_COMPRESSED_BLOCK_DEPTH,
         GL_UNPACK_COMPRESSED_BLOCK_SIZE},
        {GL_PACK_ROW_LENGTH, GL_PACK_IMAGE_HEIGHT, GL_PACK_COMPRESSED_BLOCK_WIDTH,
         GL_PACK_COMPRESSED_BLOCK_HEIGHT, GL_PACK_COMPRESSED_BLOCK_DEPTH,
         GL_PACK_COMPRESSED_BLOCK_SIZE},
    };
    for (std::size_t i = 0; !tight_ && i < values.size(); ++i)
        glPixelStorei(names[direction_][i], values[i]);
}

}  // namespace ks::gfx::gl
