/*
 * Asks the Vulkan loader which GPU choose_gpu would take and reads that GPU's name and subgroup
 * stages. It opens the loader, creates a bare instance, lists the GPUs as candidates and queries
 * the chosen one. Each failed step returns none without a message, and the choice's lines and
 * refusal are dropped too. The instance lives only for the duration of the call.
 */
#include "gfx/vulkan/device/gpu_probe.h"

#include <optional>
#include <vector>

#include "gfx/vulkan/device/calls.h"
#include "gfx/vulkan/device/gpu_choice.h"
#include "gfx/vulkan/device/loader_file.h"
#include "platform/library.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t gpu_room = 16;
constexpr std::uint32_t queue_family_room = 32;

// Destroys the instance on every return path. Both members are tested because creation can fail,
// or the destroy function may not have been found.
struct Instance {
    VkInstance handle = VK_NULL_HANDLE;
    PFN_vkDestroyInstance destroy = nullptr;
    ~Instance() {
        if (handle && destroy)
            destroy(handle, nullptr);
    }
};

}  // namespace

std::optional<GpuProbe> probe_gpu(const DeviceSettings& settings) {
    const Result<platform::Library> loader = platform::Library::open(loader_library);
    if (!loader)
        return std::nullopt;
    const PFN_vkGetInstanceProcAddr get_proc =
        loader->symbol<std::remove_pointer_t<PFN_vkGetInstanceProcAddr>>("vkGetInstanceProcAddr");
    if (!get_proc)
        return std::nullopt;
    // vkCreateInstance has to be looked up with a null instance, as none exists yet. The calls
    // loaded further down need the real handle.
    const auto create =
        reinterpret_cast<PFN_vkCreateInstance>(get_proc(VK_NULL_HANDLE, "vkCreateInstance"));
    if (!create)
        return std::nullopt;
    const VkApplicationInfo application{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                                        .pApplicationName = "kestrel",
                                        .pEngineName = "nvn_vk",
                                        .apiVersion = VK_API_VERSION_1_3};
    const VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                                    .pApplicationInfo = &application};
    // Declared after the loader, so it is destroyed first, while the library object that supplies
    // its destroy function still exists.
    Instance instance;
    if (create(&info, nullptr, &instance.handle) != VK_SUCCESS)
        return std::nullopt;
    const auto load = [&]<class Call>(Call*& call, const char* name) {
        call = reinterpret_cast<Call*>(get_proc(instance.handle, name));
        return call != nullptr;
    };
    PFN_vkEnumeratePhysicalDevices enumerate = nullptr;
    PFN_vkGetPhysicalDeviceProperties properties_of = nullptr;
    PFN_vkGetPhysicalDeviceProperties2 properties2_of = nullptr;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties families_of = nullptr;
    // The destroy function is loaded first, so that a later lookup that fails still leaves the
    // instance destroyable.
    if (!load(instance.destroy, "vkDestroyInstance") ||
        !load(enumerate, "vkEnumeratePhysicalDevices") ||
        !load(properties_of, "vkGetPhysicalDeviceProperties") ||
        !load(properties2_of, "vkGetPhysicalDeviceProperties2") ||
        !load(families_of, "vkGetPhysicalDeviceQueueFamilyProperties"))
        return std::nullopt;

    // Goes in as the room in the array and comes back as the number written. With more than 16
    // GPUs the result is VK_INCOMPLETE, which is accepted, and the first 16 are weighed.
    std::uint32_t count = gpu_room;
    std::vector<VkPhysicalDevice> gpus(gpu_room);
    const VkResult listed = enumerate(instance.handle, &count, gpus.data());
    if ((listed != VK_SUCCESS && listed != VK_INCOMPLETE) || count == 0)
        return std::nullopt;
    gpus.resize(count);

    // As the game's start weighs them, but without a window: a graphics and compute queue is
    // taken to present.
    std::vector<GpuCandidate> candidates;
    for (VkPhysicalDevice gpu : gpus) {
        VkPhysicalDeviceProperties properties;
        properties_of(gpu, &properties);
        std::uint32_t families = queue_family_room;
        std::vector<VkQueueFamilyProperties> family(queue_family_room);
        families_of(gpu, &families, family.data());
        GpuCandidate candidate{properties.deviceName, properties.deviceType,
                               properties.vendorID,   properties.deviceID,
                               properties.apiVersion, properties.driverVersion,
                               std::nullopt};
        // One family must offer both: a graphics-only family leaves just one of the two bits after
        // the mask and is passed over. The first match ends the loop, and without one the
        // candidate stays unusable.
        constexpr VkQueueFlags wanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
        for (std::uint32_t i = 0; i < families && !candidate.queue_family; ++i)
            if ((family[i].queueFlags & wanted) == wanted)
                candidate.queue_family = i;
        // One candidate for each GPU, in the same order, so the chosen index also fits gpus.
        candidates.push_back(std::move(candidate));
    }
    const GpuChoice choice = choose_gpu(candidates, settings);
    if (!choice.index)
        return std::nullopt;

    // Chained so that one query fills both structures. The chosen device runs at least Vulkan 1.3,
    // so it knows this one, which came with 1.2.
    VkPhysicalDeviceVulkan11Properties v11{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES};
    VkPhysicalDeviceProperties2 properties{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2,
                                           .pNext = &v11};
    properties2_of(gpus[*choice.index], &properties);
    return GpuProbe{.name = properties.properties.deviceName,
                    .subgroup_stages = v11.subgroupSupportedStages};
}

}  // namespace ks::gfx::vk
