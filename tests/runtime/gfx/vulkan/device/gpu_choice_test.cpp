/*
 * Checks which GPU is taken from lists of made-up candidates. choose_gpu gets the list and the
 * settings and gives back an index or a refusal, along with lines of text about the devices. The
 * table covers the ranking, the two ways to name a device and the lists where nothing can serve;
 * the second test compares the printed lines word for word.
 */
#include "gfx/vulkan/device/gpu_choice.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t v13 = VK_MAKE_API_VERSION(0, 1, 3, 0);
constexpr std::uint32_t v12 = VK_MAKE_API_VERSION(0, 1, 2, 0);

// The ids and the driver version are the same for each candidate, so a choice can rest only on
// type, API version, presenting, name and place in the list.
GpuCandidate gpu(std::string name, VkPhysicalDeviceType type, std::uint32_t api = v13,
                 bool presents = true) {
    // The last field is optional because 0 is a valid value there: an empty one, not 0, marks a
    // GPU that cannot present.
    return {std::move(name),
            type,
            0x10de,
            0x2204,
            api,
            0x1234,
            presents ? std::optional<std::uint32_t>(0) : std::nullopt};
}

const GpuCandidate integrated = gpu("Intel UHD 770", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU);
const GpuCandidate discrete = gpu("GeForce RTX 3090", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
const GpuCandidate discrete2 = gpu("Radeon RX 6800", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
const GpuCandidate software = gpu("llvmpipe (LLVM 15.0.7, 256 bits)", VK_PHYSICAL_DEVICE_TYPE_CPU);
// This one and the next are discrete, the best type in the ranking. Rows that pass them over show
// that being usable comes before rank.
const GpuCandidate old = gpu("Old Discrete", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, v12);
const GpuCandidate blind =
    gpu("Headless Discrete", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, v13, false);

// The chosen value is an index into gpus, empty when none may be taken; refusal then holds the
// entire message. A null refusal means that there must be none.
struct Case {
    const char* name;
    std::vector<GpuCandidate> gpus;
    std::optional<std::int64_t> device;  // KS_VK_DEVICE
    std::string gpu_text;                // graphics.ini
    std::optional<std::size_t> chosen;
    const char* refusal = nullptr;
};

// An empty device is unset, as is -1, while 0 names the first GPU. The text "uHd 7" matches inside
// "Intel UHD 770" whatever the case, and "1" is taken as an index. A text that fits nothing falls
// back to the ranking, but a KS_VK_DEVICE that fits nothing usable is refused.
const Case cases[] = {
    {"discrete before integrated", {integrated, discrete}, {}, "", 1},
    {"first of two discrete", {discrete, discrete2}, {}, "", 0},
    {"software as the last resort", {software}, {}, "", 0},
    {"integrated before software", {software, integrated}, {}, "", 1},
    {"below 1.3 is never taken", {old, integrated}, {}, "", 1},
    {"a GPU that cannot present is never taken", {blind, software}, {}, "", 1},
    {"KS_VK_DEVICE takes a lower rank", {discrete, integrated}, 1, "", 1},
    {"KS_VK_DEVICE -1 is unset", {integrated, discrete}, -1, "", 1},
    {"KS_VK_DEVICE past the end",
     {software},
     1,
     "",
     {},
     "nvn_vk: no usable Vulkan 1.3 device (KS_VK_DEVICE names one that is not usable)\n"},
    {"KS_VK_DEVICE names an unusable one",
     {old, integrated},
     0,
     "",
     {},
     "nvn_vk: no usable Vulkan 1.3 device (KS_VK_DEVICE names one that is not usable)\n"},
    {"KS_VK_DEVICE wins over graphics.ini", {discrete, integrated}, 0, "uhd", 0},
    {"gpu text in other letters", {discrete, integrated}, {}, "uHd 7", 1},
    {"gpu text as a number", {discrete, integrated}, {}, "1", 1},
    {"gpu text that names nothing", {integrated, discrete}, {}, "voodoo", 1},
    {"nothing usable", {old, blind}, {}, "", {}, "nvn_vk: no usable Vulkan 1.3 device\n"},
};

TEST(GpuChoice, TakesTheDeviceThatTheRulesName) {
    for (const Case& c : cases) {
        DeviceSettings settings;
        settings.device = c.device;
        settings.gpu = c.gpu_text;
        const GpuChoice choice = choose_gpu(c.gpus, settings);
        // Two optionals are compared, so an empty expectation is met only by an empty index.
        EXPECT_EQ(choice.index, c.chosen) << c.name;
        if (c.refusal) {
            ASSERT_TRUE(choice.refusal) << c.name;
            EXPECT_EQ(choice.refusal->exit_code, 5) << c.name;
            EXPECT_EQ(choice.refusal->message, c.refusal) << c.name;
        } else {
            EXPECT_FALSE(choice.refusal) << c.name;
        }
    }
}

TEST(GpuChoice, ListsEachDeviceWithWhyItCannotServe) {
    DeviceSettings settings;
    settings.gpu = "voodoo";
    const GpuChoice choice = choose_gpu({old, blind, software}, settings);
    // One line about the name that was not found, then one for each of the three devices. The
    // indexes below need all four.
    ASSERT_EQ(choice.lines.size(), 4u);
    EXPECT_EQ(choice.lines[0],
              "nvn_vk: graphics.ini gpu = voodoo: no device has that name, the preferred one is "
              "used\n");
    EXPECT_EQ(choice.lines[1],
              "nvn_vk: device 0: Old Discrete (discrete GPU, vendor 0x10de device 0x2204), Vulkan "
              "1.2.0, driver 0x00001234 - below Vulkan 1.3\n");
    EXPECT_EQ(choice.lines[2],
              "nvn_vk: device 1: Headless Discrete (discrete GPU, vendor 0x10de device 0x2204), "
              "Vulkan 1.3.0, driver 0x00001234 - cannot present to the window with a graphics + "
              "compute queue\n");
    // A device that can serve has no reason after its driver version.
    EXPECT_EQ(choice.lines[3],
              "nvn_vk: device 2: llvmpipe (LLVM 15.0.7, 256 bits) (CPU, vendor 0x10de device "
              "0x2204), Vulkan 1.3.0, driver 0x00001234\n");
}

}  // namespace
}  // namespace ks::gfx::vk
