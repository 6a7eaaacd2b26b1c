// The feature structures that the device is asked about and then created with: every feature the
// driver reports is switched on. Only structures that the system's Vulkan headers know are chained,
// and the few newer ones that we declare ourselves.
#pragma once

#include <cstdint>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

// Of a provisional extension that the system headers declare only on request: what a driver that
// implements Vulkan on top of another API leaves out.
struct PortabilitySubsetFeatures {
    VkStructureType sType = static_cast<VkStructureType>(1000163000);
    void* pNext = nullptr;
    VkBool32 constantAlphaColorBlendFactors = VK_FALSE;
    VkBool32 events = VK_FALSE;
    VkBool32 imageViewFormatReinterpretation = VK_FALSE;
    VkBool32 imageViewFormatSwizzle = VK_FALSE;
    VkBool32 imageView2DOn3DImage = VK_FALSE;
    VkBool32 multisampleArrayImage = VK_FALSE;
    VkBool32 mutableComparisonSamplers = VK_FALSE;
    VkBool32 pointPolygons = VK_FALSE;
    VkBool32 samplerMipLodBias = VK_FALSE;
    VkBool32 separateStencilMaskRef = VK_FALSE;
    VkBool32 shaderSampleRateInterpolationFunctions = VK_FALSE;
    VkBool32 tessellationIsolines = VK_FALSE;
    VkBool32 tessellationPointMode = VK_FALSE;
    VkBool32 triangleFans = VK_FALSE;
    VkBool32 vertexAttributeAccessBeyondStride = VK_FALSE;
};

// Newer than the system headers: the structures of three extensions that one upscaler's models
// need. Chained only on the branch that asks for those extensions.
struct CooperativeMatrixFeatures {
    VkStructureType sType = static_cast<VkStructureType>(1000506000);
    void* pNext = nullptr;
    VkBool32 cooperativeMatrix = VK_FALSE;
    VkBool32 cooperativeMatrixRobustBufferAccess = VK_FALSE;
};
struct ShaderFloat8Features {
    VkStructureType sType = static_cast<VkStructureType>(1000567000);
    void* pNext = nullptr;
    VkBool32 shaderFloat8 = VK_FALSE;
    VkBool32 shaderFloat8CooperativeMatrix = VK_FALSE;
};
struct ComputeShaderDerivativesFeatures {
    VkStructureType sType = static_cast<VkStructureType>(1000201000);
    void* pNext = nullptr;
    VkBool32 computeDerivativeGroupQuads = VK_FALSE;
    VkBool32 computeDerivativeGroupLinear = VK_FALSE;
};

// Which optional structures go into the chain, in chain order.
enum class Chained : std::uint32_t {
    vertex_input_dynamic = 1u << 0,
    custom_border_colour = 1u << 1,
    provoking_vertex = 1u << 2,
    index_uint8 = 1u << 3,
    list_restart = 1u << 4,
    attribute_divisor = 1u << 5,
    dynamic_state3 = 1u << 6,
    graphics_pipeline_library = 1u << 7,
    device_fault = 1u << 8,
    cooperative_matrix = 1u << 9,
    shader_float8 = 1u << 10,
    compute_derivatives = 1u << 11,
    depth_clip_control = 1u << 12,
    portability_subset = 1u << 13,
};

// Filled by the driver, then passed unchanged to device creation. Not movable: it points into
// itself once linked.
struct FeatureChain {
    VkPhysicalDeviceFeatures2 core{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceVulkan11Features v11{.sType =
                                             VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    VkPhysicalDeviceVulkan12Features v12{.sType =
                                             VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features v13{.sType =
                                             VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    PortabilitySubsetFeatures portability;
    VkPhysicalDeviceVertexInputDynamicStateFeaturesEXT vertex_input{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_INPUT_DYNAMIC_STATE_FEATURES_EXT};
    VkPhysicalDeviceCustomBorderColorFeaturesEXT border_colour{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT};
    VkPhysicalDeviceProvokingVertexFeaturesEXT provoking_vertex{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROVOKING_VERTEX_FEATURES_EXT};
    VkPhysicalDeviceIndexTypeUint8FeaturesEXT index_uint8{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INDEX_TYPE_UINT8_FEATURES_EXT};
    VkPhysicalDevicePrimitiveTopologyListRestartFeaturesEXT list_restart{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRIMITIVE_TOPOLOGY_LIST_RESTART_FEATURES_EXT};
    VkPhysicalDeviceVertexAttributeDivisorFeaturesEXT attribute_divisor{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_ATTRIBUTE_DIVISOR_FEATURES_EXT};
    VkPhysicalDeviceExtendedDynamicState3FeaturesEXT dynamic_state3{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_3_FEATURES_EXT};
    VkPhysicalDeviceGraphicsPipelineLibraryFeaturesEXT pipeline_library{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GRAPHICS_PIPELINE_LIBRARY_FEATURES_EXT};
    VkPhysicalDeviceFaultFeaturesEXT fault{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_EXT};
    VkPhysicalDeviceDepthClipControlFeaturesEXT depth_clip_control{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_CONTROL_FEATURES_EXT};
    CooperativeMatrixFeatures cooperative_matrix;
    ShaderFloat8Features shader_float8;
    ComputeShaderDerivativesFeatures compute_derivatives;

    FeatureChain() = default;
    FeatureChain(const FeatureChain&) = delete;
    FeatureChain& operator=(const FeatureChain&) = delete;

    // Points each structure at the next one that `chained` names; `core` heads the chain.
    void link(std::uint32_t chained);
};

}  // namespace ks::gfx::vk
