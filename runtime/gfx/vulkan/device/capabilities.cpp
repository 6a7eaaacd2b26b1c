/*
 * Turns what the driver reports and what the settings ask for into the choices the device is made
 * with, and into log lines that explain them. plan_extensions comes first and yields the extension
 * names to enable and a mask of the feature structures to chain. decide_capabilities then combines
 * that plan with the filled feature structures, and can refuse the device.
 * lacking_dynamic_state3_call is a last check on the loaded call table. No state is kept between
 * the calls: the facts, settings and plan are handed in, so the same ones must be given to each
 * step.
 */
#include "gfx/vulkan/device/capabilities.h"

#include <fmt/format.h>
#include <algorithm>

namespace ks::gfx::vk {
namespace {

const char* yes_no(bool value) { return value ? "yes" : "NO"; }

// An unset value gives false for either `on`, so this separates three states. `number_set(x,
// false)` is true just for an explicit 0, and its negation therefore means "unset or nonzero",
// which is how switches that default to on are tested below.
bool number_set(const std::optional<std::int64_t>& value, bool on) {
    return value && ((*value != 0) == on);
}

// One row of the extension table: the extension, the structure it chains and whether the
// switches and the GPU let it be enabled when the driver offers it.
struct OptionalExtension {
    // The plan stores this pointer, not a copy of the text, so it must point at a string that
    // outlives the plan, such as a literal.
    const char* name;
    // Bits of `Chained`, already cast for the plan's mask.
    std::uint32_t chained;
};

// Says only whether the extension is wanted. The switch overrides the driver exclusions in both
// directions, so a nonzero value asks for it even on Qualcomm, but it still has to be offered by
// the driver to be enabled.
bool vertex_input_wanted(const DriverFacts& facts, const DeviceSettings& settings) {
    if (settings.vertex_input)
        return *settings.vertex_input != 0;
    return facts.properties.vendorID != vendor_qualcomm && !old_intel_driver(facts);
}

}  // namespace

bool DriverFacts::offers(std::string_view extension) const {
    return std::ranges::find(extensions, extension) != extensions.end();
}

// The lambda compares a C string with a string_view, so the text is compared and not the pointer.
// True means the extension was requested; whether its feature bit is on is a separate question,
// which decide_capabilities asks as well.
bool ExtensionPlan::enables(std::string_view extension) const {
    return std::ranges::any_of(enable, [&](const char* name) { return name == extension; });
}

// True for Intel's proprietary Windows driver below 101.5000. Intel's other drivers, such as
// Mesa's on Linux, have another driver id and give false.
bool old_intel_driver(const DriverFacts& facts) {
    if (facts.driver_id != VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS)
        return false;
    const std::uint32_t version = facts.properties.driverVersion;
    // The minor number is the low 14 bits and the major number sits above them: 0x194000 is 101 <<
    // 14 and 0x198000 is 102 << 14. So 100.9999 is old by the first test, 101.4999 by the second,
    // and 101.5000 is not old. The upper bound matters: without it 102.100 would count as old,
    // because its minor number is below 5000.
    return version < 0x194000 || (version < 0x198000 && (version & 0x3fff) < 5000);
}

ExtensionPlan plan_extensions(const DriverFacts& facts, const DeviceSettings& settings) {
    ExtensionPlan plan;
    const std::uint32_t vendor = facts.properties.vendorID;
    // The chain bit is set only together with the name, so a feature structure is never asked for
    // without its extension. The result tells whether the extension went in; the checkpoint
    // message and the FSR 4 count rely on it.
    auto enable_if_offered = [&](const char* name, std::uint32_t chained = 0) {
        if (!facts.offers(name))
            return false;
        plan.enable.push_back(name);
        plan.chained |= chained;
        return true;
    };
    auto bit = [](Chained chained) { return static_cast<std::uint32_t>(chained); };

    // Has to be settled before the pipeline library test below, which reads it. An explicit switch
    // wins; otherwise only the old Intel driver gets render passes. A device without dynamic
    // rendering is caught later, in decide_capabilities.
    plan.render_passes =
        settings.render_passes ? *settings.render_passes != 0 : old_intel_driver(facts);

    // Not checked against the offered list, since the renderer cannot present without it: a driver
    // that lacks it makes vkCreateDevice fail.
    plan.enable.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    // Vulkan requires this one to be enabled whenever a device offers it. The name is spelled out
    // because its macro lives in the beta header.
    enable_if_offered("VK_KHR_portability_subset", bit(Chained::portability_subset));
    if (vertex_input_wanted(facts, settings))
        enable_if_offered(VK_EXT_VERTEX_INPUT_DYNAMIC_STATE_EXTENSION_NAME,
                          bit(Chained::vertex_input_dynamic));
    enable_if_offered(VK_EXT_CUSTOM_BORDER_COLOR_EXTENSION_NAME,
                      bit(Chained::custom_border_colour));
    enable_if_offered(VK_EXT_PROVOKING_VERTEX_EXTENSION_NAME, bit(Chained::provoking_vertex));
    enable_if_offered(VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME, bit(Chained::index_uint8));
    enable_if_offered(VK_EXT_PRIMITIVE_TOPOLOGY_LIST_RESTART_EXTENSION_NAME,
                      bit(Chained::list_restart));
    enable_if_offered(VK_EXT_VERTEX_ATTRIBUTE_DIVISOR_EXTENSION_NAME,
                      bit(Chained::attribute_divisor));
    // Without the rest of it (KS_VK_EDS3=0) the extension still sets the game's depth mode of
    // -1 to 1 as dynamic state.
    enable_if_offered(VK_EXT_EXTENDED_DYNAMIC_STATE_3_EXTENSION_NAME, bit(Chained::dynamic_state3));
    enable_if_offered(VK_EXT_DEPTH_CLIP_CONTROL_EXTENSION_NAME, bit(Chained::depth_clip_control));
    // The graphics extension depends on the KHR one, so they go in as a pair or not at all; two
    // calls of enable_if_offered could leave one without the other. Only the graphics extension
    // has a feature structure, hence the single chain bit.
    if (facts.offers(VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME) &&
        facts.offers(VK_EXT_GRAPHICS_PIPELINE_LIBRARY_EXTENSION_NAME) &&
        settings.pipeline_library_mode() != 0 && !plan.render_passes) {
        plan.enable.push_back(VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME);
        plan.enable.push_back(VK_EXT_GRAPHICS_PIPELINE_LIBRARY_EXTENSION_NAME);
        plan.chained |= bit(Chained::graphics_pipeline_library);
        plan.pipeline_library = true;
    }
    enable_if_offered(VK_EXT_DEVICE_FAULT_EXTENSION_NAME, bit(Chained::device_fault));

    if (settings.checkpoints) {
        const bool offered = enable_if_offered(VK_NV_DEVICE_DIAGNOSTIC_CHECKPOINTS_EXTENSION_NAME);
        plan.lines.push_back(fmt::format(
            "nvn_vk: KS_VK_CHECKPOINTS=1: {}\n",
            offered ? "a checkpoint before every draw and dispatch "
                      "(VK_NV_device_diagnostic_checkpoints); a lost device prints the last ones "
                      "the GPU passed"
                    : "the driver has no VK_NV_device_diagnostic_checkpoints: off"));
    }
    if (vendor == vendor_nvidia && settings.dlss_folder) {
        // Both or neither, which is why decide_capabilities can test for VK_NVX_binary_import
        // alone.
        if (facts.offers("VK_NVX_binary_import") && facts.offers("VK_NVX_image_view_handle")) {
            plan.enable.push_back("VK_NVX_binary_import");
            plan.enable.push_back("VK_NVX_image_view_handle");
            plan.lines.push_back(
                fmt::format("nvn_vk_dlss: nvngx_dlss.dll found in {}: the device is made with "
                            "VK_NVX_binary_import and VK_NVX_image_view_handle\n",
                            *settings.dlss_folder));
        } else {
            plan.lines.push_back(
                "nvn_vk_dlss: nvngx_dlss.dll found, but the driver has no VK_NVX_binary_import / "
                "VK_NVX_image_view_handle\n");
        }
    }
    if (vendor == vendor_amd && settings.fsr4_folder) {
        // Each extension is enabled on its own, and the returned bool adds 0 or 1 to the count: a
        // driver offering two of them gives 2. A missing one does not hold back the others.
        for (const auto& [name, chained] : {
                 OptionalExtension{"VK_KHR_cooperative_matrix", bit(Chained::cooperative_matrix)},
                 OptionalExtension{"VK_EXT_shader_float8", bit(Chained::shader_float8)},
                 OptionalExtension{"VK_KHR_compute_shader_derivatives",
                                   bit(Chained::compute_derivatives)},
             })
            plan.fsr4_extensions += enable_if_offered(name, chained);
        plan.lines.push_back(fmt::format(
            "nvn_vk_fsr4: amd_fidelityfx_loader_vk.dll found in {}: the device is made with {} of "
            "the 3 extensions of the FSR 4 models (cooperative matrix, 8-bit floats, compute "
            "derivatives)\n",
            *settings.fsr4_folder, plan.fsr4_extensions));
    }
    enable_if_offered(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    // Unset counts as wanted; only an explicit 0 leaves the extension out.
    if (!number_set(settings.push_descriptors, false))
        enable_if_offered(VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME);
    return plan;
}

// `features` must already hold the device's answers. A structure is filled only if its extension
// was planned and chained, so the extension test stands before the feature bit in the conditions
// below.
CapabilityVerdict decide_capabilities(const DriverFacts& facts, const ExtensionPlan& plan,
                                      FeatureChain& features, const DeviceSettings& settings) {
    CapabilityVerdict verdict;
    Capabilities& caps = verdict.caps;
    const bool intel_old = old_intel_driver(facts);
    const bool no_dynamic_rendering = !features.v13.dynamicRendering;
    // This can be true when the plan's own flag is false, so later decisions must read the
    // capability and not the plan.
    caps.render_passes = plan.render_passes || no_dynamic_rendering;

    const auto& eds3 = features.dynamic_state3;
    caps.vertex_input_dynamic = plan.enables(VK_EXT_VERTEX_INPUT_DYNAMIC_STATE_EXTENSION_NAME) &&
                                features.vertex_input.vertexInputDynamicState;
    // Both bits are needed: the second allows a sampler with a custom border colour to be made
    // without naming the image format.
    caps.custom_border_colour = plan.enables(VK_EXT_CUSTOM_BORDER_COLOR_EXTENSION_NAME) &&
                                features.border_colour.customBorderColors &&
                                features.border_colour.customBorderColorWithoutFormat;
    caps.provoking_vertex_last = plan.enables(VK_EXT_PROVOKING_VERTEX_EXTENSION_NAME) &&
                                 features.provoking_vertex.provokingVertexLast;
    caps.index_uint8 =
        plan.enables(VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME) && features.index_uint8.indexTypeUint8;
    caps.list_restart = plan.enables(VK_EXT_PRIMITIVE_TOPOLOGY_LIST_RESTART_EXTENSION_NAME) &&
                        features.list_restart.primitiveTopologyListRestart;
    caps.attribute_divisor = plan.enables(VK_EXT_VERTEX_ATTRIBUTE_DIVISOR_EXTENSION_NAME);
    // Kept apart from dynamic_state3, so KS_VK_EDS3=0 does not turn it off. It needs two
    // extensions and a feature bit from each.
    caps.depth_clip_dynamic = plan.enables(VK_EXT_EXTENDED_DYNAMIC_STATE_3_EXTENSION_NAME) &&
                              plan.enables(VK_EXT_DEPTH_CLIP_CONTROL_EXTENSION_NAME) &&
                              features.depth_clip_control.depthClipControl &&
                              eds3.extendedDynamicState3DepthClipNegativeOneToOne;
    // All or nothing: one missing state puts the whole group back into the pipeline key. Depth
    // clamp is the exception, waived when the device has no depthClamp, as it can then never be
    // switched on. A driver lacking only the sample mask bit gives false.
    caps.dynamic_state3 =
        !number_set(settings.dynamic_state3, false) &&
        plan.enables(VK_EXT_EXTENDED_DYNAMIC_STATE_3_EXTENSION_NAME) &&
        eds3.extendedDynamicState3ColorBlendEnable &&
        eds3.extendedDynamicState3ColorBlendEquation && eds3.extendedDynamicState3ColorWriteMask &&
        eds3.extendedDynamicState3PolygonMode && eds3.extendedDynamicState3AlphaToCoverageEnable &&
        eds3.extendedDynamicState3SampleMask &&
        (eds3.extendedDynamicState3DepthClampEnable || !features.core.features.depthClamp);
    // What the driver has, not what is in use: with KS_VK_GPL=0 this can be true while
    // pipeline_libraries is false. The reason text below depends on that difference.
    caps.pipeline_library_offered = facts.offers(VK_EXT_GRAPHICS_PIPELINE_LIBRARY_EXTENSION_NAME) &&
                                    facts.offers(VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME);
    caps.shader_object_offered = facts.offers("VK_EXT_shader_object");
    // Must follow the assignments of dynamic_state3, vertex_input_dynamic and render_passes, which
    // it reads. The render pass test is repeated because the plan did not yet know whether the
    // device has dynamic rendering.
    caps.pipeline_libraries =
        plan.pipeline_library && features.pipeline_library.graphicsPipelineLibrary &&
        caps.dynamic_state3 && caps.vertex_input_dynamic && !caps.render_passes;
    caps.device_fault =
        plan.enables(VK_EXT_DEVICE_FAULT_EXTENSION_NAME) && features.fault.deviceFault;
    // The one write to the caller's feature chain. If the chain is passed on to device creation,
    // fault reports stay enabled but vendor binaries are not requested.
    features.fault.deviceFaultVendorBinary = VK_FALSE;
    caps.checkpoints = plan.enables(VK_NV_DEVICE_DIAGNOSTIC_CHECKPOINTS_EXTENSION_NAME);
    caps.memory_budget = plan.enables(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    caps.push_descriptors = plan.enables(VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME);
    // NGX reads its resources through buffer device addresses as well.
    caps.dlss_extensions = plan.enables("VK_NVX_binary_import") && features.v12.bufferDeviceAddress;
    // Rests on the vendor and the folder alone; how many of the extensions were enabled is counted
    // in the plan.
    caps.fsr4_extensions = vendor_amd == facts.properties.vendorID && settings.fsr4_folder;

    auto& lines = verdict.lines;
    lines.push_back(fmt::format(
        "nvn_vk: extended dynamic state 3 (blend enable / equation / write mask, polygon mode, "
        "alpha to coverage, sample mask, depth clamp dynamic = not in the pipeline key): {}\n",
        caps.dynamic_state3 ? "yes" : "no"));
    lines.push_back(fmt::format(
        "nvn_vk: driver support for pipelines without a hold: VK_EXT_graphics_pipeline_library {}, "
        "VK_EXT_shader_object {}, extended dynamic state 3 (all seven states) {}, vertex input "
        "dynamic state {} | pipeline libraries in use: {}\n",
        yes_no(caps.pipeline_library_offered), yes_no(caps.shader_object_offered),
        yes_no(caps.dynamic_state3), yes_no(caps.vertex_input_dynamic),
        caps.pipeline_libraries ? "YES" : "no"));

    // Alpha to coverage as dynamic state, or in the pipeline key where a driver gets it wrong.
    const bool amd_old = facts.driver_id == VK_DRIVER_ID_AMD_PROPRIETARY &&
                         facts.driver_info.find("shader compiler") != std::string::npos;
    std::string a2c;
    // The first matching case wins: no dynamic state 3, then pipeline libraries, then the switch,
    // then the driver's default.
    if (!caps.dynamic_state3) {
        a2c = "in the pipeline key";
    } else if (caps.pipeline_libraries) {
        // Libraries leave no room for this state in a pipeline key, so it is dynamic even when the
        // switch says 0, and the log line says what to set instead.
        caps.dynamic_alpha_to_coverage = true;
        a2c = number_set(settings.dynamic_alpha_to_coverage, false)
                  ? "dynamic state (KS_VK_DYN_A2C=0 needs whole pipelines: KS_VK_GPL=0)"
                  : "dynamic state";
    } else if (settings.dynamic_alpha_to_coverage) {
        caps.dynamic_alpha_to_coverage = *settings.dynamic_alpha_to_coverage != 0;
        a2c = caps.dynamic_alpha_to_coverage ? "dynamic state"
                                             : "in the pipeline key (KS_VK_DYN_A2C=0)";
    } else {
        // Without a switch, the state is dynamic except on the two drivers known to get it wrong.
        // The old AMD one is recognised by "shader compiler" in its info string.
        caps.dynamic_alpha_to_coverage = !amd_old && !intel_old;
        a2c = caps.dynamic_alpha_to_coverage ? "dynamic state"
              : amd_old ? "in the pipeline key: AMD's driver for RDNA 2 and older applies it "
                          "while the dynamic state says off"
                        : "in the pipeline key: Intel Windows driver below 101.5000";
    }
    lines.push_back(fmt::format("nvn_vk: driver: {}, {} (id {}); alpha to coverage: {}\n",
                                facts.driver_name, facts.driver_info, int(facts.driver_id), a2c));

    // Stays empty when no switch is set and dynamic rendering is simply the default.
    const char* pass_reason = "";
    if (settings.render_passes)
        pass_reason =
            *settings.render_passes != 0 ? " (KS_VK_RENDERPASS=1)" : " (KS_VK_RENDERPASS=0)";
    else if (no_dynamic_rendering)
        pass_reason = " (device lacks dynamicRendering)";
    else if (intel_old)
        pass_reason =
            " (Intel Windows driver below 101.5000: avoids igvk64.dll crash in "
            "vkCmdBeginRendering; KS_VK_RENDERPASS=0 forces dynamic rendering)";
    lines.push_back(fmt::format("nvn_vk: render passes: {}{}\n",
                                caps.render_passes ? "VkRenderPass / VkFramebuffer"
                                                   : "dynamic rendering (vkCmdBeginRendering)",
                                pass_reason));

    const int mode = settings.pipeline_library_mode();
    const char* way =
        "WHOLE PIPELINES (made by the workers from the list of earlier runs; a first "
        "use can hold a frame)";
    // Tests the capability as well as the mode, so a mode of 2 on a driver without the needed
    // features keeps the whole pipeline text set above.
    if (caps.pipeline_libraries && mode >= 2)
        way =
            "STAGE LIBRARIES + preparation + loading barrier (a draw links, nothing is compiled "
            "in a fight)";
    else if (caps.pipeline_libraries && mode == 1)
        way = "PAIR LIBRARIES (KS_VK_GPL=1, a measurement mode)";
    // Has no initial value, so every branch must assign it. The order decides which cause is
    // named: with KS_VK_GPL=0 on a capable driver, the switch is blamed and not the driver.
    const char* reason;
    if (caps.render_passes)
        reason = "VkRenderPass fallback uses whole pipelines";
    else if (mode == 0)
        reason = "turned off by KS_VK_GPL=0";
    else if (caps.pipeline_libraries)
        reason = settings.pipeline_library_text
                     ? "asked for by KS_VK_GPL"
                     : "the default: the driver has VK_EXT_graphics_pipeline_library, extended "
                       "dynamic state 3 and dynamic vertex input";
    else if (!caps.pipeline_library_offered)
        reason = "the driver has NO VK_EXT_graphics_pipeline_library: fallen back";
    else
        reason = "the driver lacks extended dynamic state 3 or dynamic vertex input: fallen back";
    lines.push_back(fmt::format(
        "nvn_vk_path: {}: {} (KS_VK_GPL {}; default {}; KS_VK_GPL=0 is the switch back to whole "
        "pipelines)\n",
        way, reason, settings.pipeline_library_text.value_or("not set"), 2));
    // Checked after the lines above so that the log still describes the driver. The early return
    // leaves lacks_bc and features_line unset, so the refusal has to be looked at before them.
    if (!features.v13.synchronization2) {
        verdict.refusal = Refusal{6, "nvn_vk: FATAL: the device lacks synchronization2\n"};
        return verdict;
    }
    if (!caps.vertex_input_dynamic) {
        const char* why = " on this GPU";
        if (number_set(settings.vertex_input, false))
            why = " (KS_VK_VIDS=0, a test)";
        else if (facts.properties.vendorID == vendor_qualcomm)
            why = " (not used on Qualcomm: its driver drops attributes; KS_VK_VIDS=1 uses it)";
        else if (intel_old)
            why = " (not used on Intel Windows drivers below 101.5000; KS_VK_VIDS=1 uses it)";
        // The divisor's feature bit is read only after the capability test, since its structure is
        // not filled without the extension.
        lines.push_back(fmt::format(
            "nvn_vk: NO VK_EXT_vertex_input_dynamic_state{}: the vertex layout of a draw is part "
            "of its pipeline (numbered in ../cache/vk/vlayouts.bin); attribute divisors above 1: "
            "{}\n",
            why,
            caps.attribute_divisor && features.attribute_divisor.vertexAttributeInstanceRateDivisor
                ? "yes"
                : "NO"));
    }
    // Missing BC textures are reported to the caller and do not refuse the device.
    verdict.lacks_bc = !features.core.features.textureCompressionBC;
    // The casts make the bools print as 0 or 1, like the VkBool32 values beside them.
    verdict.features_line = fmt::format(
        "nvn_vk: features: vertex input dynamic {}, custom border colour {}, provoking vertex last "
        "{}, 8-bit indices {}, list restart {}, ASTC {}, depth clamp {}, wide lines {}, robust "
        "buffers {}\n",
        int(caps.vertex_input_dynamic), int(caps.custom_border_colour),
        int(caps.provoking_vertex_last), int(caps.index_uint8), int(caps.list_restart),
        features.core.features.textureCompressionASTC_LDR, features.core.features.depthClamp,
        features.core.features.wideLines, features.core.features.robustBufferAccess);
    return verdict;
}

// For use once DeviceCalls is filled. Null means nothing is missing, or that dynamic state 3 is
// off and the pointers do not matter; otherwise the result names the first missing call.
const char* lacking_dynamic_state3_call(const DeviceCalls& calls, bool dynamic_state3,
                                        bool depth_clamp) {
    if (!dynamic_state3)
        return nullptr;
    // The rows match the seven states that decide_capabilities requires, with the same waiver for
    // depth clamp, so a state added there needs a row here.
    const std::pair<const char*, bool> given[] = {
        {"vkCmdSetColorBlendEnableEXT", calls.vkCmdSetColorBlendEnableEXT != nullptr},
        {"vkCmdSetColorBlendEquationEXT", calls.vkCmdSetColorBlendEquationEXT != nullptr},
        {"vkCmdSetColorWriteMaskEXT", calls.vkCmdSetColorWriteMaskEXT != nullptr},
        {"vkCmdSetPolygonModeEXT", calls.vkCmdSetPolygonModeEXT != nullptr},
        {"vkCmdSetAlphaToCoverageEnableEXT", calls.vkCmdSetAlphaToCoverageEnableEXT != nullptr},
        {"vkCmdSetSampleMaskEXT", calls.vkCmdSetSampleMaskEXT != nullptr},
        {"vkCmdSetDepthClampEnableEXT", !depth_clamp || calls.vkCmdSetDepthClampEnableEXT},
    };
    // With several missing, the earliest row is named. The returned pointer is to a string
    // literal, not into this local table, so it stays valid after the return.
    for (const auto& [name, present] : given)
        if (!present)
            return name;
    return nullptr;
}

}  // namespace ks::gfx::vk
