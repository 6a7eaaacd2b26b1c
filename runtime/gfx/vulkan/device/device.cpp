/*
 * Brings Vulkan up in five steps, run once in the order of Device::create, and leaves the results
 * in the members that the getters hand out. Each step builds on the one before: the loader gives
 * the calls that make the instance, the instance gives the surface, the surface decides which
 * queue families qualify, and the chosen GPU gives the device and the formats. What to enable and
 * which GPU to take is decided by functions outside this code; the methods here collect the facts,
 * print the lines those functions return and act on the verdict. A start that cannot go on ends
 * the host through refuse, fatal, missing or the check helpers, so the steps return nothing to
 * test.
 */
#include "gfx/vulkan/device/device.h"

#include <fmt/format.h>
#include <algorithm>

#include "core/exit.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/device/gpu_choice.h"
#include "gfx/vulkan/device/loader_file.h"

namespace ks::gfx::vk {
namespace {

constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";
// Each room is the capacity handed to one enumeration, and entries beyond it are never looked at.
// The 512 for device extensions is also spelled out in a message of create_device, so the two must
// change together.
constexpr std::uint32_t instance_extension_room = 128;
constexpr std::uint32_t layer_room = 64;
constexpr std::uint32_t gpu_room = 16;
constexpr std::uint32_t queue_family_room = 32;
constexpr std::uint32_t device_extension_room = 512;
constexpr std::uint32_t surface_format_room = 256;

// The extensions of the design that the start reports, whether or not the renderer uses them.
constexpr const char* reported_extensions[] = {
    VK_EXT_EXTENDED_DYNAMIC_STATE_3_EXTENSION_NAME,
    VK_EXT_VERTEX_INPUT_DYNAMIC_STATE_EXTENSION_NAME,
    VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME,
    VK_EXT_CUSTOM_BORDER_COLOR_EXTENSION_NAME,
    VK_EXT_CONSERVATIVE_RASTERIZATION_EXTENSION_NAME,
    VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME,
    VK_EXT_DEPTH_CLIP_CONTROL_EXTENSION_NAME,
    VK_EXT_PROVOKING_VERTEX_EXTENSION_NAME,
    VK_EXT_4444_FORMATS_EXTENSION_NAME,
    VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME,
    "VK_EXT_full_screen_exclusive",
    VK_EXT_BLEND_OPERATION_ADVANCED_EXTENSION_NAME,
    VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME,
};

// The message goes through "%s" and not as the format itself, since it can hold text from the
// driver or the system in which a percent sign would be read as a conversion.
[[noreturn]] void refuse(const Refusal& refusal) {
    core::exit_printf(static_cast<core::ExitCode>(refusal.exit_code), "%s",
                      refusal.message.c_str());
}

[[noreturn]] void refuse(int code, std::string message) {
    refuse(Refusal{code, std::move(message)});
}

void print_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        core::console_write(line);
}

// Enumerations that may answer VK_INCOMPLETE: the room given is all the renderer looks at.
template <class T, class Call>
std::vector<T> enumerate(std::uint32_t room, const char* name, Call call, bool* cut = nullptr) {
    // Makes a single call with a full-size array and does not ask for the count first. The count
    // goes in as capacity and comes back as the number written: with room for 128 and 40 entries
    // reported, the vector shrinks to 40.
    std::vector<T> items(room);
    std::uint32_t count = room;
    const VkResult result = call(&count, items.data());
    if (result != VK_SUCCESS && result != VK_INCOMPLETE)
        check_failed(name, result);
    // VK_INCOMPLETE is the one sign that entries were left out, as a count equal to the room may
    // also be an exact fit.
    if (cut)
        *cut = result == VK_INCOMPLETE;
    items.resize(count);
    return items;
}

std::string version_text(std::uint32_t version) {
    return fmt::format("{}.{}.{}", VK_API_VERSION_MAJOR(version), VK_API_VERSION_MINOR(version),
                       VK_API_VERSION_PATCH(version));
}

}  // namespace

// The constructor is private, so the object is made with new here and not with make_unique. The
// order of the steps is fixed, as each one calls through pointers or handles that an earlier one
// has stored.
std::unique_ptr<Device> Device::create(const DeviceSettings& settings, SurfaceSource& surface,
                                       ValidationLog& log) {
    std::unique_ptr<Device> device(new Device(surface, log));
    device->load_loader();
    device->create_instance(settings);
    device->choose_gpu(settings);
    device->create_device(settings);
    device->choose_surface_formats();
    return device;
}

// Children go before their parents, as Vulkan demands: the surface and the messenger belong to the
// instance, so it is destroyed last. Each handle is tested, because the messenger exists only with
// validation. The queue belongs to the device and needs no call. library_ is a member and so is
// destroyed only after this body, which still calls into it.
Device::~Device() {
    if (device_)
        device_calls_.vkDestroyDevice(device_, nullptr);
    if (surface_)
        instance_calls_.vkDestroySurfaceKHR(instance_, surface_, nullptr);
    if (messenger_)
        instance_calls_.vkDestroyDebugUtilsMessengerEXT(instance_, messenger_, nullptr);
    if (instance_)
        instance_calls_.vkDestroyInstance(instance_, nullptr);
}

void Device::load_loader() {
    Result<platform::Library> library = platform::Library::open(loader_library);
    if (!library)
        refuse(5, fmt::format("nvn_vk: {} cannot be loaded ({}): no Vulkan driver on this PC\n",
                              loader_library, library.error()));
    library_.emplace(*std::move(library));
// The list macro applies this to each loader call. A required one that is absent ends the start,
// while an optional one stays null and has to be tested before use, as vkEnumerateInstanceVersion
// is below. A loader that lacks that call leaves loader_version_ at its initial 1.0.0.
#define KS_VK_LOAD(name, required)                                                   \
    loader_calls_.name = library_->symbol<std::remove_pointer_t<PFN_##name>>(#name); \
    if (required && !loader_calls_.name)                                             \
        refuse(5, fmt::format("nvn_vk: {} does not export {}\n", loader_library, #name));
    KS_VK_LOADER_CALLS(KS_VK_LOAD)
#undef KS_VK_LOAD
    if (loader_calls_.vkEnumerateInstanceVersion)
        loader_calls_.vkEnumerateInstanceVersion(&loader_version_);
}

void Device::create_instance(const DeviceSettings& settings) {
    // The null layer name asks for the extensions of the loader itself and of the layers it turns
    // on implicitly.
    const auto offered = enumerate<VkExtensionProperties>(
        instance_extension_room, "vkEnumerateInstanceExtensionProperties",
        [&](std::uint32_t* count, VkExtensionProperties* items) {
            return loader_calls_.vkEnumerateInstanceExtensionProperties(nullptr, count, items);
        });
    // extensionName is a character array, and comparing it with a string_view compares the text,
    // not the addresses.
    auto is_offered = [&](std::string_view name) {
        return std::ranges::any_of(
            offered, [&](const VkExtensionProperties& e) { return e.extensionName == name; });
    };

    // The vector below keeps bare pointers into these strings, so needed must stay alive and
    // unchanged until vkCreateInstance has returned.
    const std::vector<std::string> needed = surface_source_.instance_extensions();
    std::vector<const char*> extensions;
    for (const std::string& name : needed) {
        if (!is_offered(name))
            refuse(5,
                   fmt::format("nvn_vk: the Vulkan loader has no {}\n", fmt::join(needed, " / ")));
        extensions.push_back(name.c_str());
    }
    // Without this extension a surface may report only the sRGB colour space, and
    // choose_surface_formats would then find neither the HDR10 nor the scRGB pair.
    if (is_offered(VK_EXT_SWAPCHAIN_COLOR_SPACE_EXTENSION_NAME))
        extensions.push_back(VK_EXT_SWAPCHAIN_COLOR_SPACE_EXTENSION_NAME);
    // Object names for the validation layer's messages and for capture tools, whenever offered.
    const bool debug_utils = is_offered(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (debug_utils)
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);

    // Validation needs both the layer and the debug-utils extension, as the messages reach the log
    // through a debug-utils messenger. When either is absent the start goes on without validation
    // and says so.
    bool validate = false;
    if (settings.validate) {
        std::uint32_t count = layer_room;
        std::vector<VkLayerProperties> layers(layer_room);
        const VkResult result =
            loader_calls_.vkEnumerateInstanceLayerProperties(&count, layers.data());
        // A failed query counts as no layers at all. Validation is an aid, so this does not end
        // the start as a failure inside enumerate does.
        layers.resize(result == VK_SUCCESS || result == VK_INCOMPLETE ? count : 0);
        validate =
            std::ranges::any_of(layers,
                                [](const VkLayerProperties& layer) {
                                    return std::string_view(layer.layerName) == validation_layer;
                                }) &&
            debug_utils;
        if (!validate)
            core::buffered_printf(
                "nvn_vk: KS_VK_VALIDATE=1 but VK_LAYER_KHRONOS_validation is not installed on this "
                "PC (%u layers known to the loader): running WITHOUT validation\n",
                static_cast<unsigned>(layers.size()));
    }

    // apiVersion is the highest version the program means to use. A loader that knows only Vulkan
    // 1.0 answers a higher one with VK_ERROR_INCOMPATIBLE_DRIVER, which the check on
    // vkCreateInstance then reports.
    const VkApplicationInfo application{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                                        .pApplicationName = "kestrel",
                                        .applicationVersion = 0,
                                        .pEngineName = "nvn_vk",
                                        .engineVersion = 0,
                                        .apiVersion = VK_API_VERSION_1_3};
    // The layer name can be given in either case, since Vulkan does not read the array when the
    // count is 0.
    const VkInstanceCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
        .pApplicationInfo = &application,
        .enabledLayerCount = validate ? 1u : 0u,
        .ppEnabledLayerNames = &validation_layer,
        .enabledExtensionCount = static_cast<std::uint32_t>(extensions.size()),
        .ppEnabledExtensionNames = extensions.data()};
    check(loader_calls_.vkCreateInstance(&info, nullptr, &instance_), "vkCreateInstance");

// These lookups need the finished instance, as entry points of instance extensions are found only
// through an instance that enabled them. Optional ones may stay null.
#define KS_VK_LOAD(name, required)                                                           \
    instance_calls_.name =                                                                   \
        reinterpret_cast<PFN_##name>(loader_calls_.vkGetInstanceProcAddr(instance_, #name)); \
    if (required && !instance_calls_.name)                                                   \
        refuse(5, fmt::format("nvn_vk: {} does not export {}\n", loader_library, #name));
    KS_VK_INSTANCE_CALLS(KS_VK_LOAD)
#undef KS_VK_LOAD
    naming_ = debug_utils && instance_calls_.vkSetDebugUtilsObjectNameEXT;

    // The messenger gets the address of log_, which is why the log must outlive the device.
    // validation() reads messenger_, so it is true only once this call has made one.
    if (validate) {
        if (instance_calls_.vkCreateDebugUtilsMessengerEXT) {
            const VkDebugUtilsMessengerCreateInfoEXT messenger{
                .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
                .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                   VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
                .pfnUserCallback = &ValidationLog::callback,
                .pUserData = &log_};
            check(instance_calls_.vkCreateDebugUtilsMessengerEXT(instance_, &messenger, nullptr,
                                                                 &messenger_),
                  "vkCreateDebugUtilsMessengerEXT");
        }
        core::console_write(
            "nvn_vk: validation layer on (VK_LAYER_KHRONOS_validation); messages are printed as "
            "vk-validation:\n");
    }

    // The surface has to exist before a GPU is chosen, because choose_gpu asks each queue family
    // whether it can present to it.
    surface_ = surface_source_.create(instance_, instance_calls_);
    if (!surface_)
        refuse(5, "nvn_vk: no surface for the window\n");
}

// Describes each GPU as a candidate, lets the free function of the same name pick one, and stores
// the handle, its index and its queue family.
void Device::choose_gpu(const DeviceSettings& settings) {
    std::uint32_t count = gpu_room;
    std::vector<VkPhysicalDevice> gpus(gpu_room);
    const VkResult result =
        instance_calls_.vkEnumeratePhysicalDevices(instance_, &count, gpus.data());
    // A call that succeeds with no devices is refused like a failed one. VK_INCOMPLETE is
    // accepted, and then only the first 16 GPUs take part.
    if ((result != VK_SUCCESS && result != VK_INCOMPLETE) || count == 0)
        refuse(5, fmt::format("nvn_vk: no Vulkan device ({}, {} devices)\n", result_name(result),
                              count));
    gpus.resize(count);

    std::vector<GpuCandidate> candidates;
    for (VkPhysicalDevice gpu : gpus) {
        VkPhysicalDeviceProperties properties;
        instance_calls_.vkGetPhysicalDeviceProperties(gpu, &properties);
        std::uint32_t families = queue_family_room;
        std::vector<VkQueueFamilyProperties> family(queue_family_room);
        instance_calls_.vkGetPhysicalDeviceQueueFamilyProperties(gpu, &families, family.data());
        GpuCandidate candidate{properties.deviceName, properties.deviceType,
                               properties.vendorID,   properties.deviceID,
                               properties.apiVersion, properties.driverVersion,
                               std::nullopt};
        // Takes the first family that can draw, compute and present, as the renderer has a single
        // queue for all three. The condition tests whether the optional is set, not its value, so
        // family 0 counts as found. With both bits wanted (1 | 2 = 3), a compute-only family gives
        // 2 and is passed over without the surface being asked.
        for (std::uint32_t i = 0; i < families && !candidate.queue_family; ++i) {
            constexpr VkQueueFlags wanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
            VkBool32 presents = VK_FALSE;
            if ((family[i].queueFlags & wanted) == wanted &&
                instance_calls_.vkGetPhysicalDeviceSurfaceSupportKHR(gpu, i, surface_, &presents) ==
                    VK_SUCCESS &&
                presents)
                candidate.queue_family = i;
        }
        // A GPU without a fitting family is added too, which keeps candidates and gpus in step so
        // that one index serves both.
        candidates.push_back(std::move(candidate));
    }

    // The vk:: is needed, since inside this method the plain name finds the member. The lines are
    // printed ahead of a refusal so that the console shows what led to it.
    const GpuChoice choice = vk::choose_gpu(candidates, settings);
    print_lines(choice.lines);
    if (choice.refusal)
        refuse(*choice.refusal);
    // Both dereferences rely on the choice: without a refusal it must hold an index, and that
    // candidate must have a queue family.
    gpu_index_ = *choice.index;
    gpu_ = gpus[gpu_index_];
    queue_family_ = *candidates[gpu_index_].queue_family;
}

// Collects the driver's facts, turns them into an extension plan and a verdict on the features,
// then creates the device from both and loads its calls.
void Device::create_device(const DeviceSettings& settings) {
    instance_calls_.vkGetPhysicalDeviceProperties(gpu_, &facts_.properties);
    const auto extensions = enumerate<VkExtensionProperties>(
        device_extension_room, "vkEnumerateDeviceExtensionProperties",
        [&](std::uint32_t* count, VkExtensionProperties* items) {
            return instance_calls_.vkEnumerateDeviceExtensionProperties(gpu_, nullptr, count,
                                                                        items);
        },
        &facts_.extension_list_cut);
    // The names are copied into strings, as the enumerated array ends with this method while
    // facts_ lives as long as the device.
    for (const VkExtensionProperties& extension : extensions)
        facts_.extensions.emplace_back(extension.extensionName);

    std::string line = fmt::format(
        "nvn_vk: using device {}: {} (loader Vulkan {}); extensions of the design:", gpu_index_,
        facts_.properties.deviceName, version_text(loader_version_));
    // Adding 3 skips the "VK_" prefix, so VK_KHR_push_descriptor is printed as
    // KHR_push_descriptor=yes or =NO.
    for (const char* name : reported_extensions)
        line += fmt::format(" {}={}", name + 3, facts_.offers(name) ? "yes" : "NO");
    line += facts_.extension_list_cut ? " (list cut at 512: NO may be wrong)\n" : "\n";
    core::console_write(line);

    if (!facts_.offers(VK_KHR_SWAPCHAIN_EXTENSION_NAME))
        refuse(5, "nvn_vk: the device has no VK_KHR_swapchain\n");
    debug_checks_ = settings.debug_checks;

    // The structures are declared from the tail of the chain to its head, so that each pNext can
    // point at one that exists already. One query then fills all three.
    VkPhysicalDeviceDriverProperties driver{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceVulkan11Properties v11{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES, .pNext = &driver};
    VkPhysicalDeviceProperties2 properties{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2,
                                           .pNext = &v11};
    instance_calls_.vkGetPhysicalDeviceProperties2(gpu_, &properties);
    facts_.driver_id = driver.driverID;
    facts_.driver_name = driver.driverName;
    facts_.driver_info = driver.driverInfo;
    facts_.subgroup_stages = v11.subgroupSupportedStages;
    // A report only: the start goes on if either stage lacks subgroup operations, and facts_ keeps
    // the mask for later readers.
    if (!(facts_.subgroup_stages & VK_SHADER_STAGE_VERTEX_BIT) ||
        !(facts_.subgroup_stages & VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT))
        core::buffered_printf(
            "nvn_vk: subgroup operations in stages 0x%x only: a vertex or tessellation stage "
            "without them is translated as a warp of one lane\n",
            static_cast<unsigned>(facts_.subgroup_stages));

    // The order matters. The plan says which feature structures to chain, link builds the chain,
    // and only then can the driver fill it; a structure linked after the query would hold no
    // answer.
    const ExtensionPlan plan = plan_extensions(facts_, settings);
    print_lines(plan.lines);
    features_->link(plan.chained);
    instance_calls_.vkGetPhysicalDeviceFeatures2(gpu_, &features_->core);
    // The chain is passed to be changed, not just read: it is the same one that vkCreateDevice
    // gets below, so a feature cleared here is not enabled on the device.
    CapabilityVerdict verdict = decide_capabilities(facts_, plan, *features_, settings);
    print_lines(verdict.lines);
    if (verdict.refusal)
        refuse(*verdict.refusal);
    // missing may return when the host is set to go on with a warning, and the features line is
    // printed only in that case or when nothing was missing.
    if (verdict.lacks_bc)
        missing("a GPU without BC texture compression");
    core::console_write(verdict.features_line);
    caps_ = verdict.caps;
    instance_calls_.vkGetPhysicalDeviceMemoryProperties(gpu_, &memory_);

    const float priority = 1.0f;
    const VkDeviceQueueCreateInfo queue{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                        .queueFamilyIndex = queue_family_,
                                        .queueCount = 1,
                                        .pQueuePriorities = &priority};
    // The filled chain doubles as the request, so what the driver reported and the verdict left
    // set is enabled. pEnabledFeatures stays null, as Vulkan forbids it beside a
    // VkPhysicalDeviceFeatures2 in the chain.
    const VkDeviceCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
        .pNext = &features_->core,
        .queueCreateInfoCount = 1,
        .pQueueCreateInfos = &queue,
        .enabledExtensionCount = static_cast<std::uint32_t>(plan.enable.size()),
        .ppEnabledExtensionNames = plan.enable.data()};
    check(instance_calls_.vkCreateDevice(gpu_, &info, nullptr, &device_), "vkCreateDevice");

// Pointers from vkGetDeviceProcAddr are tied to this one device and must not be used with another.
#define KS_VK_LOAD(name, required)                                                         \
    device_calls_.name =                                                                   \
        reinterpret_cast<PFN_##name>(instance_calls_.vkGetDeviceProcAddr(device_, #name)); \
    if (required && !device_calls_.name)                                                   \
        fatal(fmt::format("the device has no {}", #name));
    // caps_ is final only after this load: a null vkCmdPushDescriptorSetKHR turns push_descriptors
    // off again, even if the extension was offered.
    KS_VK_DEVICE_CALLS(KS_VK_LOAD)
#undef KS_VK_LOAD
    if (!device_calls_.vkCmdPushDescriptorSetKHR)
        caps_.push_descriptors = false;
    // Dynamic state 3 has no such way back: a call that is lacking while the capability is on ends
    // the start here, not at the first draw that would record it.
    if (const char* lacking = lacking_dynamic_state3_call(device_calls_, caps_.dynamic_state3,
                                                          features_->core.features.depthClamp))
        fatal(fmt::format("the device has VK_EXT_extended_dynamic_state3 but no {}", lacking));
    // Index 0 is the only valid one, as a single queue was requested from the family.
    device_calls_.vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
}

// Only the 8-bit UNORM format is a must. The other members keep their zeros, which is
// VK_FORMAT_UNDEFINED, when the surface has no match.
void Device::choose_surface_formats() {
    const auto formats = enumerate<VkSurfaceFormatKHR>(
        surface_format_room, "vkGetPhysicalDeviceSurfaceFormatsKHR",
        [&](std::uint32_t* count, VkSurfaceFormatKHR* items) {
            return instance_calls_.vkGetPhysicalDeviceSurfaceFormatsKHR(gpu_, surface_, count,
                                                                        items);
        });
    // The query itself succeeded here, so an error code is supplied to report the empty list. It
    // also makes formats[0] valid in the refusal below.
    if (formats.empty())
        check_failed("vkGetPhysicalDeviceSurfaceFormatsKHR", VK_ERROR_INITIALIZATION_FAILED);
    // Both parts must match, as a surface can list one format several times with different colour
    // spaces.
    auto find = [&](VkFormat format, VkColorSpaceKHR space) {
        return std::ranges::find_if(formats, [&](const VkSurfaceFormatKHR& f) {
            return f.format == format && f.colorSpace == space;
        });
    };
    // BGRA is preferred and RGBA is the fallback; the sRGB-encoded search below keeps the same
    // preference.
    auto sdr = find(VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
    if (sdr == formats.end())
        sdr = find(VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
    if (sdr == formats.end())
        refuse(5, fmt::format("nvn_vk: the surface offers no 8-bit UNORM format in the sRGB colour "
                              "space ({} formats, first: {})\n",
                              formats.size(), static_cast<int>(formats[0].format)));
    formats_.sdr = *sdr;
    auto srgb = find(VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
    if (srgb == formats.end())
        srgb = find(VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
    if (srgb != formats.end())
        formats_.sdr_srgb = *srgb;
    for (const VkSurfaceFormatKHR& format : formats) {
        if (format.format == VK_FORMAT_A2B10G10R10_UNORM_PACK32 &&
            format.colorSpace == VK_COLOR_SPACE_HDR10_ST2084_EXT)
            formats_.hdr10 = format;
        if (format.format == VK_FORMAT_R16G16B16A16_SFLOAT &&
            format.colorSpace == VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT)
            formats_.scrgb = format;
    }
    // The surface source may name its own pair to use for HDR10. It counts only if the loop found
    // no real HDR10 pair and the surface lists the named one, so a swapchain is never asked for a
    // pair that was not offered.
    if (const auto stand_in = surface_source_.hdr10_stand_in();
        stand_in && !formats_.hdr10.format &&
        find(stand_in->format, stand_in->colorSpace) != formats.end())
        formats_.hdr10 = *stand_in;
}

VkFormatProperties Device::format_properties(VkFormat format) const {
    VkFormatProperties properties{};
    instance_calls_.vkGetPhysicalDeviceFormatProperties(gpu_, format, &properties);
    return properties;
}

// The early return also guards the call, as naming_ is set only when the extension was enabled and
// its entry point was found. The result is ignored, since a missing name does not affect
// rendering.
void Device::name(VkObjectType type, std::uint64_t handle, const char* text) const {
    if (!naming_)
        return;
    const VkDebugUtilsObjectNameInfoEXT info{
        .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT,
        .objectType = type,
        .objectHandle = handle,
        .pObjectName = text};
    instance_calls_.vkSetDebugUtilsObjectNameEXT(device_, &info);
}

}  // namespace ks::gfx::vk
