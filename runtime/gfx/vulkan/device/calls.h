// The Vulkan entry points that the renderer calls, loaded at run time: the loader library is
// opened by name, so a PC without Vulkan gets a message instead of a program that does not start.
// Each table is filled once and then only read, on any thread.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

namespace ks::gfx::vk {

// X(name, required). Taken from the loader library's exports.
#define KS_VK_LOADER_CALLS(X)                       \
    X(vkGetInstanceProcAddr, true)                  \
    X(vkEnumerateInstanceVersion, false)            \
    X(vkEnumerateInstanceLayerProperties, true)     \
    X(vkEnumerateInstanceExtensionProperties, true) \
    X(vkCreateInstance, true)

// Taken through vkGetInstanceProcAddr once the instance exists.
#define KS_VK_INSTANCE_CALLS(X)                        \
    X(vkDestroyInstance, true)                         \
    X(vkEnumeratePhysicalDevices, true)                \
    X(vkGetPhysicalDeviceProperties, true)             \
    X(vkGetPhysicalDeviceProperties2, true)            \
    X(vkGetPhysicalDeviceFeatures2, true)              \
    X(vkGetPhysicalDeviceQueueFamilyProperties, true)  \
    X(vkGetPhysicalDeviceFormatProperties, true)       \
    X(vkGetPhysicalDeviceImageFormatProperties, true)  \
    X(vkGetPhysicalDeviceMemoryProperties, true)       \
    X(vkGetPhysicalDeviceMemoryProperties2, true)      \
    X(vkEnumerateDeviceExtensionProperties, true)      \
    X(vkCreateDevice, true)                            \
    X(vkGetDeviceProcAddr, true)                       \
    X(vkDestroySurfaceKHR, true)                       \
    X(vkGetPhysicalDeviceSurfaceSupportKHR, true)      \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR, true) \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR, true)      \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR, true) \
    X(vkCreateHeadlessSurfaceEXT, false)               \
    X(vkCreateDebugUtilsMessengerEXT, false)           \
    X(vkDestroyDebugUtilsMessengerEXT, false)          \
    X(vkSetDebugUtilsObjectNameEXT, false)

// Taken through vkGetDeviceProcAddr once the device exists. A missing required one ends the
// start; an optional one is null, and the capability that needs it is off.
#define KS_VK_DEVICE_CALLS(X)                      \
    X(vkDestroyDevice, true)                       \
    X(vkGetDeviceQueue, true)                      \
    X(vkDeviceWaitIdle, true)                      \
    X(vkQueueSubmit, true)                         \
    X(vkQueueWaitIdle, true)                       \
    X(vkCreateSwapchainKHR, true)                  \
    X(vkDestroySwapchainKHR, true)                 \
    X(vkGetSwapchainImagesKHR, true)               \
    X(vkAcquireNextImageKHR, true)                 \
    X(vkQueuePresentKHR, true)                     \
    X(vkCreateCommandPool, true)                   \
    X(vkDestroyCommandPool, true)                  \
    X(vkAllocateCommandBuffers, true)              \
    X(vkFreeCommandBuffers, true)                  \
    X(vkBeginCommandBuffer, true)                  \
    X(vkEndCommandBuffer, true)                    \
    X(vkResetCommandBuffer, true)                  \
    X(vkCreateSemaphore, true)                     \
    X(vkDestroySemaphore, true)                    \
    X(vkCreateFence, true)                         \
    X(vkDestroyFence, true)                        \
    X(vkWaitForFences, true)                       \
    X(vkResetFences, true)                         \
    X(vkGetFenceStatus, true)                      \
    X(vkAllocateMemory, true)                      \
    X(vkFreeMemory, true)                          \
    X(vkMapMemory, true)                           \
    X(vkUnmapMemory, true)                         \
    X(vkFlushMappedMemoryRanges, true)             \
    X(vkInvalidateMappedMemoryRanges, true)        \
    X(vkCreateBuffer, true)                        \
    X(vkDestroyBuffer, true)                       \
    X(vkGetBufferMemoryRequirements, true)         \
    X(vkBindBufferMemory, true)                    \
    X(vkCreateImage, true)                         \
    X(vkDestroyImage, true)                        \
    X(vkGetImageMemoryRequirements, true)          \
    X(vkBindImageMemory, true)                     \
    X(vkCreateImageView, true)                     \
    X(vkDestroyImageView, true)                    \
    X(vkCreateSampler, true)                       \
    X(vkDestroySampler, true)                      \
    X(vkCreateFramebuffer, true)                   \
    X(vkDestroyFramebuffer, true)                  \
    X(vkCreateRenderPass, true)                    \
    X(vkDestroyRenderPass, true)                   \
    X(vkCreateDescriptorPool, true)                \
    X(vkDestroyDescriptorPool, true)               \
    X(vkResetDescriptorPool, true)                 \
    X(vkAllocateDescriptorSets, true)              \
    X(vkUpdateDescriptorSets, true)                \
    X(vkCreateDescriptorUpdateTemplate, true)      \
    X(vkDestroyDescriptorUpdateTemplate, true)     \
    X(vkUpdateDescriptorSetWithTemplate, true)     \
    X(vkCreateDescriptorSetLayout, true)           \
    X(vkDestroyDescriptorSetLayout, true)          \
    X(vkCreatePipelineLayout, true)                \
    X(vkDestroyPipelineLayout, true)               \
    X(vkCreateShaderModule, true)                  \
    X(vkDestroyShaderModule, true)                 \
    X(vkCreateGraphicsPipelines, true)             \
    X(vkCreateComputePipelines, true)              \
    X(vkDestroyPipeline, true)                     \
    X(vkCreatePipelineCache, true)                 \
    X(vkDestroyPipelineCache, true)                \
    X(vkGetPipelineCacheData, true)                \
    X(vkCreateQueryPool, true)                     \
    X(vkDestroyQueryPool, true)                    \
    X(vkGetQueryPoolResults, true)                 \
    X(vkResetQueryPool, true)                      \
    X(vkCmdPipelineBarrier, true)                  \
    X(vkCmdPipelineBarrier2, true)                 \
    X(vkCmdClearColorImage, true)                  \
    X(vkCmdClearDepthStencilImage, true)           \
    X(vkCmdClearAttachments, true)                 \
    X(vkCmdCopyBuffer, true)                       \
    X(vkCmdCopyImage, true)                        \
    X(vkCmdCopyBufferToImage, true)                \
    X(vkCmdCopyImageToBuffer, true)                \
    X(vkCmdBlitImage, true)                        \
    X(vkCmdResolveImage, true)                     \
    X(vkCmdFillBuffer, true)                       \
    X(vkCmdUpdateBuffer, true)                     \
    X(vkCmdBeginRenderPass, true)                  \
    X(vkCmdEndRenderPass, true)                    \
    X(vkCmdBeginRendering, true)                   \
    X(vkCmdEndRendering, true)                     \
    X(vkCmdBindPipeline, true)                     \
    X(vkCmdBindDescriptorSets, true)               \
    X(vkCmdPushConstants, true)                    \
    X(vkCmdBindVertexBuffers, true)                \
    X(vkCmdBindIndexBuffer, true)                  \
    X(vkCmdDraw, true)                             \
    X(vkCmdDrawIndexed, true)                      \
    X(vkCmdDrawIndirect, true)                     \
    X(vkCmdDrawIndexedIndirect, true)              \
    X(vkCmdDrawIndirectCount, true)                \
    X(vkCmdDrawIndexedIndirectCount, true)         \
    X(vkCmdDispatch, true)                         \
    X(vkCmdDispatchIndirect, true)                 \
    X(vkCmdSetViewport, true)                      \
    X(vkCmdSetScissor, true)                       \
    X(vkCmdSetLineWidth, true)                     \
    X(vkCmdSetDepthBias, true)                     \
    X(vkCmdSetBlendConstants, true)                \
    X(vkCmdSetDepthBounds, true)                   \
    X(vkCmdSetStencilCompareMask, true)            \
    X(vkCmdSetStencilWriteMask, true)              \
    X(vkCmdSetStencilReference, true)              \
    X(vkCmdSetCullMode, true)                      \
    X(vkCmdSetFrontFace, true)                     \
    X(vkCmdSetPrimitiveTopology, true)             \
    X(vkCmdSetDepthTestEnable, true)               \
    X(vkCmdSetDepthWriteEnable, true)              \
    X(vkCmdSetDepthCompareOp, true)                \
    X(vkCmdSetDepthBoundsTestEnable, true)         \
    X(vkCmdSetStencilTestEnable, true)             \
    X(vkCmdSetStencilOp, true)                     \
    X(vkCmdSetRasterizerDiscardEnable, true)       \
    X(vkCmdSetDepthBiasEnable, true)               \
    X(vkCmdSetPrimitiveRestartEnable, true)        \
    X(vkCmdBindVertexBuffers2, true)               \
    X(vkCmdBeginQuery, true)                       \
    X(vkCmdEndQuery, true)                         \
    X(vkCmdResetQueryPool, true)                   \
    X(vkCmdWriteTimestamp, true)                   \
    X(vkCmdCopyQueryPoolResults, true)             \
    X(vkCmdPushDescriptorSetKHR, false)            \
    X(vkCmdSetVertexInputEXT, false)               \
    X(vkCmdSetColorBlendEnableEXT, false)          \
    X(vkCmdSetColorBlendEquationEXT, false)        \
    X(vkCmdSetColorWriteMaskEXT, false)            \
    X(vkCmdSetPolygonModeEXT, false)               \
    X(vkCmdSetAlphaToCoverageEnableEXT, false)     \
    X(vkCmdSetSampleMaskEXT, false)                \
    X(vkCmdSetDepthClampEnableEXT, false)          \
    X(vkCmdSetLogicOpEXT, false)                   \
    X(vkCmdSetDepthClipNegativeOneToOneEXT, false) \
    X(vkCmdSetCheckpointNV, false)                 \
    X(vkGetQueueCheckpointDataNV, false)           \
    X(vkGetDeviceFaultInfoEXT, false)

// The first argument is used twice: pasted after PFN_ it names the header's function pointer type,
// and alone it names the member. X(vkCmdDraw, true) becomes `PFN_vkCmdDraw vkCmdDraw = nullptr;`.
// The second argument is dropped here, so a required and an optional call give the same kind of
// member, and the flag matters only to code that expands the lists with another macro. A name
// whose PFN_ type the included Vulkan header does not declare fails to compile.
#define KS_VK_DECLARE_CALL(name, required) PFN_##name name = nullptr;

// These calls come first because they need no instance: they look up the version, layers and
// extensions, and then make the instance. vkGetInstanceProcAddr is the root of the rest, as the
// instance calls are looked up through it. vkEnumerateInstanceVersion is the one optional entry: a
// Vulkan 1.0 loader does not export it, so it must be tested for null before it is called, and
// null there means version 1.0.
struct LoaderCalls {
    // The list expands to one member for each row, with nothing to keep in step by hand: adding a
    // row to the list adds the member here and the lookup wherever the same list is expanded to
    // load it. The null initializers mean that a table not yet filled holds null pointers rather
    // than garbage, so an early call fails at once.
    KS_VK_LOADER_CALLS(KS_VK_DECLARE_CALL)
};

// Vulkan ties these pointers to the instance they were looked up with, so the table is useful only
// while that instance lives. It has to be filled before DeviceCalls, since vkGetDeviceProcAddr is
// one of its rows. The surface queries are marked required although they belong to VK_KHR_surface,
// so the instance must be made with that extension enabled. The headless surface and debug utils
// rows are optional, and each has to be tested for null before use.
struct InstanceCalls {
    // The required flag is not kept in the members, so code holding this table cannot tell from a
    // null pointer whether the call was optional. Look at the list for that: a row with false,
    // such as vkSetDebugUtilsObjectNameEXT, needs a null test at its call sites, while a row with
    // true can be called directly once loading has succeeded.
    KS_VK_INSTANCE_CALLS(KS_VK_DECLARE_CALL)
};

// Pointers from vkGetDeviceProcAddr belong to one device and to its queues and command buffers, so
// a second device would need a table of its own. The required rows also set a floor for the
// device: vkCmdPipelineBarrier2 and vkCmdBeginRendering are core in Vulkan 1.3, and the swapchain
// rows need VK_KHR_swapchain, which plan_extensions puts in its list without a condition. Fill
// this table after vkCreateDevice, when the enabled extensions are settled.
struct DeviceCalls {
    // A new row for an extension that a driver may lack has to carry false; with true, such a
    // driver would end the start instead of losing one capability. The EXT dynamic state rows show
    // the pattern: they are optional here, decide_capabilities judges the feature bits, and
    // lacking_dynamic_state3_call then checks that the pointers really arrived. A pointer alone
    // does not prove that its feature is enabled, so callers should go by the capability as well.
    KS_VK_DEVICE_CALLS(KS_VK_DECLARE_CALL)
};

#undef KS_VK_DECLARE_CALL

}  // namespace ks::gfx::vk
