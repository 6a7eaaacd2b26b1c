/*
 * Puts made-up driver reports through the capability decisions of the device start and checks the
 * outcome. Each table row begins with a driver that offers everything, changes a few facts,
 * features or settings, and states what must follow. Facts and settings first give an extension
 * plan; that plan, together with the reported features, then gives the verdict, so the two calls
 * cannot change places. Two further tests cover the linking of feature structures for a plan and
 * the search for an entry point that the driver lacks.
 */
#include "gfx/vulkan/device/capabilities.h"

#include <gtest/gtest.h>
#include <functional>

namespace ks::gfx::vk {
namespace {

// A driver that offers everything the renderer can use, as a recorded answer.
DriverFacts everything(std::uint32_t vendor = 0x10005) {
    // The rows rely on this being the full offer: when one takes something away, a lost capability
    // can be blamed on that change alone.
    DriverFacts facts;
    facts.properties.vendorID = vendor;
    facts.properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
    facts.driver_id = VK_DRIVER_ID_MESA_LLVMPIPE;
    facts.driver_name = "llvmpipe";
    facts.driver_info = "Mesa 25.0.7";
    // The order counts for one row, which drops VK_NVX_image_view_handle by taking the last name
    // off. A new name has to go in before it.
    facts.extensions = {
        VK_KHR_SWAPCHAIN_EXTENSION_NAME,
        VK_EXT_VERTEX_INPUT_DYNAMIC_STATE_EXTENSION_NAME,
        VK_EXT_CUSTOM_BORDER_COLOR_EXTENSION_NAME,
        VK_EXT_PROVOKING_VERTEX_EXTENSION_NAME,
        VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME,
        VK_EXT_PRIMITIVE_TOPOLOGY_LIST_RESTART_EXTENSION_NAME,
        VK_EXT_VERTEX_ATTRIBUTE_DIVISOR_EXTENSION_NAME,
        VK_EXT_EXTENDED_DYNAMIC_STATE_3_EXTENSION_NAME,
        VK_EXT_DEPTH_CLIP_CONTROL_EXTENSION_NAME,
        VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME,
        VK_EXT_GRAPHICS_PIPELINE_LIBRARY_EXTENSION_NAME,
        VK_EXT_MEMORY_BUDGET_EXTENSION_NAME,
        VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME,
        "VK_EXT_shader_object",
        "VK_NVX_binary_import",
        "VK_NVX_image_view_handle",
    };
    return facts;
}

// Sets each feature that some row switches off again, so that the row's VK_FALSE is a real change.
void report_everything(FeatureChain& f) {
    f.core.features.textureCompressionBC = VK_TRUE;
    f.core.features.depthClamp = VK_TRUE;
    f.v13.dynamicRendering = VK_TRUE;
    f.v13.synchronization2 = VK_TRUE;
    f.v12.bufferDeviceAddress = VK_TRUE;
    f.vertex_input.vertexInputDynamicState = VK_TRUE;
    f.border_colour.customBorderColors = VK_TRUE;
    f.border_colour.customBorderColorWithoutFormat = VK_TRUE;
    f.provoking_vertex.provokingVertexLast = VK_TRUE;
    f.index_uint8.indexTypeUint8 = VK_TRUE;
    f.list_restart.primitiveTopologyListRestart = VK_TRUE;
    f.attribute_divisor.vertexAttributeInstanceRateDivisor = VK_TRUE;
    // This extension reports its states as separate flags. The rows show that losing the sample
    // mask flag costs the whole capability, while the depth clamp flag may go if depthClamp goes
    // with it.
    auto& d = f.dynamic_state3;
    d.extendedDynamicState3ColorBlendEnable = d.extendedDynamicState3ColorBlendEquation = VK_TRUE;
    d.extendedDynamicState3ColorWriteMask = d.extendedDynamicState3PolygonMode = VK_TRUE;
    d.extendedDynamicState3AlphaToCoverageEnable = d.extendedDynamicState3SampleMask = VK_TRUE;
    d.extendedDynamicState3DepthClampEnable = VK_TRUE;
    d.extendedDynamicState3DepthClipNegativeOneToOne = VK_TRUE;
    f.depth_clip_control.depthClipControl = VK_TRUE;
    f.pipeline_library.graphicsPipelineLibrary = VK_TRUE;
    // The vendor binary flag has to start as true: the table test expects it to be false at the
    // end, which would prove nothing if it had never been set.
    f.fault.deviceFault = f.fault.deviceFaultVendorBinary = VK_TRUE;
}

// One case. The change edits the three inputs in place before anything is decided, and expect
// judges the results. An ASSERT inside expect leaves only that lambda, so the remaining rows still
// run.
struct Row {
    const char* name;
    std::function<void(DriverFacts&, FeatureChain&, DeviceSettings&)> change;
    std::function<void(const CapabilityVerdict&, const ExtensionPlan&)> expect;
};

const Row rows[] = {
    {"everything offered", [](DriverFacts&, FeatureChain&, DeviceSettings&) {},
     [](const CapabilityVerdict& v, const ExtensionPlan& plan) {
         // The flags are joined into one condition, so a failure tells that one of them is off but
         // not which.
         EXPECT_TRUE(v.caps.vertex_input_dynamic && v.caps.dynamic_state3 &&
                     v.caps.pipeline_libraries && v.caps.push_descriptors && v.caps.memory_budget &&
                     v.caps.custom_border_colour && v.caps.dynamic_alpha_to_coverage &&
                     v.caps.shader_object_offered);
         // Both VK_NVX extensions are offered here, yet DLSS stays off: the row sets neither the
         // NVIDIA vendor id nor a DLSS folder.
         EXPECT_FALSE(v.caps.render_passes || v.caps.dlss_extensions || v.refusal || v.lacks_bc);
         EXPECT_FALSE(plan.enables("VK_EXT_shader_object"));  // reported, never enabled
         // With a string_view on one side the characters are compared, not the addresses of two
         // literals.
         EXPECT_EQ(plan.enable.front(), std::string_view(VK_KHR_SWAPCHAIN_EXTENSION_NAME));
     }},
    {"Qualcomm keeps dynamic vertex input off",
     [](DriverFacts& d, FeatureChain&, DeviceSettings&) {
         d.properties.vendorID = vendor_qualcomm;
     },
     [](const CapabilityVerdict& v, const ExtensionPlan&) {
         EXPECT_FALSE(v.caps.vertex_input_dynamic);
         // Only the vendor id was changed, yet the pipeline libraries go along with dynamic vertex
         // input.
         EXPECT_FALSE(v.caps.pipeline_libraries);
         // Lines are found by position: the rows read render passes at 3, pipeline libraries at 4
         // and dynamic vertex input at 5. A line added before these shifts the indexes here.
         EXPECT_NE(v.lines[5].find("not used on Qualcomm"), std::string::npos) << v.lines[5];
     }},
    {"KS_VK_VIDS=1 uses it on Qualcomm all the same",
     [](DriverFacts& d, FeatureChain&, DeviceSettings& s) {
         d.properties.vendorID = vendor_qualcomm;
         // An explicit 1 outweighs the vendor rule that the row above shows with the same driver.
         s.vertex_input = 1;
     },
     [](const CapabilityVerdict& v, const ExtensionPlan&) {
         EXPECT_TRUE(v.caps.vertex_input_dynamic);
     }},
    {"old Intel driver: render passes, alpha to coverage in the key",
     [](DriverFacts& d, FeatureChain&, DeviceSettings&) {
         d.driver_id = VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS;
         // This driver packs its version as major << 14 | build, so this is 101.4500 and the next
         // row's is 101.5100. The builds fit in the low 14 bits, which hold up to 16383. The rows
         // pin the two sides of the limit, not the limit itself.
         d.properties.driverVersion = (101u << 14) | 4500;
     },
     [](const CapabilityVerdict& v, const ExtensionPlan& plan) {
         EXPECT_TRUE(v.caps.render_passes);
         EXPECT_FALSE(v.caps.vertex_input_dynamic || v.caps.pipeline_libraries ||
                      v.caps.dynamic_alpha_to_coverage);
         EXPECT_FALSE(plan.pipeline_library);
     }},
    {"new Intel driver is left alone",
     [](DriverFacts& d, FeatureChain&, DeviceSettings&) {
         d.driver_id = VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS;
         d.properties.driverVersion = (101u << 14) | 5100;
     },
     [](const CapabilityVerdict& v, const ExtensionPlan&) {
         EXPECT_FALSE(v.caps.render_passes);
         EXPECT_TRUE(v.caps.pipeline_libraries);
     }},
    {"AMD's older compiler keeps alpha to coverage in the key with whole pipelines",
     [](DriverFacts& d, FeatureChain&, DeviceSettings& s) {
         d.driver_id = VK_DRIVER_ID_AMD_PROPRIETARY;
         d.driver_info = "24.1 (shader compiler 2.0)";
         // Pipelines are made whole with this switch at 0, which is the case the row's name speaks
         // of. The row says nothing about the same driver with libraries on.
         s.pipeline_library_text = "0";
     },
     [](const CapabilityVerdict& v, const ExtensionPlan&) {
         EXPECT_FALSE(v.caps.dynamic_alpha_to_coverage);
         EXPECT_FALSE(v.caps.pipeline_libraries);
     }},
    {"no dynamic rendering: render passes and no libraries",
     [](DriverFacts&, FeatureChain& f, DeviceSettings&) { f.v13.dynamicRendering = VK_FALSE; },
     [](const CapabilityVerdict& v, const ExtensionPlan&) {
         EXPECT_TRUE(v.caps.render_passes);
         // The plan is made without the features, so the lack of dynamicRendering can turn the
         // libraries off only in the verdict.
         EXPECT_FALSE(v.caps.pipeline_libraries);
         // The whole line is compared, newline included, so a new wording there has to be repeated
         // here.
         EXPECT_EQ(v.lines[3],
                   "nvn_vk: render passes: VkRenderPass / VkFramebuffer (device lacks "
                   "dynamicRendering)\n");
     }},
    {"one missing dynamic state 3 feature turns all of it off",
     [](DriverFacts&, FeatureChain& f, DeviceSettings&) {
         f.dynamic_state3.extendedDynamicState3SampleMask = VK_FALSE;
     },
     [](const CapabilityVerdict& v, const ExtensionPlan&) {
         // Only the sample mask flag is gone, yet alpha to coverage stops being dynamic and the
         // libraries go too: both fall with the group as a whole.
         EXPECT_FALSE(v.caps.dynamic_state3 || v.caps.pipeline_libraries ||
                      v.caps.dynamic_alpha_to_coverage);
     }},
    {"the depth mode of -1 to 1 needs depth clip control",
     [](DriverFacts&, FeatureChain& f, DeviceSettings&) {
         f.depth_clip_control.depthClipControl = VK_FALSE;
     },
     [](const CapabilityVerdict& v, const ExtensionPlan&) {
         // The depth mode is an answer of its own. Here dynamic state 3 stays on without it; in
         // the row for the switches it stays on without dynamic state 3.
         EXPECT_TRUE(v.caps.dynamic_state3);
         EXPECT_FALSE(v.caps.depth_clip_dynamic);
     }},
    {"depth clamp not dynamic is fine without depth clamp",
     [](DriverFacts&, FeatureChain& f, DeviceSettings&) {
         // Both flags go together: a device that cannot clamp has no clamp state to set, so the
         // missing dynamic flag is not held against it.
         f.dynamic_state3.extendedDynamicState3DepthClampEnable = VK_FALSE;
         f.core.features.depthClamp = VK_FALSE;
     },
     [](const CapabilityVerdict& v, const ExtensionPlan&) { EXPECT_TRUE(v.caps.dynamic_state3); }},
    {"switches turn extensions off",
     [](DriverFacts&, FeatureChain&, DeviceSettings& s) {
         s.dynamic_state3 = 0;
         s.push_descriptors = 0;
         // This switch is kept as text where the two above are numbers. The line checked below
         // names it as KS_VK_GPL=0.
         s.pipeline_library_text = "0";
     },
     [](const CapabilityVerdict& v, const ExtensionPlan& plan) {
         // Extended dynamic state 3 is still enabled for the game's depth mode of -1 to 1.
         EXPECT_TRUE(plan.enables(VK_EXT_EXTENDED_DYNAMIC_STATE_3_EXTENSION_NAME));
         EXPECT_FALSE(plan.enables(VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME));
         EXPECT_FALSE(plan.enables(VK_EXT_GRAPHICS_PIPELINE_LIBRARY_EXTENSION_NAME));
         EXPECT_FALSE(v.caps.push_descriptors || v.caps.dynamic_state3);
         EXPECT_TRUE(v.caps.depth_clip_dynamic);
         EXPECT_NE(v.lines[4].find("turned off by KS_VK_GPL=0"), std::string::npos);
     }},
    {"KS_VK_RENDERPASS=1 forces render passes",
     [](DriverFacts&, FeatureChain&, DeviceSettings& s) { s.render_passes = 1; },
     [](const CapabilityVerdict& v, const ExtensionPlan& plan) {
         EXPECT_TRUE(v.caps.render_passes);
         // The cause is a setting this time, which the planner does see, so the library is already
         // gone from the plan.
         EXPECT_FALSE(plan.pipeline_library);
         EXPECT_NE(v.lines[4].find("VkRenderPass fallback uses whole pipelines"),
                   std::string::npos);
     }},
    {"no synchronization2 is fatal",
     [](DriverFacts&, FeatureChain& f, DeviceSettings&) { f.v13.synchronization2 = VK_FALSE; },
     [](const CapabilityVerdict& v, const ExtensionPlan&) {
         // The lines below read through the optional, so the lambda has to end here when there is
         // no refusal.
         ASSERT_TRUE(v.refusal);
         // Code 6 keeps this apart from the 5 that the GPU choice tests expect when no device is
         // usable.
         EXPECT_EQ(v.refusal->exit_code, 6);
         EXPECT_EQ(v.refusal->message, "nvn_vk: FATAL: the device lacks synchronization2\n");
     }},
    {"no BC compression is a missing feature",
     [](DriverFacts&, FeatureChain& f, DeviceSettings&) {
         f.core.features.textureCompressionBC = VK_FALSE;
     },
     [](const CapabilityVerdict& v, const ExtensionPlan&) {
         // A refusal would carry an exit code and a message. This flag only notes the lack beside
         // the other answers and leaves what follows to the caller.
         EXPECT_TRUE(v.lacks_bc);
         EXPECT_FALSE(v.refusal);
     }},
    {"DLSS extensions on an NVIDIA GPU with the library",
     [](DriverFacts& d, FeatureChain&, DeviceSettings& s) {
         d.properties.vendorID = vendor_nvidia;
         s.dlss_folder = "/games/kestrel";
     },
     [](const CapabilityVerdict& v, const ExtensionPlan& plan) {
         EXPECT_TRUE(v.caps.dlss_extensions);
         EXPECT_TRUE(plan.enables("VK_NVX_image_view_handle"));
     }},
    {"the DLSS library without the driver's extensions is said on a line of its own",
     [](DriverFacts& d, FeatureChain&, DeviceSettings& s) {
         d.properties.vendorID = vendor_nvidia;
         d.extensions.pop_back();
         s.dlss_folder = "/games/kestrel";
     },
     [](const CapabilityVerdict& v, const ExtensionPlan& plan) {
         EXPECT_FALSE(v.caps.dlss_extensions);
         // VK_NVX_binary_import is still offered, but the pair is taken together or not at all:
         // with its partner gone, the plan leaves it out as well.
         EXPECT_FALSE(plan.enables("VK_NVX_binary_import"));
         EXPECT_EQ(plan.lines.back(),
                   "nvn_vk_dlss: nvngx_dlss.dll found, but the driver has no "
                   "VK_NVX_binary_import / VK_NVX_image_view_handle\n");
     }},
    {"no device for NGX without buffer device addresses",
     [](DriverFacts& d, FeatureChain& f, DeviceSettings& s) {
         d.properties.vendorID = vendor_nvidia;
         f.v12.bufferDeviceAddress = VK_FALSE;
         s.dlss_folder = "/games/kestrel";
     },
     [](const CapabilityVerdict& v, const ExtensionPlan&) {
         // Vendor, folder and both extensions are as in the row that succeeds, so the missing
         // bufferDeviceAddress alone decides.
         EXPECT_FALSE(v.caps.dlss_extensions);
     }},
    {"no DLSS extensions elsewhere",
     [](DriverFacts&, FeatureChain&, DeviceSettings& s) { s.dlss_folder = "/games/kestrel"; },
     [](const CapabilityVerdict& v, const ExtensionPlan&) {
         // The folder is set and the extensions are offered; the vendor id that everything() gives
         // by default is what keeps DLSS off.
         EXPECT_FALSE(v.caps.dlss_extensions);
     }},
};

TEST(Capabilities, FollowWhatTheDriverReportsAndTheSwitches) {
    for (const Row& row : rows) {
        // Names the row in each failure. The last check of the loop is shared by the rows, so its
        // place in the code would not tell which one failed.
        SCOPED_TRACE(row.name);
        DriverFacts facts = everything();
        FeatureChain features;
        DeviceSettings settings;
        report_everything(features);
        // Has to follow report_everything, which would otherwise set again what the row has
        // cleared.
        row.change(facts, features, settings);
        const ExtensionPlan plan = plan_extensions(facts, settings);
        const CapabilityVerdict verdict = decide_capabilities(facts, plan, features, settings);
        row.expect(verdict, plan);
        // report_everything sets this flag and no row clears it, so decide_capabilities must do so
        // in the chain it is handed: the chain is an output as well as an input.
        EXPECT_FALSE(features.fault.deviceFaultVendorBinary);
    }
}

// Of the two extensions offered, only provoking vertex brings a feature structure. The chain is
// thus the four core structures and then that one, five in all.
TEST(Capabilities, ChainsOnlyTheStructuresOfEnabledExtensions) {
    DriverFacts facts = everything();
    facts.extensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME, VK_EXT_PROVOKING_VERTEX_EXTENSION_NAME};
    const ExtensionPlan plan = plan_extensions(facts, {});
    FeatureChain chain;
    // The links are pointers to members of this same object, so a plain copy of a linked chain
    // would still point into the original.
    chain.link(plan.chained);
    std::vector<VkStructureType> types;
    // Vulkan's chained structures all begin with sType and pNext, so this base type can walk any
    // of them. The walk ends at a null pNext, which the last linked structure must therefore have.
    for (auto* s = static_cast<VkBaseOutStructure*>(static_cast<void*>(&chain.core)); s;
         s = s->pNext)
        types.push_back(s->sType);
    EXPECT_EQ(types, (std::vector<VkStructureType>{
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2,
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES,
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES,
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROVOKING_VERTEX_FEATURES_EXT}));

    // A portability driver's structure goes first after the core ones.
    facts.extensions.push_back("VK_KHR_portability_subset");
    // An unlinked chain, so that no pointer left from the first case can pass for a result of this
    // one.
    FeatureChain portable;
    portable.link(plan_extensions(facts, {}).chained);
    // The portability name was added to the driver's list last but is linked before provoking
    // vertex, so the chain does not follow the order of that list.
    EXPECT_EQ(portable.v13.pNext, &portable.portability);
    EXPECT_EQ(portable.portability.pNext, &portable.provoking_vertex);
}

// A driver that says it has extended dynamic state 3 but gives no entry point for one of its
// states stops the start; depth clamp's counts only where the device can clamp.
TEST(Capabilities, TheEntryPointsOfExtendedDynamicState3MustBeThere) {
    DeviceCalls calls;
    // Makes an entry point non-null, which is enough for a check that only looks for presence. The
    // plus turns the empty lambda into a function pointer and the cast gives it the member's type;
    // calling it through that type would be undefined.
    const auto given = [](auto& call) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(+[] {});
    };
    given(calls.vkCmdSetColorBlendEnableEXT);
    given(calls.vkCmdSetColorBlendEquationEXT);
    given(calls.vkCmdSetColorWriteMaskEXT);
    given(calls.vkCmdSetPolygonModeEXT);
    given(calls.vkCmdSetAlphaToCoverageEnableEXT);
    EXPECT_STREQ(lacking_dynamic_state3_call(calls, true, false), "vkCmdSetSampleMaskEXT");
    // The sample mask call is still lacking here, but with the first flag false nothing is
    // demanded, not even the depth clamp call that the second flag asks about.
    EXPECT_EQ(lacking_dynamic_state3_call(calls, false, true), nullptr);
    given(calls.vkCmdSetSampleMaskEXT);
    // The depth clamp call is lacking both here and in the next line; only the last flag, true
    // there, makes it count.
    EXPECT_EQ(lacking_dynamic_state3_call(calls, true, false), nullptr);
    EXPECT_STREQ(lacking_dynamic_state3_call(calls, true, true), "vkCmdSetDepthClampEnableEXT");
}

}  // namespace
}  // namespace ks::gfx::vk
