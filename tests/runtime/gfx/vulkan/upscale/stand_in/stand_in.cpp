/*
 * Plays two vendor upscaling interfaces, the amd one and the ngx one, behind C functions that do
 * no upscaling. A test writes the wanted results into the global stand_in, and the functions
 * return them and record there what they were called with. The amd side reads linked headers, each
 * cast according to its type tag, while the ngx side takes named parameters. Creating an amd
 * context also saves the Vulkan device and its function getter, which a later dispatch needs to
 * paint its output image.
 */
#include "tests/runtime/gfx/vulkan/upscale/stand_in/stand_in.h"

#include <cstring>
#include <string_view>

#include "gfx/vulkan/upscale/amd_api.h"
#include "gfx/vulkan/upscale/ngx_api.h"

using namespace ks::gfx::vk;

extern "C" {

// Exported under its plain name, so code outside this library can reach the same object that the
// functions use. The two sides count success differently: 0 on the amd side, 1 on the ngx side,
// hence the differing defaults.
__attribute__((visibility("default"))) StandInScript stand_in = {
    .version_count = 0,
    .ids = {},
    .names = {},
    .provider_name = nullptr,
    .query_result = 0,
    .create_result = 0,
    .dispatch_result = 0,
    .configure_result = 0,
    .messages_on_create = 0,
    .init_result = 1,
    .capabilities_result = 1,
    .allocate_result = 1,
    .available = 1,
    .needs_driver = 0,
    .feature_init_result = 0,
};

namespace {

// Only the addresses of these objects matter: they are handed out as opaque contexts, parameter
// sets and feature handles, and no function here looks inside one.
struct Object {
    int kind;
};
// Both are taken from the Vulkan backend link of the latest create that carried one, and outlive
// the context made with it.
VkDevice device = VK_NULL_HANDLE;
PFN_vkGetDeviceProcAddr device_proc = nullptr;

// Clears the image to the script's colour as a vendor's own pass would write it, with the barrier
// that makes the write visible to what follows.
void paint(VkCommandBuffer cmd, const amd::Resource& image) {
    // Painting is optional, and it is skipped as long as no create has supplied the device's
    // function getter.
    if (!stand_in.paint || !device_proc)
        return;
    // The commands are looked up through the caller's getter at each paint, so they belong to the
    // device saved last.
    auto clear =
        reinterpret_cast<PFN_vkCmdClearColorImage>(device_proc(device, "vkCmdClearColorImage"));
    auto barrier =
        reinterpret_cast<PFN_vkCmdPipelineBarrier>(device_proc(device, "vkCmdPipelineBarrier"));
    VkClearColorValue value{};
    // The colour is copied as floats, so it must fit the four floats of the clear value and suits
    // float or normalized images, not integer ones.
    std::memcpy(value.float32, stand_in.colour, sizeof stand_in.colour);
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The clear changes no layout: the caller must have the image in the general layout and the
    // command buffer outside a render pass.
    clear(cmd, static_cast<VkImage>(image.resource), VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
    const VkMemoryBarrier written{
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
        .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
        .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};
    // What reads the image next is not known here, so the barrier covers all later commands and
    // all memory access.
    barrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &written,
            0, nullptr, 0, nullptr);
}
// Handed out in turn and reused after 64: creates 0 to 63 get distinct addresses, and create 64
// gets the first again.
Object contexts[64];
int next_context = 0;
// Entry 0 stands for the capability parameters and entry 1 for allocated ones. The free function
// tells the two apart by address alone.
Object parameter_objects[4];
Object features[64];
int next_feature = 0;

}  // namespace

#define STAND_IN extern "C" __attribute__((visibility("default")))

// Versions are asked for in two steps: a call without an id array gets the count, and a second
// call with arrays gets the ids and names.
STAND_IN std::uint32_t stand_in_query(amd::Context*, amd::Header* chain) {
    ++stand_in.queries;
    if (chain->type == amd::type::query_versions) {
        auto* query = reinterpret_cast<amd::QueryVersions*>(chain);
        // A scripted failure returns before the count or the arrays are touched. It applies to the
        // version list only; other queries answer 0.
        if (stand_in.query_result)
            return stand_in.query_result;
        if (!query->ids) {
            *query->count = std::uint64_t(stand_in.version_count);
            return 0;
        }
        // Bounded by the caller's count and by 16: a count of 3 fills entries 0 to 2.
        for (std::uint64_t i = 0; i < *query->count && i < 16; ++i) {
            query->ids[i] = stand_in.ids[i];
            query->names[i] = stand_in.names[i];
        }
        return 0;
    }
    if (chain->type == amd::type::query_provider_version)
        reinterpret_cast<amd::QueryProviderVersion*>(chain)->name = stand_in.provider_name;
    return 0;
}

// Records the whole request before deciding the result, so a test can inspect the arguments of a
// create that was told to fail.
STAND_IN std::uint32_t stand_in_create(amd::Context* context, amd::Header* chain, const void*) {
    ++stand_in.creates;
    // Starting again from zero makes the recorded types describe the latest create alone.
    stand_in.chain_length = 0;
    // At most eight links are visited. A version override or Vulkan backend link further along
    // would be neither recorded nor used.
    for (const amd::Header* link = chain; link && stand_in.chain_length < 8; link = link->next) {
        stand_in.chain_types[stand_in.chain_length++] = link->type;
        if (link->type == amd::type::override_version)
            stand_in.override_id = reinterpret_cast<const amd::OverrideVersion*>(link)->id;
        if (link->type == amd::type::backend_vulkan) {
            const auto* backend = reinterpret_cast<const amd::BackendVulkan*>(link);
            device = backend->device;
            device_proc = backend->get_device_proc;
        }
    }
    // The first link alone decides what kind of context this is; the others only add options.
    if (chain->type == amd::type::create_upscale) {
        const auto* create = reinterpret_cast<const amd::CreateUpscale*>(chain);
        stand_in.create_flags = create->flags;
        stand_in.max_render[0] = create->max_render.width;
        stand_in.max_render[1] = create->max_render.height;
        stand_in.max_upscale[0] = create->max_upscale.width;
        stand_in.max_upscale[1] = create->max_upscale.height;
        // Message types alternate from 0, so three messages come as 0, 1, 0. They are sent during
        // the create, even one about to fail, and the caller must supply the callback when the
        // script asks for any.
        for (int i = 0; i < stand_in.messages_on_create; ++i)
            create->message(i % 2 ? 1 : 0, L"a message of the stand-in");
    } else if (chain->type == amd::type::create_frame_generation) {
        const auto* create = reinterpret_cast<const amd::CreateFrameGeneration*>(chain);
        stand_in.display[0] = create->display.width;
        stand_in.display[1] = create->display.height;
        // The same fields hold the render limit of an upscale create, so they show whichever
        // create came last.
        stand_in.max_render[0] = create->max_render.width;
        stand_in.max_render[1] = create->max_render.height;
        stand_in.back_buffer_format = create->back_buffer_format;
    }
    // A failing create leaves the caller's context unwritten and the live count unchanged.
    if (stand_in.create_result)
        return stand_in.create_result;
    *context = &contexts[next_context++ % 64];
    ++stand_in.live_contexts;
    return 0;
}

STAND_IN std::uint32_t stand_in_destroy(amd::Context* context, const void*) {
    ++stand_in.destroys;
    // Returns to zero once every successful create has been matched by a destroy.
    --stand_in.live_contexts;
    *context = nullptr;
    return 0;
}

STAND_IN std::uint32_t stand_in_configure(amd::Context*, const amd::Header*) {
    ++stand_in.configures;
    return stand_in.configure_result;
}

// One entry point serves upscaling, frame preparation and frame generation, told apart by the type
// of the first link. They share one scripted result, and the arguments are recorded even when it
// is a failure.
STAND_IN std::uint32_t stand_in_dispatch(amd::Context*, const amd::Header* chain) {
    ++stand_in.dispatches;
    stand_in.dispatch_type = chain->type;
    if (chain->type == amd::type::dispatch_upscale) {
        const auto* dispatch = reinterpret_cast<const amd::DispatchUpscale*>(chain);
        stand_in.colour_format = dispatch->colour.format;
        stand_in.output_usage = dispatch->output.usage;
        stand_in.motion_usage = dispatch->motion.usage;
        stand_in.motion_scale[0] = dispatch->motion_scale[0];
        stand_in.motion_scale[1] = dispatch->motion_scale[1];
        stand_in.reset = dispatch->reset;
        stand_in.render[0] = dispatch->render.width;
        stand_in.render[1] = dispatch->render.height;
        stand_in.upscale[0] = dispatch->upscale.width;
        stand_in.upscale[1] = dispatch->upscale.height;
        // The image is painted on success only, so after a failed dispatch the output keeps what
        // the caller had in it.
        if (!stand_in.dispatch_result)
            paint(dispatch->cmd, dispatch->output);
    } else if (chain->type == amd::type::prepare_frame_generation) {
        const auto* prepare = reinterpret_cast<const amd::PrepareFrameGeneration*>(chain);
        ++stand_in.prepares;
        stand_in.prepare_frame_id = prepare->frame_id;
        // Shared with the upscale dispatch: the value is that of the latest of the two calls.
        stand_in.render[0] = prepare->render.width;
        stand_in.render[1] = prepare->render.height;
        std::memcpy(stand_in.position, prepare->position, sizeof stand_in.position);
    } else if (chain->type == amd::type::dispatch_frame_generation) {
        const auto* generate = reinterpret_cast<const amd::DispatchFrameGeneration*>(chain);
        ++stand_in.generations;
        stand_in.generate_frame_id = generate->frame_id;
        stand_in.generate_reset = generate->reset;
        stand_in.generate_colour_format = generate->present_colour.format;
        // Only the first output is recorded and painted.
        stand_in.generated_usage = generate->outputs[0].usage;
        if (!stand_in.dispatch_result)
            paint(generate->cmd, generate->outputs[0]);
    }
    return stand_in.dispatch_result;
}

// The driver runtime's side.
STAND_IN ngx::Result stand_in_start(const char*, int, const char*, const wchar_t*, VkInstance,
                                    VkPhysicalDevice, VkDevice, const ngx::FeatureInfo*, int) {
    ++stand_in.inits;
    return stand_in.init_result;
}
STAND_IN ngx::Result stand_in_start_ext(const char*, int, const char*, const wchar_t*, VkInstance,
                                        VkPhysicalDevice, VkDevice, PFN_vkGetInstanceProcAddr,
                                        PFN_vkGetDeviceProcAddr, const ngx::FeatureInfo*, int) {
    // Counted apart from the other start function, so a test can tell which of the two was called,
    // though both return the same scripted result.
    ++stand_in.init_ext_calls;
    return stand_in.init_result;
}
STAND_IN ngx::Result stand_in_stop(VkDevice) {
    ++stand_in.shutdowns;
    return 1;
}
STAND_IN ngx::Result stand_in_capabilities(ngx::Parameters** parameters) {
    // On this side anything but 1 is a failure, which leaves the caller's pointer and the live
    // count as they were.
    if (stand_in.capabilities_result != 1)
        return stand_in.capabilities_result;
    *parameters = reinterpret_cast<ngx::Parameters*>(&parameter_objects[0]);
    ++stand_in.capability_objects_live;
    return 1;
}
STAND_IN ngx::Result stand_in_allocate(ngx::Parameters** parameters) {
    if (stand_in.allocate_result != 1)
        return stand_in.allocate_result;
    *parameters = reinterpret_cast<ngx::Parameters*>(&parameter_objects[1]);
    ++stand_in.parameters_live;
    return 1;
}
STAND_IN ngx::Result stand_in_free_parameters(ngx::Parameters* parameters) {
    // Capability parameters have their own live count, so a leak of one kind cannot be hidden by
    // an extra free of the other.
    if (parameters == reinterpret_cast<ngx::Parameters*>(&parameter_objects[0]))
        --stand_in.capability_objects_live;
    else
        --stand_in.parameters_live;
    return 1;
}
STAND_IN ngx::Result stand_in_create_feature(VkDevice, VkCommandBuffer, int kind, ngx::Parameters*,
                                             ngx::Handle** handle) {
    // Noted before the result is decided, so a failed create changes the kind too.
    stand_in.last_feature_kind = kind;
    // Both 0 and 1 mean success here, so a script that leaves this at zero still gets features.
    // The start functions differ: they return their value as it is.
    if (stand_in.create_feature_result && stand_in.create_feature_result != 1)
        return stand_in.create_feature_result;
    *handle = reinterpret_cast<ngx::Handle*>(&features[next_feature++ % 64]);
    ++stand_in.features_created;
    ++stand_in.live_features;
    return 1;
}
STAND_IN ngx::Result stand_in_release_feature(ngx::Handle*) {
    ++stand_in.features_released;
    --stand_in.live_features;
    return 1;
}
STAND_IN ngx::Result stand_in_evaluate(VkCommandBuffer, const ngx::Handle*, const ngx::Parameters*,
                                       void*) {
    ++stand_in.evaluations;
    // The handle is not consulted: an evaluation counts as frame generation when the feature
    // requested last was of that kind. The order of creates therefore matters to a test that uses
    // both kinds.
    if (stand_in.last_feature_kind == ngx::frame_generation)
        ++stand_in.dlssg_evaluations;
    // Zero stands for no scripted failure and becomes 1, the success value of this side.
    return stand_in.evaluate_result ? stand_in.evaluate_result : 1;
}
STAND_IN void stand_in_set_pointer(ngx::Parameters*, const char* name, void* value) {
    // Keeps whether an image was given, not which one; setting the name to null clears the flag
    // again.
    if (std::string_view(name) == "DLSSG.HUDLess")
        stand_in.hudless_given = value != nullptr;
}
STAND_IN void stand_in_set_int(ngx::Parameters*, const char* name, int value) {
    // Names the tests have no field for are dropped silently, here and in the other setters.
    const std::string_view key = name;
    if (key == "PerfQualityValue")
        stand_in.quality = value;
    else if (key == "Reset")
        stand_in.feature_reset = value;
}
STAND_IN void stand_in_set_uint(ngx::Parameters*, const char* name, unsigned value) {
    const std::string_view key = name;
    if (key == "Width")
        stand_in.feature_width = value;
    else if (key == "Height")
        stand_in.feature_height = value;
    else if (key == "OutWidth")
        stand_in.out_width = value;
    else if (key == "OutHeight")
        stand_in.out_height = value;
    else if (key == "DLSSG.BackbufferFormat")
        stand_in.back_buffer_format_ngx = value;
    else if (key == "DLSSG.Reset")
        stand_in.dlssg_reset = int(value);
}
STAND_IN void stand_in_set_float(ngx::Parameters*, const char* name, float value) {
    const std::string_view key = name;
    if (key == "Jitter.Offset.X")
        stand_in.jitter[0] = value;
    else if (key == "Jitter.Offset.Y")
        stand_in.jitter[1] = value;
    else if (key == "MV.Scale.X")
        stand_in.mv_scale[0] = value;
    else if (key == "MV.Scale.Y")
        stand_in.mv_scale[1] = value;
    else if (key == "DLSSG.CameraNear")
        stand_in.camera_near = value;
    else if (key == "DLSSG.CameraFar")
        stand_in.camera_far = value;
}
// Values written by the setters are not read back: four names answer from the script, and any
// other name gives 0, still with a success result.
STAND_IN ngx::Result stand_in_get_int(ngx::Parameters*, const char* name, int* value) {
    const std::string_view key = name;
    *value = key == "SuperSampling.Available"            ? stand_in.available
             : key == "SuperSampling.NeedsUpdatedDriver" ? stand_in.needs_driver
             : key == "SuperSampling.FeatureInitResult"  ? stand_in.feature_init_result
             : key == "FrameGeneration.Available"        ? stand_in.fg_available
                                                         : 0;
    return 1;
}

}  // extern "C"
