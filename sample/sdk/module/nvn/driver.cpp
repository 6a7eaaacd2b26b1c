// The GPU driver's objects whose addresses the host puts into the device that it builds for the
// storage rules. They have no symbols: `ksbuild tables` finds them by their names in the data.
#include <stdint.h>

#pragma GCC visibility push(hidden)

namespace nvrm_gpu {

struct ChipDescriptor {
    const char* name;
    uint32_t architecture;
    uint32_t implementation;
    uint32_t chip_id;
};

// The name is looked for between two zero bytes.
constexpr char chip_name[] = "\0NVIDIA Tegra/Nintendo Switch";

[[gnu::used]] constexpr ChipDescriptor chip_descriptor{
    .name = chip_name + 1, .architecture = 0x120, .implementation = 0xB, .chip_id = 0x12B};

struct NvRmGpu_HwHalFunctions_GM200_Base {
    virtual uint32_t GetGobSize() const;
};

uint32_t NvRmGpu_HwHalFunctions_GM200_Base::GetGobSize() const { return 512; }

namespace nvgpu {

struct NvRmNvgpuDevice {
    virtual const ChipDescriptor* GetChip() const;
    virtual uint32_t GetBigPageSize() const;
};

const ChipDescriptor* NvRmNvgpuDevice::GetChip() const { return &chip_descriptor; }

uint32_t NvRmNvgpuDevice::GetBigPageSize() const { return 0x10000; }

}  // namespace nvgpu
}  // namespace nvrm_gpu

#pragma GCC visibility pop
