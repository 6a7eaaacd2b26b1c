#include "gfx/vulkan/replay/bindings/stage_resources.h"

#include <algorithm>
#include <bit>

#include "base/bit_set.h"
#include "core/trace.h"
#include "gfx/common/limited_log.h"
#include "gfx/common/statistics.h"
#include "gfx/common/textures/texture_contents.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/images/view_keys.h"

namespace ks::gfx::vk {
namespace {

// Constant buffer numbers as the shader declares them. 0 is passed over by buffers, and from 3 on
// they are the game's uniform buffers counted from 0: number 5 reads uniform_buffers entry 2.
constexpr std::uint32_t own_constants = 1;
constexpr std::uint32_t support_block = 2;
constexpr std::uint32_t first_uniform = 3;
// A binding with a higher unit is not looked up in the state; it resolves to nothing and gets a
// placeholder.
constexpr std::uint32_t most_texture_units = 32;

struct TypedFormat {
    std::uint16_t declared;  // the GL image format of a typed access
    VkFormat format;
    std::uint32_t bytes;
};

// Searched from the top by the declared number. The byte size is there for images, which refuses a
// typed access whose texel size is not the image's own.
constexpr TypedFormat typed_formats[] = {
    {0x8814, VK_FORMAT_R32G32B32A32_SFLOAT, 16},
    {0x881A, VK_FORMAT_R16G16B16A16_SFLOAT, 8},
    {0x8230, VK_FORMAT_R32G32_SFLOAT, 8},
    {0x822F, VK_FORMAT_R16G16_SFLOAT, 4},
    {0x8C3A, VK_FORMAT_B10G11R11_UFLOAT_PACK32, 4},
    {0x822E, VK_FORMAT_R32_SFLOAT, 4},
    {0x822D, VK_FORMAT_R16_SFLOAT, 2},
    {0x805B, VK_FORMAT_R16G16B16A16_UNORM, 8},
    {0x8059, VK_FORMAT_A2B10G10R10_UNORM_PACK32, 4},
    {0x8058, VK_FORMAT_R8G8B8A8_UNORM, 4},
    {0x822C, VK_FORMAT_R16G16_UNORM, 4},
    {0x822B, VK_FORMAT_R8G8_UNORM, 2},
    {0x822A, VK_FORMAT_R16_UNORM, 2},
    {0x8229, VK_FORMAT_R8_UNORM, 1},
    {0x8F97, VK_FORMAT_R8G8B8A8_SNORM, 4},
    {0x8D70, VK_FORMAT_R32G32B32A32_UINT, 16},
    {0x8D76, VK_FORMAT_R16G16B16A16_UINT, 8},
    {0x8D7C, VK_FORMAT_R8G8B8A8_UINT, 4},
    {0x823C, VK_FORMAT_R32G32_UINT, 8},
    {0x823A, VK_FORMAT_R16G16_UINT, 4},
    {0x8238, VK_FORMAT_R8G8_UINT, 2},
    {0x8236, VK_FORMAT_R32_UINT, 4},
    {0x8234, VK_FORMAT_R16_UINT, 2},
    {0x8232, VK_FORMAT_R8_UINT, 1},
    {0x8D82, VK_FORMAT_R32G32B32A32_SINT, 16},
    {0x8D88, VK_FORMAT_R16G16B16A16_SINT, 8},
    {0x8D8E, VK_FORMAT_R8G8B8A8_SINT, 4},
    {0x823B, VK_FORMAT_R32G32_SINT, 8},
    {0x8239, VK_FORMAT_R16G16_SINT, 4},
    {0x8237, VK_FORMAT_R8G8_SINT, 2},
    {0x8235, VK_FORMAT_R32_SINT, 4},
    {0x8233, VK_FORMAT_R16_SINT, 2},
    {0x8231, VK_FORMAT_R8_SINT, 1},
};

// The declared dimension of a storage image (1D, buffer, 1D array, 2D, 2D array, 3D) as a view
// type; buffer images have none.
std::optional<VkImageViewType> storage_view_type(std::uint8_t dimension) {
    // A declared 1, the buffer image, and numbers above 5 have no view type, which makes images
    // refuse the binding.
    switch (dimension) {
    case 0: return VK_IMAGE_VIEW_TYPE_1D;
    case 2: return VK_IMAGE_VIEW_TYPE_1D_ARRAY;
    case 3: return VK_IMAGE_VIEW_TYPE_2D;
    case 4: return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    case 5: return VK_IMAGE_VIEW_TYPE_3D;
    default: return std::nullopt;
    }
}

// Whether a view of this type can be made of the image.
bool view_fits(VkImageViewType type, const ImageInfo& image) {
    // A multisampled image fits no view type here, so a multisampled texture sampled directly ends
    // as a placeholder.
    if (image.samples != VK_SAMPLE_COUNT_1_BIT)
        return false;
    switch (type) {
    case VK_IMAGE_VIEW_TYPE_1D:
    case VK_IMAGE_VIEW_TYPE_1D_ARRAY: return image.type == VK_IMAGE_TYPE_1D;
    case VK_IMAGE_VIEW_TYPE_3D: return image.type == VK_IMAGE_TYPE_3D;
    case VK_IMAGE_VIEW_TYPE_CUBE:
    case VK_IMAGE_VIEW_TYPE_CUBE_ARRAY:
        return image.type == VK_IMAGE_TYPE_2D &&
               (image.flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) && image.layers >= 6 &&
               image.extent.width == image.extent.height;
    default: return image.type == VK_IMAGE_TYPE_2D;
    }
}

// The view kind that a texture of each target is, as the translation numbers kinds.
int view_kind_of(texture::Target target) {
    // The numbers are those of VkImageViewType, since textures casts a binding's declared view
    // straight to that type: target 2 gives 2, a 3D view. Targets past the table count as 2D. The
    // result is used for the mismatch message alone.
    constexpr int kinds[] = {0, 1, 2, 4, 5, 1, 5, 1, 3, 6};
    const auto index = std::size_t(target);
    return index < std::size(kinds) ? kinds[index] : 1;
}

// A view may read the texture in another format. Its format counts first, as it decides whether
// the shader gets integers.
std::uint32_t view_format_of(const ViewedTexture& texture) {
    return texture.view.has(nvn_texture_view::sets_format) ? texture.view.format
                                                           : texture.texture->description.format;
}

}  // namespace

// The alignment is at least 1, so it can serve as a divisor or a multiple even where a device
// reports 0.
StageResources::StageResources(StageResourceParts parts)
    : parts_(std::move(parts)),
      alignment_(std::max<VkDeviceSize>(parts_.device.limits().minStorageBufferOffsetAlignment, 1)),
      copies_(parts_.copies_by_range) {}

BindingEpoch StageResources::epoch() const {
    return {parts_.stream.counters().submissions, parts_.ring.restarts()};
}

// Puts the bytes in the ring without looking for an earlier copy; ring_range is the path that
// reuses them.
BufferDescriptor StageResources::streamed(std::uint32_t binding, std::span<const std::byte> bytes) {
    const RingSlice slice = parts_.ring.put(bytes);
    ++counters_.streamed;
    counters_.streamed_bytes += bytes.size();
    return {binding, parts_.ring.buffer().handle(), slice.offset, bytes.size()};
}

std::optional<BufferDescriptor> StageResources::from_compute(std::uint32_t binding,
                                                             BufferRange range,
                                                             VkDeviceSize alignment) {
    // Cleared ahead of the first return, because guest_range hands patches_ on to ring_range when
    // this finds nothing: patches of an earlier range must not be applied to the new copy.
    patches_.clear();
    if (range.empty())
        return std::nullopt;
    // An alignment of 0 stands for the device's storage buffer offset alignment. Patches are asked
    // for only when there is a patch_ring to apply them.
    const std::optional<Binding> bound = parts_.coherence.gpu_read(
        {range.address, range.size}, alignment != 0 ? alignment : alignment_,
        parts_.patch_ring ? &patches_ : nullptr);
    if (!bound)
        return std::nullopt;
    ++counters_.from_compute;
    return BufferDescriptor{binding, parts_.compute_buffer(bound->buffer), bound->offset,
                            range.size};
}

BufferDescriptor StageResources::guest_range(std::uint32_t binding, BufferRange range,
                                             VkDeviceSize alignment) {
    // The shader still declares the binding, so an empty range gets the null buffer rather than no
    // descriptor.
    if (range.empty())
        return {binding, parts_.null_buffer.handle(), 0, null_buffer_range};
    // The compute buffer is tried before the ring, and the attempt also fills patches_ for the
    // ring path below. Calling ring_range with patches_ and without this step would use whatever
    // the last range left there.
    if (std::optional<BufferDescriptor> computed = from_compute(binding, range, alignment))
        return *computed;
    return ring_range(binding, range, patches_);
}

// Binds the range from guest memory through the ring. A copy made under the ring's current restart
// number is reused at its offset; otherwise the bytes are copied, patched and remembered, so three
// draws that bind the same address and size cost one copy as long as nothing forgets it.
BufferDescriptor StageResources::ring_range(std::uint32_t binding, BufferRange range,
                                            std::span<const RingPatch> patches) {
    if (range.empty())
        return {binding, parts_.null_buffer.handle(), 0, null_buffer_range};
    if (const auto offset = copies_.find(range.address, range.size, parts_.ring.restarts())) {
        ++counters_.copies_reused;
        return {binding, parts_.ring.buffer().handle(), *offset, range.size};
    }
    // The guest address is used directly as a host pointer, so the whole range must be readable at
    // this moment.
    const BufferDescriptor made = streamed(
        binding, {reinterpret_cast<const std::byte*>(range.address), std::size_t(range.size)});
    // A copy found above was made while the pending copies were: they patched it then.
    for (const RingPatch& patch : patches)
        parts_.patch_ring(patch, made.buffer, made.offset);
    // The restart number is read after the copy was put: should the put itself start the ring
    // over, the copy is filed under the new number and can be found again.
    copies_.add(range.address, range.size, parts_.ring.restarts(), made.offset);
    return made;
}

// Adds the constant buffers, then the storage buffers, that the stage declares. The program's own
// constants and the game's uniform buffers go through guest_range; the support block has its own
// copy per stage, and one uniform buffer of state slot 0 may be replaced by bytes held here.
void StageResources::buffers(std::uint32_t slot, const nvn_program& program, const Stage& stage,
                             BindingList& list, std::uint32_t skipped) {
    const std::size_t state_slot = std::to_underlying(stage.kind);
    for (const unsigned n : BitSet(stage.constant_buffers & ((1u << constant_buffer_slots) - 1))) {
        const std::uint32_t binding = constant_buffer_binding(slot, n);
        if (n == 0)
            continue;
        if (n == own_constants) {
            const ByteView constants = program.stages[std::to_underlying(stage.kind)].constants;
            list.add_buffer(guest_range(
                binding, {reinterpret_cast<std::uint64_t>(constants.data()), constants.size()}));
        } else if (n == support_block) {
            const StageTextures& textures = parts_.texture_bindings.stage(state_slot);
            SupportCopy& copy = support_[state_slot];
            // The block's last copy serves again while the stage's change count and the ring's
            // restart number are those it was made under. After a restart its offset may lie under
            // other data, so the count alone would not do.
            if (copy.changes != textures.changes || copy.restarts != parts_.ring.restarts() ||
                !support_copies_kept()) {
                copy.offset = parts_.ring.put(std::as_bytes(std::span(&textures.block, 1))).offset;
                copy.changes = textures.changes;
                copy.restarts = parts_.ring.restarts();
                ++counters_.streamed;
            }
            list.add_buffer(
                {binding, parts_.ring.buffer().handle(), copy.offset, sizeof(StageSupportBlock)});
        } else if (state_slot == 0 && replaced_uniform_ == n - first_uniform) {
            // Numbers 0 to 2 were dealt with above, so the subtraction in the test cannot wrap: a
            // replaced_uniform_ of 2 takes the place of constant buffer 5.
            list.add_buffer(bytes_for(binding, replaced_bytes_));
        } else {
            list.add_buffer(
                guest_range(binding, parts_.state.uniform_buffers[state_slot][n - first_uniform]));
        }
    }
    // A bit set in skipped leaves that storage buffer out, and the mask limits the loop to 16:
    // declared 0111 with skipped 0010 adds buffers 0 and 2.
    for (const unsigned k : BitSet(stage.storage_buffers & ~skipped & 0xFFFFu))
        list.add_buffer(guest_range(storage_buffer_binding(slot, k),
                                    parts_.state.storage_buffers[state_slot][k]));
}

namespace {

// Lies above the stage numbers it is combined with, so a texture that one program both samples and
// stores to is logged once for each use.
constexpr std::uint32_t storage_sight = 0x100;  // of a storage image, not a sampled texture

}  // namespace

// True the first time a stage and program meet a texture of this width and height, and only with
// the target log on. Two textures of one size count as one sight. After 1024 sights it answers
// false for good, which bounds the set.
bool StageResources::first_sight(std::uint32_t stage, const nvn_program* program,
                                 const nvn_texture& texture) {
    constexpr std::size_t most_logged = 1024;
    if (!parts_.textures.settings().target_log || logged_.size() >= most_logged)
        return false;
    return logged_
        .insert({stage, program ? program->serial : 0, std::uint32_t(texture.description.width),
                 std::uint32_t(texture.description.height)})
        .second;
}

void StageResources::textures(const Stage& stage, BindingList& list) {
    const std::size_t state_slot = std::to_underlying(stage.kind);
    const DrawState& state = parts_.state;
    for (std::uint32_t i = 0; i < stage.texture_count; ++i) {
        const TextureBinding& binding = stage.textures[i];
        const auto kind = static_cast<VkImageViewType>(binding.view);
        // The fallback sampler stays in the descriptor when the resolved texture has no sampler
        // description.
        ImageDescriptor descriptor{.binding = binding.binding,
                                   .sampler = parts_.samplers.fallback()};
        ++counters_.textures;
        BoundTexture* memo = nullptr;
        const ResolvedTexture resolved =
            binding.unit < most_texture_units
                ? parts_.texture_bindings.resolve(state.texture_pool, state.sampler_pool,
                                                  state.textures[state_slot][binding.unit], &memo)
                : ResolvedTexture{};
        // Comes before the memo is asked, so that a binding answered by its memo still lets the
        // draw's target be kept at the game's size.
        if (resolved.live())
            keep_half_size_target(stage, *resolved.texture);
        Image* watched = resolved.live() && parts_.watch
                             ? parts_.watch->sampled_instead(*resolved.texture, state, stage.kind)
                             : nullptr;
        // A memo that answers is only compared with the fresh binding in the check mode.
        std::optional<BoundTexture> checked;
        if (memo && resolved.live() &&
            memo->answers(memo_query(stage, binding, *resolved.texture, kind, watched))) {
            // In mode 2 the answer is set aside in checked and the binding is built afresh, to be
            // compared further down. In the other modes it is used as it stands.
            if (parts_.texture_bindings.mode() != 2) {
                descriptor.view = memo->view;
                descriptor.sampler = memo->sampler;
                descriptor.layout = layout_access(ImageLayout::shader_read).layout;
                list.add_image(descriptor);
                // The two flags gather over all textures of the draw, so a binding that skips the
                // work below must add its share from the memo.
                if (stage.kind == StageKind::fragment) {
                    fragment_samples_.picture_scaled |= memo->picture_scaled;
                    fragment_samples_.small_unscaled |= memo->small_unscaled;
                }
                ++counters_.memo_answers;
                continue;
            }
            checked = *memo;
        }
        // Made invalid before anything can leave the loop body early; only a binding that reaches
        // the end in plain form makes it valid again.
        if (memo)
            memo->valid = false;
        Image* image = resolved.live() ? parts_.textures.ensure(*resolved.texture) : nullptr;
        Image* instead = image ? watched : nullptr;
        std::optional<nvn_sampler_desc> sampler = resolved.sampler;
        if (Image* companion = image && !instead && resolved.texture == mist_
                                   ? mist_companion(stage, *resolved.texture, kind)
                                   : nullptr) {
            instead = companion;
            // The binding may come without a sampler, so a default description is filled in. The
            // filter must be linear for the minimum to be taken over the neighbouring texels; with
            // nearest a single texel would be read.
            sampler = sampler.value_or(nvn_sampler_desc{});
            sampler->min_filter = sampler->mag_filter = nvn_sampler_desc::filter_linear;
            sampler->reduction_filter = 1;  // the nearest of the depths it covers
            ++counters_.mist_substitutions;
        }
        // A phase replaces the texture only for a 2D binding of the dither unit in the fragment
        // stage, and only where the view keeps the texture's own format.
        Image* phase =
            image && !instead && parts_.dither && stage.kind == StageKind::fragment &&
                    binding.unit == dither_unit && kind == VK_IMAGE_VIEW_TYPE_2D &&
                    view_format_of(resolved) == resolved.texture->description.format
                ? parts_.dither->instead(*resolved.texture, *image, state, nvn_frame_number())
                : nullptr;
        // Stays empty when the texture is dead, has no image, does not fit the declared kind, or
        // view_key finds no view. All of these lead to the placeholder.
        std::optional<ViewKey> key;
        if (phase) {
            image = phase;  // with the texture's swizzle
            key = view_key(phase->info(), resolved.texture->description, resolved.view, kind,
                           ViewKey::sampled, parts_.textures.support());
        } else if (instead) {
            image = instead;  // whole, in its own format
            key = ViewKey{.type = kind};
        } else if (image && view_fits(kind, image->info())) {
            key = view_key(image->info(), resolved.texture->description, resolved.view, kind,
                           ViewKey::sampled, parts_.textures.support());
        }
        if (!key) {
            // The memo had an answer where the fresh binding has none, which counts as a
            // disagreement.
            if (checked)
                parts_.texture_bindings.disagreed(std::uint32_t(state_slot), binding.unit);
            ++counters_.placeholders;
            // A mismatch is counted only when there was an image: a dead or missing texture is a
            // placeholder but says nothing about the declared kind.
            if (image) {
                ++counters_.view_mismatches;
                report_mismatch(stage, binding, *resolved.texture, image->info());
            }
            descriptor.view = parts_.null_images.view(kind);
            list.add_image(descriptor);
            if (parts_.log && (parts_.log->on() || parts_.log->shadow_on()))
                log_texture(stage, binding, resolved, descriptor, image, false, false);
            continue;
        }
        if (stage.kind == StageKind::compute && image->info().scale.scaled &&
            first_sight(std::uint32_t(state_slot), state.programs[state_slot], *resolved.texture))
            core::buffered_printf(
                "nvn_vk_rt: TEST: stage 5 program #%d samples a SCALED %dx%d format 0x%x (unit "
                "%u)\n",
                static_cast<int>(state.programs[state_slot]->serial),
                resolved.texture->description.width, resolved.texture->description.height,
                resolved.texture->description.format, binding.unit);
        const ImageScale& scale = image->info().scale;
        const TextureDescription& d = resolved.texture->description;
        // The draw's two flags serve one rule, the fragment position factors (`push_constants`):
        // they stay 1 where the fragments sample a small texture kept at the game's size and none
        // made at the picture's scale. So `picture_scaled` says just that: whether an unscaled
        // texture is on the game-size list could not tell that rule what it asks.
        const bool picture_scaled = scale.scaled && scale.screen_class;
        // Both limits let 64 in: 64 x 64 counts as small, 128 x 32 does not.
        const bool small_unscaled =
            !scale.scaled && d.width <= 64 && d.height < 65 &&
            !parts_.textures.scale_lists().never_scaled.contains(resolved.texture);
        if (stage.kind == StageKind::fragment) {
            fragment_samples_.picture_scaled |= picture_scaled;
            fragment_samples_.small_unscaled |= small_unscaled;
        }
        bool attached = parts_.attached && parts_.attached(*image);
        // Taken before attached is cleared below: a binding that samples the feedback copy must
        // not count as plain, or the memo would keep the copy's view as if it were the texture's.
        const bool plain = !phase && !instead && !attached;
        // The image is being drawn to and sampled at once. A colour image is sampled from a copy,
        // which is not attached; otherwise the image itself is sampled in the general layout,
        // which allows both uses.
        if (attached && parts_.feedback && image->aspect() == VK_IMAGE_ASPECT_COLOR_BIT) {
            image = &parts_.feedback->copy_of(*image);
            attached = false;
        }
        // A stand-in (a dither phase, the upscaled picture or its copy) is sampled in the layout
        // it is moved to here, as every other image is: the descriptor's layout is the image's.
        const ImageLayout layout = attached ? ImageLayout::general : ImageLayout::shader_read;
        // The change is recorded in the command buffer that outside_pass gives, and is skipped
        // when the image already has the layout, so repeated bindings cost no barrier.
        if (image->layout() != layout) {
            counters_.feedback += attached ? 1 : 0;
            image->change_layout(parts_.stream.outside_pass(), layout);
        }
        // A nonzero class means integer texels, for which the sampler is made with nearest
        // filters, as Vulkan allows no linear filter on them.
        const bool integer = sampling_class(view_format_of(resolved)) != 0;
        descriptor.view = image->view(*key);
        descriptor.layout = layout_access(layout).layout;
        if (sampler)
            descriptor.sampler = parts_.samplers.get(*sampler, integer);
        list.add_image(descriptor);
        if (parts_.log && (parts_.log->on() || parts_.log->shadow_on()))
            log_texture(stage, binding, resolved, descriptor, image, true, attached);
        // Reached with checked set only in mode 2. The flags are compared as well as the handles,
        // since a memo with a wrong flag would change the draw's position factors.
        if (checked &&
            (checked->view != descriptor.view || checked->sampler != descriptor.sampler ||
             checked->picture_scaled != picture_scaled ||
             checked->small_unscaled != small_unscaled))
            parts_.texture_bindings.disagreed(std::uint32_t(state_slot), binding.unit);
        // Kept only where the next binding may be made the same way: nothing stood in for the
        // texture and its image is sampled in place, in the shader-read layout.
        if (memo && plain && layout == ImageLayout::shader_read &&
            image->info().samples == VK_SAMPLE_COUNT_1_BIT && resolved.texture != mist_ &&
            !parts_.textures.scale_lists().never_scaled.contains(resolved.texture))
            *memo = {.valid = true,
                     .kind = kind,
                     .epochs = memo_query(stage, binding, *resolved.texture, kind, nullptr).epochs,
                     .image = image->serial(),
                     .view = descriptor.view,
                     .sampler = descriptor.sampler,
                     .picture_scaled = picture_scaled,
                     .small_unscaled = small_unscaled,
                     .scaled = scale.scaled};
    }
}

// Describes the present state of a binding in the terms a memo is judged by: the epochs it was
// made in, the image's serial and layout, and whether anything could stand in for the texture. It
// is also called when a memo is stored, for the epochs alone, so both sides take them from one
// place.
MemoQuery StageResources::memo_query(const Stage& stage, const TextureBinding& binding,
                                     const nvn_texture& texture, VkImageViewType kind,
                                     const Image* instead) {
    // Looks the image up without ensure, as a memo's answer is meant to cost little. A texture
    // without an image gives serial 0 and is not readable.
    const Image* image = Textures::image_of(texture);
    const bool fragment = stage.kind == StageKind::fragment;
    // Plain is false for the dither unit because the phase can differ by frame, and while the log
    // is on because a binding answered by its memo is not logged.
    return {
        .kind = kind,
        .epochs = {.textures = parts_.textures.batch_epoch(),
                   .samplers = parts_.samplers.generation(),
                   .landings = landings_,
                   .restarts = parts_.ring.restarts()},
        .image = image ? image->serial() : 0,
        .readable = image && image->layout() == ImageLayout::shader_read &&
                    !(parts_.attached && parts_.attached(*image)),
        .plain = !instead && &texture != mist_ &&
                 !(parts_.dither && fragment && binding.unit == dither_unit) &&
                 !(parts_.log && (parts_.log->on() || parts_.log->shadow_on())) &&
                 !parts_.textures.scale_lists().never_scaled.contains(&texture),
        .compute = stage.kind == StageKind::compute,
    };
}

// With the alternating option, copies are kept for 300 frames and made anew for the next 300:
// frames 1 to 300 give 0 and keep them, 301 to 600 give 1 and do not. Without a log the frame is 0
// and the option has no effect.
bool StageResources::support_copies_kept() const {
    const std::int64_t frame = parts_.log ? parts_.log->frame() : 0;
    return parts_.keep_support_copies &&
           !(parts_.alternate_support_copies && frame > 0 && (frame - 1) / 300 % 2 == 1);
}

// A target half the size of the texture its fragments sample, of the same half-float format, with
// no inputs: a step down a chain of blurs, which stays at the game's size where the texture that
// feeds it is kept so.
void StageResources::keep_half_size_target(const Stage& stage, const nvn_texture& texture) {
    constexpr std::uint32_t half_float_rgba = 41;
    const DrawState& state = parts_.state;
    if (stage.kind != StageKind::fragment || stage.inputs != 0 || state.colour_count != 1 ||
        !state.colours[0].live() || !parts_.textures.scale().any() ||
        !parts_.textures.scale_lists().never_scaled.contains(&texture))
        return;
    nvn_texture& target = *state.colours[0].texture;
    const TextureDescription &t = texture.description, &c = target.description;
    // One texel of difference is let through because halving an odd size may round either way: a
    // width of 45 accepts targets of 22 and 23.
    if (t.format != half_float_rgba || c.format != half_float_rgba ||
        std::abs(t.width - 2 * c.width) > 1 || std::abs(t.height - 2 * c.height) > 1)
        return;
    // The target is touched only when its image exists and is scaled, so a target already at the
    // game's size is not counted again.
    const Image* image = parts_.textures.ensure(target);
    if (image && image->info().scale.scaled && parts_.textures.keep_at_game_size(target))
        ++counters_.kept_at_game_size;
}

// Remembers a game-size texture together with the draw's only colour target, when that is exactly
// twice as wide and high and of another format: 320 x 180 with 640 x 360. A later match replaces
// the pair, and textures then offers mist_companion for this texture alone.
void StageResources::note_mist(const Stage& stage, nvn_texture& texture) {
    const DrawState& state = parts_.state;
    if (stage.kind != StageKind::fragment || state.colour_count != 1 || !state.colours[0].live() ||
        !parts_.textures.scale_lists().never_scaled.contains(&texture))
        return;
    const TextureDescription& target = state.colours[0].texture->description;
    const TextureDescription& mist = texture.description;
    if (target.format != mist.format && target.width == 2 * mist.width &&
        target.height == 2 * mist.height) {
        mist_ = &texture;
        mist_companion_ = state.colours[0].texture;
    }
}

// The companion's image where it can stand in: drawn at the scale, single-sampled, of a format
// that filters linearly and by minimum, while the cloud target of 520 x 360 is drawn.
Image* StageResources::mist_companion(const Stage& stage, const nvn_texture& texture,
                                      VkImageViewType kind) {
    constexpr std::int32_t cloud_width = 520, cloud_height = 360;
    const DrawState& state = parts_.state;
    const std::int64_t frame = parts_.log ? parts_.log->frame() : 0;
    // A finalized mist leaves the game-size list, and an object made again in its place is not on
    // it: the pair is forgotten then.
    if (!parts_.textures.scale_lists().never_scaled.contains(&texture)) {
        // Both pointers go together, since the companion means nothing without its mist.
        mist_ = mist_companion_ = nullptr;
        return nullptr;
    }
    // Both objects are checked for life, as the pair was noted at an earlier point and holds plain
    // pointers. A mist_depth of 0 turns the substitution off and 2 applies it on odd frames only;
    // without a log the frame is 0, so 2 then never applies it.
    if (stage.kind != StageKind::fragment || !is_live(&texture) || !is_live(mist_companion_) ||
        parts_.mist_depth == 0 || (parts_.mist_depth == 2 && frame % 2 == 0) ||
        kind != VK_IMAGE_VIEW_TYPE_2D || state.colour_count == 0 || !state.colours[0].live() ||
        state.colours[0].texture->description.width != cloud_width ||
        state.colours[0].texture->description.height != cloud_height ||
        !parts_.device.features().v12.samplerFilterMinmax)
        return nullptr;
    // Ensured only after the cheaper tests, and judged by the image as it now is: its scale and
    // sample count may not be those it had when the pair was noted.
    Image* companion = parts_.textures.ensure(*mist_companion_);
    if (!companion || !companion->info().scale.scaled ||
        companion->info().samples != VK_SAMPLE_COUNT_1_BIT)
        return nullptr;
    constexpr VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_MINMAX_BIT |
                                            VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    // Both feature bits are required: the mask leaves the two, and one alone does not equal
    // needed.
    if ((parts_.device.format_properties(companion->info().format).optimalTilingFeatures &
         needed) != needed)
        return nullptr;
    return companion;
}

// A placeholder stands in where the texture is not of the kind the shader declares.
void StageResources::report_mismatch(const Stage& stage, const TextureBinding& binding,
                                     const nvn_texture& texture, const ImageInfo& image) {
    // Static, so the limits hold over the whole run and not for each program or texture.
    static LimitedLog details(3), units(20);
    const TextureDescription& d = texture.description;
    const nvn_program* program = parts_.state.programs[std::to_underlying(stage.kind)];
    details.print(
        "nvn_vk: (detail of the next line) frame %lld, program #%d, texture format 0x%x, %d x %d "
        "x %d, %d levels, draws so far with a dummy for a view-kind mismatch: %lld\n",
        static_cast<long long>(parts_.log ? parts_.log->frame() : 0),
        program ? static_cast<int>(program->serial) : -1, d.format, d.width, d.height, d.depth,
        d.levels, static_cast<long long>(counters_.view_mismatches));
    units.print(
        "nvn_vk: texture unit %u of the %s stage: the shader declares view kind %d, the texture "
        "is kind %d (target %d, %d samples): a dummy is bound\n",
        static_cast<unsigned>(binding.unit),
        stage.kind == StageKind::vertex ? "vertex" : "fragment", static_cast<int>(binding.view),
        view_kind_of(d.target), static_cast<int>(d.target), static_cast<int>(image.samples));
}

void StageResources::log_texture(const Stage& stage, const TextureBinding& binding,
                                 const ResolvedTexture& resolved, const ImageDescriptor& descriptor,
                                 const Image* image, bool bound, bool attached) {
    const std::size_t state_slot = std::to_underlying(stage.kind);
    const nvn_program* program = parts_.state.programs[state_slot];
    nvn_texture* texture = resolved.live() ? resolved.texture : nullptr;
    parts_.log->texture({.stage = std::uint32_t(state_slot),
                         .unit = binding.unit,
                         .declared = binding.view,
                         .shadow = binding.second != 0,
                         .texture = texture,
                         .view = resolved.view,
                         .sampler = resolved.sampler,
                         .bound = bound,
                         .scaled = image && image->info().scale.scaled,
                         .program = program ? static_cast<int>(program->serial) : -1,
                         .layout = std::uint32_t(descriptor.layout),
                         .attached = attached,
                         .gpu_written = texture && tracking_of(*texture).gpu_written});
}

// Adds the stage's storage images. It stops at the first one that cannot be bound and answers
// false; descriptors added up to then stay in the list and earlier textures stay marked as
// written, so the list is complete only after true.
bool StageResources::images(std::uint32_t slot, const Stage& stage, BindingList& list) {
    const std::size_t state_slot = std::to_underlying(stage.kind);
    const DrawState& state = parts_.state;
    for (const unsigned k : BitSet(stage.storage_image_units & 0xFFu)) {
        const ViewedTexture target =
            parts_.descriptors.resolve_image(state.texture_pool, state.images[state_slot][k]);
        if (!target.live()) {
            missing("a storage image whose handle names no texture (nvnCommandBufferBindImage)");
            return false;
        }
        Image* image = parts_.textures.ensure(*target.texture);
        // What shaders store must land at the game's size: the texture stays so for good.
        if (image && image->info().scale.scaled &&
            parts_.textures.keep_at_game_size(*target.texture)) {
            ++counters_.kept_at_game_size;
            // Asked for again because the image obtained above is the scaled one.
            image = parts_.textures.ensure(*target.texture);
        }
        // Runs after the texture could be moved to the game's size, since note_mist accepts only
        // textures on the game-size list.
        if (image)
            note_mist(stage, *target.texture);
        const std::optional<VkImageViewType> kind = storage_view_type(stage.storage_image_types[k]);
        if (!image || !(image->info().usage & VK_IMAGE_USAGE_STORAGE_BIT) || !kind ||
            image->info().samples != VK_SAMPLE_COUNT_1_BIT) {
            missing(
                "a storage image of a format, kind or sample count that cannot be a Vulkan "
                "storage image (or a buffer image)");
            return false;
        }
        // Stays undefined when the shader declares no format or one that is not in the table;
        // view_key is then given no format to use in place of the texture's.
        VkFormat format = VK_FORMAT_UNDEFINED;
        if (const std::uint16_t declared = stage.storage_image_formats[k]; declared != 0) {
            const auto* row = std::ranges::find(typed_formats, declared, &TypedFormat::declared);
            if (row != std::end(typed_formats)) {
                // A typed access may read the texels in another format of the same size: a
                // declared 0x8236, 4 bytes, passes on an image of 4-byte texels and is refused on
                // one of 8.
                if (row->bytes != image->info().texel_bytes) {
                    missing(
                        "a typed storage image access whose texel size differs from the "
                        "texture's");
                    return false;
                }
                format = row->format;
            }
        }
        // A view may fail on its format, its kind or its shape, so the key and the fit are both
        // asked before anything is marked or moved.
        std::optional<ViewKey> key =
            view_key(image->info(), target.texture->description, target.view, *kind,
                     ViewKey::storage, parts_.textures.support(), format);
        if (!key || !view_fits(*kind, image->info())) {
            missing(
                "a storage image of a format, kind or sample count that cannot be a Vulkan "
                "storage image (or a buffer image)");
            return false;
        }
        if (first_sight(std::uint32_t(state_slot) | storage_sight, state.programs[state_slot],
                        *target.texture)) {
            const nvn_program* program = state.programs[state_slot];
            core::buffered_printf(
                "nvn_vk_rt: TEST: stage %d program #%d storage image %d: %dx%d format 0x%x -> "
                "%s\n",
                static_cast<int>(state_slot), program ? static_cast<int>(program->serial) : -1,
                static_cast<int>(k), target.texture->description.width,
                target.texture->description.height, target.texture->description.format,
                image->info().scale.scaled ? "SCALED" : "game size");
        }
        // A storage descriptor reaches a single level, and Vulkan wants the identity swizzle for
        // it. Views that are not arrays are also cut to one layer, while array views keep the
        // layers their key had.
        key->levels = 1;
        key->swizzle = {};
        if (*kind != VK_IMAGE_VIEW_TYPE_1D_ARRAY && *kind != VK_IMAGE_VIEW_TYPE_2D_ARRAY)
            key->layers = 1;
        // Marked for each storage image bound, without asking whether the shader only reads it.
        tracking_of(*target.texture).gpu_written = true;
        // Changed outside the pass and before the descriptor goes in the list, which names the
        // general layout without looking at the image.
        if (image->layout() != ImageLayout::general)
            image->change_layout(parts_.stream.outside_pass(), ImageLayout::general);
        list.add_image({.binding = storage_image_binding(slot, k),
                        .type = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                        .view = image->view(*key),
                        .layout = VK_IMAGE_LAYOUT_GENERAL});
        ++counters_.storage_images;
    }
    // Also the answer for a stage that declares no storage images.
    return true;
}

}  // namespace ks::gfx::vk
