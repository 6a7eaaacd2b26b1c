/*
 * Opens and closes passes on the command stream as draws and clears need them. begin turns the
 * bound targets of the shared DrawState into attachments, settles area and scale, and starts
 * either dynamic rendering or a render pass object; later calls return at once while the pass is
 * open. end_pass closes it with the command buffer it is given, and targets_changed has the stream
 * leave it when the bindings change. Clears open a pass themselves and are recorded inside it,
 * except partial-mask colour clears that may be handed back to the caller. Logging, timing, query
 * and index hooks are optional and run at fixed points of this path.
 */
#include "gfx/vulkan/replay/passes.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/common/statistics.h"
#include "gfx/common/textures/texture_contents.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"

namespace ks::gfx::vk {

PassLogSettings PassLogSettings::from_environment() {
    PassLogSettings settings;
    settings.shapes = env::integer("KS_VK_PASSLOG").value_or(0) != 0;
    settings.targets = env::integer("KS_VK_RTLOG").value_or(0) != 0;
    settings.ui_frame = std::max<std::int64_t>(env::integer("KS_VK_UILOG").value_or(0), 0);
    settings.summaries = env::integer("KS_VK_FLASHLOG").value_or(1) != 0;
    // Setting the variable at all overrides the automatic choice in split_after, so a value of 0
    // turns splitting off, while leaving it unset lets the draw count and rate decide.
    if (env::non_empty("KS_VK_SPLIT"))
        settings.split = std::max<std::int64_t>(env::integer("KS_VK_SPLIT").value_or(0), 0);
    return settings;
}

// Zero means no splitting. Without an explicit setting both conditions must hold: 1500 draws at a
// target rate of 144 give 180, but the same draws at 120 give 0.
std::int64_t split_after(const PassLogSettings& settings, std::int64_t last_frame_draws) {
    if (settings.split)
        return *settings.split;
    return last_frame_draws >= 1200 && settings.target_rate >= 121 ? 180 : 0;
}

Passes::Passes(const Device& device, CommandStream& stream, Textures& textures,
               Framebuffers& framebuffers, const DrawState& state, bool render_pass_objects,
               PipelineSource* pipelines)
    : device_(device),
      vk_(device.calls()),
      stream_(stream),
      textures_(textures),
      framebuffers_(framebuffers),
      state_(state),
      render_pass_objects_(render_pass_objects),
      pipelines_(pipelines) {
    // Registered last, when the members are already set, and taken off again first in the
    // destructor, so that the stream does not call a half-built or half-destroyed object.
    stream_.add_listener(*this);
}

Passes::~Passes() {
    stream_.remove_listener(*this);
    // Holds only the passes made by render_pass itself. Those that come from the pipeline source
    // are not entered in the map and so are not destroyed here.
    for (const auto& [key, pass] : render_passes_)
        vk_.vkDestroyRenderPass(device_.handle(), pass, nullptr);
}

void Passes::set_log(PassLogSettings settings, std::function<PassProgress()> progress, Sink sink) {
    log_settings_ = settings;
    progress_ = std::move(progress);
    sink_ = std::move(sink);
    // No frame has been counted yet, so with 0 draws only an explicit split setting gives anything
    // but 0 here.
    split_ = split_after(log_settings_, 0);
}

void Passes::emit(const std::string& text) const {
    if (sink_)
        sink_(text);
    else
        core::console_write(text);
}

void Passes::slot_opened(int /*slot*/, VkCommandBuffer /*cmd*/) {
    // The progress count keeps running across command buffers; this mark lets split_if_due work
    // out the draws of the current one by subtraction.
    draws_at_slot_open_ = progress_ ? progress_().draws : 0;
}

// Has to run before begin, since it does nothing while a pass is open: a submission may not fall
// inside a pass. It also needs the progress callback, without which the draws cannot be counted,
// and a recording command buffer.
void Passes::split_if_due() {
    if (open_ || split_ <= 0 || !progress_ || !stream_.is_recording())
        return;
    const std::int64_t draws = progress_().draws - draws_at_slot_open_;
    if (draws < split_)
        return;
    stream_.submit();
    // Every split is counted, but only the first is reported.
    if (++counters_.splits == 1)
        emit(
            fmt::format("nvn_vk_pass: a command buffer of {} draws submitted before the next "
                        "pass (split after {})\n",
                        draws, split_));
}

// An open pass still has the old attachments, so the stream is taken out of it before the serial
// moves on. The next draw or clear then opens a pass on the new targets through begin.
void Passes::targets_changed() {
    if (open_)
        stream_.outside_pass();
    serial_ = next_target_serial(serial_);
}

// Makes one bound target ready for the pass about to open: ensures its image, checks aspect and
// view range, records the barrier and picks the view. None means that the slot stays empty, and
// begin goes on with the others. It must run before the pass begins, because the barrier is
// recorded outside one.
std::optional<Passes::Attachment> Passes::attach(const ViewedTexture& target, ImageLayout layout) {
    Image* image = textures_.ensure(*target.texture);
    if (!image)
        return std::nullopt;
    const bool colour = layout == ImageLayout::color_attachment;
    // An image whose aspect is exactly colour belongs in a colour slot; depth, stencil or both
    // belong in the depth slot. Either mismatch is reported and the target dropped.
    if (colour != (image->aspect() == VK_IMAGE_ASPECT_COLOR_BIT)) {
        missing(colour ? "a depth format bound as colour target"
                       : "a colour format bound as depth target");
        return std::nullopt;
    }
    // A target must name a level and layer (a slice, for a volume) that the image has.
    const ImageInfo& info = image->info();
    const auto level = std::uint32_t(target.view.first_level());
    const auto layer = std::uint32_t(target.view.first_layer());
    // A volume has fewer slices at smaller levels, so its limit is the depth of the viewed level,
    // whereas an array has the same number of layers at each.
    const std::uint32_t layers =
        info.type == VK_IMAGE_TYPE_3D ? info.level_extent(level).depth : info.layers;
    if (level >= info.levels || layer >= layers) {
        missing("a render target view beyond the texture's levels or layers");
        return std::nullopt;
    }
    // Set when the target is attached, before any draw is known to write to it, so a pass that
    // only loads its target marks it as well.
    tracking_of(*target.texture).gpu_written = true;
    // A target that the pass's draws sample too was put in the general layout for them, which
    // an attachment may have as well. Even in the layout it has: the pass's writes wait for those
    // of the pass before.
    const ImageLayout kept = image->layout() == ImageLayout::general ? image->layout() : layout;
    image->barrier(stream_.outside_pass(), kept);
    // A colour target that the game views in another format of its size is drawn in that one.
    VkFormat format = info.format;
    if (colour) {
        format = colour_target_format(info.format, info.texel_bytes,
                                      info.flags & VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT,
                                      target.texture->description.format, target.view.flags,
                                      target.view.format, textures_.support());
        // The view takes the image's uses: its format must allow them all.
        VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
        if (info.usage & VK_IMAGE_USAGE_SAMPLED_BIT)
            needed |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
        if (info.usage & VK_IMAGE_USAGE_STORAGE_BIT)
            needed |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
        // Checks the features for optimal tiling against the uses that the image was created with.
        // If one is lacking, the view falls back to the image's own format.
        if (format != info.format &&
            (device_.format_properties(format).optimalTilingFeatures & needed) != needed)
            format = info.format;
    }
    // One level and one layer, whatever the image has, matching the layer count of 1 in the
    // rendering info and clear rectangles.
    const ViewKey key{.type = VK_IMAGE_VIEW_TYPE_2D,
                      .format = format,
                      .base_level = level,
                      .levels = 1,
                      .base_layer = layer,
                      .layers = 1,
                      .mode = ViewKey::attachment};
    return Attachment{image, image->view(key), format, layout_access(kept).layout};
}

// Returns true when a pass is open afterwards. On false nothing was begun, though barriers may
// have been recorded and the attachment members already replaced, so callers must not record draws
// or attachment clears.
bool Passes::begin() {
    if (open_)
        return true;
    // Told before any attachment work, while still outside the pass; pass_opened follows once the
    // pass has begun.
    if (queries_)
        queries_->pass_opening();
    // Filled without gaps: the colour sizes in slot order, then the depth size last. The code
    // below relies on that order when it takes sizes[sized - 1] for depth and sizes[0] for the
    // first colour.
    std::array<AreaSize, colour_target_count + 1> sizes;
    std::size_t sized = 0;
    const auto size_of = [](const Attachment& attachment, const ViewedTexture& target) {
        const ImageInfo& info = attachment.image->info();
        return level_size(info.extent.width, info.extent.height,
                          std::uint32_t(target.view.first_level()));
    };
    for (std::uint32_t i = 0; i < colour_target_count; ++i) {
        // Reset even for slots that are skipped, so that an attachment of the previous pass cannot
        // remain in one.
        colours_[i] = {};
        const ViewedTexture& target = state_.colours[i];
        if (i >= state_.colour_count || !target.live())
            continue;
        if (const auto attachment = attach(target, ImageLayout::color_attachment)) {
            colours_[i] = *attachment;
            sizes[sized++] = size_of(*attachment, target);
        }
    }
    depth_ = {};
    if (state_.depth.live()) {
        if (const auto attachment = attach(state_.depth, ImageLayout::depth_attachment)) {
            depth_ = *attachment;
            sizes[sized++] = size_of(*attachment, state_.depth);
        }
    }
    // Under KS_VK_UI_NATIVE the window's textures stay at the game's size while the scene's depth
    // is scaled: such a pass draws without a depth target of another size.
    if (depth_.image && depth_.image->info().scale.scaled && textures_.scale().ui_native &&
        textures_.scale().any()) {
        const AreaSize depth_size = sizes[sized - 1];
        // Needs at least one colour, none of them scaled, and a colour size that differs from
        // depth's. If they agree in size the depth target stays, as it does not shrink the area.
        const bool native_colours_elsewhere =
            sized > 1 &&
            std::ranges::none_of(colours_,
                                 [](const Attachment& colour) {
                                     return colour.image && colour.image->info().scale.scaled;
                                 }) &&
            std::any_of(sizes.begin(), sizes.begin() + std::ptrdiff_t(sized - 1),
                        [&](const AreaSize& size) { return size != depth_size; });
        if (native_colours_elsewhere) {
            depth_ = {};
            // Depth was added last, so dropping the count by one removes just its size and
            // render_area no longer takes it into the minimum.
            --sized;
            ++counters_.depth_left_out;
        }
    }
    const std::optional<AreaSize> area =
        render_area(std::span(sizes.data(), sized), state_.targets_bound, state_.viewport);
    if (!area)
        return false;
    area_ = *area;
    scale_ = {};
    // The first attached colour decides the scale; depth does so only when no colour is attached.
    // An unscaled first colour therefore leaves the scale at 1 even beside a scaled depth target.
    const Image* first = depth_.image;
    for (const Attachment& colour : colours_) {
        if (colour.image) {
            first = colour.image;
            break;
        }
    }
    if (first && first->info().scale.scaled)
        scale_ = {first->info().scale.x, first->info().scale.y};
    // The area is the one all attachments hold, as Vulkan asks of every pass, at the scale of the
    // first. Where the scene is drawn at another scale than the picture, scaled attachments of
    // both classes make a pass of both scales, which is told of.
    const ResolutionScale& factors = textures_.scale();
    const ImageScale* first_scaled = nullptr;
    bool both_classes = false;
    // Unscaled attachments are passed over. The first scaled one is the reference, and a later one
    // of the other class sets the flag.
    const auto note_class = [&](const Attachment& attachment) {
        if (!attachment.image || !attachment.image->info().scale.scaled)
            return;
        const ImageScale& scale = attachment.image->info().scale;
        if (!first_scaled)
            first_scaled = &scale;
        both_classes |= scale.screen_class != first_scaled->screen_class;
    };
    std::ranges::for_each(colours_, note_class);
    note_class(depth_);
    // The increment stands last in the condition, so it counts just the passes that are really
    // mixed, and the message appears for the first of them.
    if (factors.render != factors.output && both_classes && counters_.mixed_scales++ == 0) {
        // The sizes are those of the attachments' levels, so that the area drawn is theirs.
        const bool colour = first != depth_.image;
        const AreaSize colour_size = colour ? sizes[0] : AreaSize{};
        const AreaSize depth_size = depth_.image ? sizes[sized - 1] : AreaSize{};
        std::uint32_t format = 0;
        for (std::uint32_t i = 0; i < colour_target_count && colour; ++i)
            if (colours_[i].image) {
                format = state_.colours[i].texture->description.format;
                break;
            }
        emit(
            fmt::format("nvn_vk_scale: a pass has attachments of both scales (colour {}x{} "
                        "format 0x{:x}, depth {}x{}): drawn in {}x{}\n",
                        colour_size.width, colour_size.height, format, depth_size.width,
                        depth_size.height, area_.width, area_.height));
    }

    // Taken after the attachments are ready, since attach asks the stream for a command buffer
    // outside the pass to put its barriers in. The timing mark also goes in before the pass
    // starts.
    VkCommandBuffer cmd = stream_.recording();
    if (times_)
        times_->mark(pass_kind());
    const VkRect2D rectangle{{0, 0}, {area_.width, area_.height}};
    const std::uint32_t colour_count = std::min(state_.colour_count, colour_target_count);
    if (!render_pass_objects_) {
        std::array<VkRenderingAttachmentInfo, colour_target_count> colours{};
        // Empty slots keep a null view instead of being closed up, because a fragment output finds
        // its attachment by slot number.
        for (std::uint32_t i = 0; i < colour_count; ++i) {
            // Loading and storing keep the contents across passes. A pass can be ended and
            // reopened on the same targets between two draws, and anything but load would lose
            // what was drawn before.
            colours[i] = {.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                          .imageView = colours_[i].view,
                          .imageLayout = colours_[i].layout,
                          .loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
                          .storeOp = VK_ATTACHMENT_STORE_OP_STORE};
        }
        // A combined depth and stencil image passes the same attachment for both pointers; a
        // missing aspect gives null. Without a depth image the aspect is 0 and both are null.
        const VkImageAspectFlags aspect = depth_.image ? depth_.image->aspect() : 0;
        const VkRenderingAttachmentInfo depth{.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                                              .imageView = depth_.view,
                                              .imageLayout = depth_.layout,
                                              .loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
                                              .storeOp = VK_ATTACHMENT_STORE_OP_STORE};
        const VkRenderingInfo info{
            .sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
            .renderArea = rectangle,
            .layerCount = 1,
            .colorAttachmentCount = colour_count,
            .pColorAttachments = colours.data(),
            .pDepthAttachment = aspect & VK_IMAGE_ASPECT_DEPTH_BIT ? &depth : nullptr,
            .pStencilAttachment = aspect & VK_IMAGE_ASPECT_STENCIL_BIT ? &depth : nullptr};
        vk_.vkCmdBeginRendering(cmd, &info);
    } else {
        PassKey key{};
        auto& [formats, samples, layouts] = key;
        formats.fill(VK_FORMAT_UNDEFINED);
        samples = 1;
        std::array<VkImageView, colour_target_count + 1> views{};
        std::uint32_t view_count = 0;
        // Formats and layouts are stored by slot, but the views are packed. render_pass numbers
        // its attachments in the same slot order with depth last, so the views line up with them
        // in the framebuffer.
        const auto note = [&](std::size_t i, const Attachment& attachment, VkImageLayout layout) {
            if (!attachment.image)
                return;
            formats[i] = attachment.format;
            samples = attachment.image->info().samples;
            layouts[i] = layout;
            views[view_count++] = attachment.view;
        };
        for (std::uint32_t i = 0; i < colour_count; ++i)
            note(i, colours_[i], colours_[i].layout);
        note(colour_target_count, depth_, depth_.layout);
        const VkRenderPass pass = render_pass(key, colour_count);
        const VkRenderPassBeginInfo info{
            .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
            .renderPass = pass,
            .framebuffer = framebuffers_.get(pass, area_.width, area_.height,
                                             std::span(views.data(), view_count)),
            .renderArea = rectangle};
        vk_.vkCmdBeginRenderPass(cmd, &info, VK_SUBPASS_CONTENTS_INLINE);
    }
    // Kept apart from the attachments so that formats() can hand out a span of plain formats.
    // Empty slots read as undefined.
    for (std::uint32_t i = 0; i < colour_target_count; ++i)
        colour_formats_[i] = colours_[i].image ? colours_[i].format : VK_FORMAT_UNDEFINED;
    // Set before the stream and the later hooks are told, so that they find the pass already open.
    open_ = true;
    stream_.pass_began();
    ++counters_.passes;
    summarise();
    if (log_settings_.shapes || log_settings_.ui_frame > 0)
        log_pass();
    if (log_settings_.targets)
        count_targets();
    // The textures are noted now because the bindings may be different by the time end_pass writes
    // the row.
    if (index_ && index_->on(nvn_frame_number())) {
        first_draw_ = draws_ ? draws_() : 0;
        for (std::uint32_t i = 0; i < colour_target_count; ++i)
            pass_textures_[i] = colours_[i].image ? state_.colours[i].texture : nullptr;
        pass_textures_[colour_target_count] = depth_.image ? state_.depth.texture : nullptr;
    }
    if (queries_)
        queries_->pass_opened(cmd);
    return true;
}

// Describes the open pass for whoever needs a matching pipeline. The colour span points into this
// object, so the next begin changes what it shows. Samples come from the last attached colour, and
// depth overrides them when present.
TargetFormats Passes::formats() const {
    const std::uint32_t count = std::min(state_.colour_count, colour_target_count);
    TargetFormats formats{
        .colours = std::span(colour_formats_.data(), count),
        .depth = depth_.image ? depth_.image->info().format : VK_FORMAT_UNDEFINED};
    for (const Attachment& attachment : colours_)
        if (attachment.image)
            formats.samples = attachment.image->info().samples;
    if (depth_.image)
        formats.samples = depth_.image->info().samples;
    return formats;
}

// Gives the render pass for a key, either from the pipeline source, when there is one, or from the
// local cache. A key keeps its colour formats by slot and depth in the slot after the last colour.
VkRenderPass Passes::render_pass(const PassKey& key, std::uint32_t colours) {
    if (pipelines_) {
        // The pipelines drawn in it are made for the same pass without the layout flags.
        const auto& [formats, samples, layouts] = key;
        RenderPassKey pass{.depth_format = std::uint32_t(formats[colour_target_count]),
                           .depth_general = layouts[colour_target_count] == VK_IMAGE_LAYOUT_GENERAL,
                           .colour_count = std::uint8_t(colours),
                           .samples = std::uint8_t(samples)};
        for (std::uint32_t i = 0; i < colours; ++i) {
            pass.colour_formats[i] = std::uint32_t(formats[i]);
            pass.colour_general[i] = layouts[i] == VK_IMAGE_LAYOUT_GENERAL;
        }
        return pipelines_->render_pass(pass);
    }
    if (const auto found = render_passes_.find(key); found != render_passes_.end())
        return found->second;
    const auto& [formats, samples, layouts] = key;
    std::array<VkAttachmentDescription, colour_target_count + 1> attachments{};
    std::array<VkAttachmentReference, colour_target_count> colour_references{};
    VkAttachmentReference depth_reference{VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
    std::uint32_t count = 0;
    // Used slots get consecutive attachment numbers while empty ones are marked unused. Colours in
    // slots 0 and 2 plus depth become attachments 0, 1 and 2, and colour reference 1 stays unused.
    for (std::size_t i = 0; i <= colour_target_count; ++i) {
        VkAttachmentReference reference{VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
        if (formats[i] != VK_FORMAT_UNDEFINED) {
            attachments[count] = {.format = formats[i],
                                  .samples = VkSampleCountFlagBits(samples),
                                  .loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
                                  .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
                                  .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
                                  .stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE,
                                  .initialLayout = layouts[i],
                                  .finalLayout = layouts[i]};
            reference = {count++, layouts[i]};
        }
        if (i < colour_target_count)
            colour_references[i] = reference;
        else
            depth_reference = reference;
    }
    const VkSubpassDescription subpass{
        .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
        .colorAttachmentCount = colours,
        .pColorAttachments = colour_references.data(),
        .pDepthStencilAttachment =
            depth_reference.attachment == VK_ATTACHMENT_UNUSED ? nullptr : &depth_reference};
    const VkRenderPassCreateInfo info{.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
                                      .attachmentCount = count,
                                      .pAttachments = attachments.data(),
                                      .subpassCount = 1,
                                      .pSubpasses = &subpass};
    VkRenderPass pass = VK_NULL_HANDLE;
    check(vk_.vkCreateRenderPass(device_.handle(), &info, nullptr, &pass),
          "vkCreateRenderPass(V.device, &rpci, NULL, &rp)");
    ++counters_.render_passes_made;
    return render_passes_[key] = pass;
}

// Closes the pass in a strict order: queries are told while it is still open, then it ends, then
// come the memory barrier and the index row, both of which belong outside it. Calling it without
// an open pass does nothing.
void Passes::end_pass(VkCommandBuffer cmd) {
    if (!open_)
        return;
    stream_.pass_ended();
    if (queries_)
        queries_->pass_closing(cmd);
    if (render_pass_objects_)
        vk_.vkCmdEndRenderPass(cmd);
    else
        vk_.vkCmdEndRendering(cmd);
    open_ = false;
    // Shader writes to storage during the pass are made visible to whatever follows. The flag is
    // cleared in the same step, so a pass without such writes adds no barrier.
    if (std::exchange(storage_written_, false))
        record_memory_barrier(vk_, cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                              VK_ACCESS_2_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                              VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    if (index_ && index_->on(nvn_frame_number()))
        write_index_row();
}

// After the pass ended: the read-backs of its targets are copies outside it.
void Passes::write_index_row() {
    static constexpr std::array<std::string_view, colour_target_count> colour_labels = {
        "c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"};
    std::array<IndexTarget, colour_target_count + 1> targets;
    std::size_t count = 0;
    const auto add = [&](std::string_view label, const nvn_texture* texture) {
        if (!texture)
            return;
        // A texture finalized since the pass opened is listed without its image.
        targets[count++] = {label, texture,
                            is_live(texture) ? Textures::image_of(*texture) : nullptr};
    };
    for (std::uint32_t i = 0; i < colour_target_count; ++i)
        add(colour_labels[i], pass_textures_[i]);
    add("d", pass_textures_[colour_target_count]);
    // Forgotten once the row's targets are gathered, so that the pointers do not outlast the pass
    // they were noted for.
    pass_textures_ = {};
    index_->pass(nvn_frame_number(),
                 {.first_draw = first_draw_,
                  .last_draw = draws_ ? draws_() : 0,
                  .width = area_.width,
                  .height = area_.height,
                  .scaled = scale_.scaled(),
                  .targets = std::span(targets.data(), count),
                  .scissor_set = state_.scissor_set,
                  .scissor = state_.scissor,
                  .viewport_set = state_.viewport.width != 0 && state_.viewport.height != 0,
                  .viewport = state_.viewport});
}

// The scissor is scaled to the pass first and only then cut to the area, which is already in the
// pass's texels. No scissor means the whole area.
std::optional<PixelRectangle> Passes::clear_area() const {
    return clear_rectangle(
        state_.scissor_set ? std::optional(scaled_rectangle(state_.scissor, scale_)) : std::nullopt,
        area_);
}

// The clear's rectangle in the game's texels of a colour target: the pass area at the game's size,
// limited to the target's level there, and the game's scissor within it.
std::optional<PixelRectangle> Passes::game_clear_area(std::uint32_t target) const {
    AreaSize area = area_;
    // Dividing by the scale goes back to the game's size, rounded up: 1920 at 1.5 gives
    // ceil(1279.999) = 1280. The slack keeps a whole result from growing by one, and the minimum
    // holds it to the level's own size.
    if (scale_.scaled()) {
        const ViewedTexture& viewed = state_.colours[target];
        const VkExtent3D game = colours_[target].image->info().game_level_extent(
            std::uint32_t(std::max(viewed.view.first_level(), 0)));
        area = {std::min(game.width, std::uint32_t(std::ceil(area_.width / scale_.x - 0.001))),
                std::min(game.height, std::uint32_t(std::ceil(area_.height / scale_.y - 0.001)))};
    }
    return clear_rectangle(state_.scissor_set ? std::optional(state_.scissor) : std::nullopt, area);
}

namespace {

// Expects a width and height that are not negative, since they are cast to unsigned.
// clear_rectangle gives only positive ones, and clear_bars filters its own.
VkClearRect clear_rect_of(const PixelRectangle& rectangle) {
    return {{{rectangle.x, rectangle.y},
             {std::uint32_t(rectangle.width), std::uint32_t(rectangle.height)}},
            0,
            1};
}

}  // namespace

// The pass is counted even when summaries are off or the list is full, so the count can exceed the
// number of summaries kept.
void Passes::summarise() {
    ++frame_passes_;
    if (!log_settings_.summaries || summaries_.size() >= summaries_kept)
        return;
    PassSummary summary{
        .area = area_, .depth = depth_.image != nullptr, .first_draw = draws_ ? draws_() : 0};
    const nvn_texture* first_texture = depth_.image ? state_.depth.texture : nullptr;
    const Image* first = nullptr;
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        if (!colours_[i].image)
            continue;
        // Size class and formats come from the lowest attached colour; depth stands in only if
        // there is none.
        if (!first) {
            first = colours_[i].image;
            first_texture = state_.colours[i].texture;
            summary.window = window_target(std::uint32_t(i));
        }
        ++summary.colours;
    }
    if (!first)
        first = depth_.image;
    summary.format = first ? first->info().format : VK_FORMAT_UNDEFINED;
    summary.nvn_format = first_texture ? first_texture->description.format : 0;
    summaries_.push_back(summary);
}

namespace {

// A bound target as the pass lines describe it.
struct LoggedTarget {
    std::int32_t width = 0, height = 0, levels = 0, image_width = 0, image_height = 0;
    std::uint32_t format = 0, level = 0;
    bool scaled = false;
};

// An empty slot gives zeros, which the lines then print. Width and height are the game's for the
// whole texture, the image sizes those of the actual image, so the two differ where a target is
// scaled.
LoggedTarget logged_target(const ViewedTexture& target, const Image* image) {
    if (!image || !target.live())
        return {};
    const TextureDescription& description = target.texture->description;
    return {.width = description.width,
            .height = description.height,
            .levels = description.levels,
            .image_width = std::int32_t(image->info().extent.width),
            .image_height = std::int32_t(image->info().extent.height),
            .format = target.view.has(nvn_texture_view::sets_format) ? target.view.format
                                                                     : description.format,
            .level = std::uint32_t(target.view.first_level()),
            .scaled = image->info().scale.scaled};
}

}  // namespace

void Passes::log_pass() {
    const auto [first_index, colour_count] = attached_colours();
    const bool has_colour = first_index < colour_target_count;
    const LoggedTarget colour =
        has_colour ? logged_target(state_.colours[first_index], colours_[first_index].image)
                   : LoggedTarget{};
    const LoggedTarget depth = logged_target(state_.depth, depth_.image);
    // Each distinct shape is printed once. Its key mixes sizes, formats, scaling and attachment
    // counts; the cap of 256 bounds both the output and the linear search, after which new shapes
    // go unprinted.
    if (log_settings_.shapes && logged_shapes_.size() < 256) {
        std::uint64_t key = 14695981039346656037ull;
        for (const std::uint64_t word :
             {std::uint64_t(colour.width), std::uint64_t(colour.height),
              std::uint64_t(colour.format), std::uint64_t(depth.width), std::uint64_t(depth.height),
              std::uint64_t(colour.scaled) | (std::uint64_t(depth.scaled) << 1u),
              std::uint64_t(colour_count), std::uint64_t(depth_.image != nullptr)})
            key = (key ^ word) * 1099511628211ull;
        if (std::ranges::find(logged_shapes_, key) == logged_shapes_.end()) {
            logged_shapes_.push_back(key);
            emit(fmt::format(
                "nvn_vk_pass: {} colour: {}x{} fmt 0x{:x} levels {} image {}x{} {} | depth: {}x{} "
                "fmt 0x{:x} image {}x{} {} | render area {}x{}{}\n",
                colour_count, colour.width, colour.height, colour.format, colour.levels,
                colour.image_width, colour.image_height, colour.scaled ? "SCALED" : "native",
                depth.width, depth.height, depth.format, depth.image_width, depth.image_height,
                depth.scaled ? "SCALED" : "native", area_.width, area_.height,
                depth_.image ? "" : " (no depth attachment)"));
        }
    }
    // The line is for a single chosen frame and appears for each pass opened in it, numbered in
    // order of opening.
    if (log_settings_.ui_frame > 0 && nvn_frame_number() == log_settings_.ui_frame) {
        const bool window = window_target(first_index);
        const PassProgress progress = progress_ ? progress_() : PassProgress{};
        emit(fmt::format(
            "nvn_vk_ui: pass {}: {} colour, first {}x{} format 0x{:x} level {}{}{} | depth {}x{} "
            "format 0x{:x}{} | image size of the pass {}x{} | {} draws so far, {} dispatches so "
            "far\n",
            frame_pass_number_++, colour_count, colour.width, colour.height, colour.format,
            colour.level, window ? " WINDOW TEXTURE" : "", colour.scaled ? " (scaled)" : "",
            depth.width, depth.height, depth.format, depth.scaled ? " (scaled)" : "", area_.width,
            area_.height, progress.draws, progress.dispatches));
    }
}

// The first colour target gives the size, or the depth target without one.
void Passes::count_targets() {
    // Adds the pass to the rows of its target shape, at the current frame. With neither colour nor
    // depth the size is zero.
    const auto [first_index, colour_count] = attached_colours();
    const LoggedTarget colour =
        first_index < colour_target_count
            ? logged_target(state_.colours[first_index], colours_[first_index].image)
            : LoggedTarget{};
    const LoggedTarget depth = logged_target(state_.depth, depth_.image);
    const LoggedTarget& sized = colour_count != 0 ? colour : depth;
    target_rows_.count({.width = sized.width,
                        .height = sized.height,
                        .level = sized.level,
                        .colours = colour_count,
                        .first_format = colour.format,
                        .depth_format = depth.format},
                       nvn_frame_number(), fight_);
}

// Returns the lowest attached colour slot and the number attached. The slot is colour_target_count
// when there is none, which callers must test before using it as an index.
std::pair<std::uint32_t, std::uint32_t> Passes::attached_colours() const {
    std::uint32_t first_index = colour_target_count;
    std::uint32_t colour_count = 0;
    for (std::uint32_t i = 0; i < colour_target_count; ++i) {
        if (!colours_[i].image)
            continue;
        ++colour_count;
        if (first_index == colour_target_count)
            first_index = i;
    }
    return {first_index, colour_count};
}

// A target on the HUD list counts as the window's too. The index check comes first because callers
// pass on the "none" value of attached_colours.
bool Passes::window_target(std::uint32_t first_index) const {
    if (first_index >= colour_target_count)
        return false;
    const ScaleLists& lists = textures_.scale_lists();
    const nvn_texture* first = state_.colours[first_index].texture;
    return first && (lists.window.contains(first) || lists.hud.contains(first));
}

// The pass as its stamp names it: the area, the colour count, the first colour target's format,
// whether it has depth and whether it draws into the window, then 0.
PassKind Passes::pass_kind() const {
    const auto [first_index, colour_count] = attached_colours();
    const std::uint32_t format =
        first_index < colour_target_count
            ? logged_target(state_.colours[first_index], colours_[first_index].image).format
            : 0;
    return {area_.width,
            area_.height,
            colour_count,
            format,
            depth_.image != nullptr,
            window_target(first_index),
            0};
}

// Handles the clear inside the pass where possible. An empty result means that nothing is left to
// do, whether it was recorded, drawn by the masked_clear_ hook or covered nothing; a returned
// ClearTexture is work the caller still has to carry out.
std::optional<cmd::ClearTexture> Passes::clear_colour(const cmd::ClearColor& clear) {
    if (!state_.targets_bound || state_.render_disabled || clear.target >= state_.colour_count)
        return std::nullopt;
    const ViewedTexture& target = state_.colours[clear.target];
    if (!target.live() || (clear.channel_mask & 0xF) == 0)
        return std::nullopt;
    const std::uint32_t format = target.view.has(nvn_texture_view::sets_format)
                                     ? target.view.format
                                     : target.texture->description.format;
    // The split comes before begin, as a command buffer can be submitted only while no pass is
    // open.
    split_if_due();
    if (!begin() || !colours_[clear.target].image)
        return std::nullopt;
    const std::optional<PixelRectangle> area = clear_area();
    if (!area)
        return std::nullopt;
    ++counters_.clears;
    // vkCmdClearAttachments writes every channel, so it serves only when the mask includes each
    // channel that the format has. A mask of 0x3 is enough for a two-channel format but not for a
    // four-channel one.
    if (!mask_covers_format(clear.channel_mask, format)) {
        // The hook gets the rectangle in the pass's texels. When it reports that it drew the
        // clear, nothing is handed back.
        if (masked_clear_ && masked_clear_(clear, *area))
            return std::nullopt;
        // Else the texels change outside the pass, in the game's texels, on the target's own
        // slice of a 3D texture.
        const std::optional<PixelRectangle> texels = game_clear_area(clear.target);
        if (!texels)
            return std::nullopt;
        const bool three_d = target.texture->description.target == texture::Target::tex_3d;
        return cmd::ClearTexture{
            .target = target,
            .whole_level = false,
            .region = {texels->x, texels->y, three_d ? target.view.first_layer() : 0, texels->width,
                       texels->height, 1},
            .channel_mask = clear.channel_mask,
            .kind = clear.kind,
            .color = clear.color};
    }
    // colorAttachment names the slot, not a packed number, which fits the way begin leaves empty
    // slots in place.
    VkClearAttachment attachment{.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
                                 .colorAttachment = clear.target};
    // Floats and integers alike, as the game stored them.
    static_assert(sizeof attachment.clearValue.color == sizeof clear.color);
    std::memcpy(&attachment.clearValue.color, clear.color.data(), sizeof clear.color);
    const VkClearRect rectangle = clear_rect_of(*area);
    vk_.vkCmdClearAttachments(stream_.recording(), 1, &attachment, 1, &rectangle);
    return std::nullopt;
}

// Blackens the given bars on colour slot 0 of the pass already open; it never opens one. Bars are
// taken in the pass's texels, without scaling or cutting to the area, so the caller has to keep
// them within it.
void Passes::clear_bars(std::span<const PixelRectangle> bars) {
    if (!open_ || !colours_[0].image || bars.empty())
        return;
    const VkClearAttachment attachment{.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
                                       .colorAttachment = 0,
                                       .clearValue = {.color = {.float32 = {0, 0, 0, 1}}}};
    // Bars without extent are dropped because Vulkan does not accept a clear rectangle of zero
    // width or height. If none remain, no command is recorded.
    std::vector<VkClearRect> rectangles;
    for (const PixelRectangle& bar : bars)
        if (bar.width > 0 && bar.height > 0)
            rectangles.push_back(clear_rect_of(bar));
    if (rectangles.empty())
        return;
    vk_.vkCmdClearAttachments(stream_.recording(), 1, &attachment, std::uint32_t(rectangles.size()),
                              rectangles.data());
    counters_.clears += rectangles.size();
}

void Passes::clear_depth_stencil(const cmd::ClearDepthStencil& clear) {
    if (!state_.targets_bound || state_.render_disabled || !state_.depth.live())
        return;
    // Only eight stencil bits count. With no depth clear and a mask of 0 there is nothing to
    // write, so the function returns before it would open a pass.
    const std::uint32_t stencil_mask = clear.stencil_mask & 0xFF;
    if (!clear.clear_depth && stencil_mask == 0)
        return;
    split_if_due();
    if (!begin() || !depth_.image)
        return;
    // The same guard as colour clears: an empty rectangle clears nothing.
    const std::optional<PixelRectangle> area = clear_area();
    if (!area)
        return;
    VkImageAspectFlags aspects = (clear.clear_depth ? VK_IMAGE_ASPECT_DEPTH_BIT : 0u) |
                                 (stencil_mask != 0 ? VK_IMAGE_ASPECT_STENCIL_BIT : 0u);
    // Asking for an aspect that the image lacks is not allowed, so a stencil clear on a depth-only
    // format falls away here.
    aspects &= depth_.image->aspect();
    // An attachment clear ignores the stencil write mask. A partial mask such as 0x0F therefore
    // goes to the stencil_clear_ hook, and the stencil aspect is taken out so that the command
    // below does not overwrite the protected bits. Depth, if asked for, is still cleared there.
    if ((aspects & VK_IMAGE_ASPECT_STENCIL_BIT) && stencil_mask != 0xFF) {
        if (stencil_clear_)
            stencil_clear_(stencil_mask, std::uint32_t(clear.stencil) & 0xFF, *area);
        else
            missing("ClearDepthStencil with a partial stencil write mask");
        aspects &= ~VkImageAspectFlags(VK_IMAGE_ASPECT_STENCIL_BIT);
    }
    if (aspects == 0)
        return;
    const VkClearAttachment attachment{
        .aspectMask = aspects,
        .clearValue = {.depthStencil = {clear.depth, std::uint32_t(clear.stencil) & 0xFF}}};
    const VkClearRect rectangle = clear_rect_of(*area);
    vk_.vkCmdClearAttachments(stream_.recording(), 1, &attachment, 1, &rectangle);
    ++counters_.clears;
}

}  // namespace ks::gfx::vk
