#include "sdklift/nvn_addresses.h"

#include <algorithm>

#include "sdklift/nvn_procs.h"
#include "sdklift/references.h"
#include "sdklift/sdk_image.h"

namespace ks::sdklift {
namespace {

using namespace std::string_view_literals;
using a64::Instruction;
using a64::instruction_size;

using Values = std::multimap<std::string_view, Address>;

// The driver's data comes in two layouts, told apart by the chip descriptor.
struct DriverVariant {
    std::string_view chip_name;
    Address chip_id_offset;
    Address format_size;
    std::string_view device_class, hardware_class;
};

constexpr DriverVariant driver_variants[] = {
    {"\0NVIDIA Tegra/Nintendo Switch\0"sv, 16, 48, "N8nvrm_gpu5nvgpu15NvRmNvgpuDeviceE",
     "N8nvrm_gpu33NvRmGpu_HwHalFunctions_GM200_BaseE"},
    {"\0NVIDIA Tegra X1\0"sv, 8, 52, "N12_GLOBAL__N_115NvRmNvgpuDeviceE",
     "28NvRmGpu_HwHalFunctions_GM200"},
};

constexpr std::uint32_t tegra_x1_chip_id = 299;
constexpr Address most_formats = 1024;
constexpr Address format_table_reach = 64 * instruction_size;
constexpr Address layout_call_reach = 32 * instruction_size;

// The older SDK lacks these; the host takes 0 for that.
constexpr std::string_view raw_class_queries[] = {"nvnTextureBuilderGetRawStorageClass",
                                                  "nvnTextureGetRawStorageClass"};

class DriverSearch {
public:
    DriverSearch(ByteView image, RelativeRelocs relocs)
        : image_(image), relocs_(std::move(relocs)) {}

    // The first pointer that the alignment query loads.
    std::optional<Address> format_table(Address alignment_query) const {
        PageTracker pages;
        for (Address offset = 0; offset < format_table_reach; offset += instruction_size) {
            const Address at = a64::offset_by(alignment_query, offset);
            const auto reference = pages.step(word_at(at), at);
            if (!reference || reference->kind != Reference::loaded_slot)
                continue;
            if (const auto target = relocs_.target(reference->value))
                return target;
        }
        return std::nullopt;
    }

    // The one record that begins with the chip's name and holds its number.
    std::optional<Address> chip_descriptor(const DriverVariant& variant) const {
        const std::size_t name = image_.text().find(variant.chip_name);
        if (name == std::string_view::npos)
            return std::nullopt;
        std::vector<Address> slots = relocs_.slots_holding(Address(name + 1));
        std::erase_if(slots, [&](Address slot) {
            return word_at(a64::offset_by(slot, variant.chip_id_offset)).word != tegra_x1_chip_id;
        });
        return slots.size() == 1 ? std::optional(slots.front()) : std::nullopt;
    }

    // The first function that the size query calls.
    Result<Address> texture_layout(Address size_query) const {
        for (Address offset = 0; offset < layout_call_reach; offset += instruction_size) {
            const Address at = a64::offset_by(size_query, offset);
            if (word_at(at).is(a64::bl))
                return word_at(at).target(at);
        }
        return fail("nvnTextureBuilderGetStorageSize: no call");
    }

    // Formats hold no pointers, so the first pointer belongs to whatever follows them.
    Result<Address> format_count(Address table, Address format_size) const {
        for (Address offset = 0; offset < most_formats * format_size; offset += 4) {
            if (relocs_.target(a64::offset_by(table, offset)))
                return offset / format_size;
        }
        return fail("NVN format table: no end");
    }

private:
    Instruction word_at(Address address) const {
        return image_.read<Instruction>(address).value_or(Instruction{0});
    }

    ByteView image_;
    RelativeRelocs relocs_;
};

Result<Values> driver_values(const elf::Module& sdk) {
    const DriverSearch search(sdk.image(), KS_TRY(relative_relocs(sdk)));
    const nvn_procs::ProcTable procs = KS_TRY(nvn_procs::run(sdk));
    const std::optional<Address> formats =
        search.format_table(KS_TRY(nvn_procs::find(procs, "nvnTextureBuilderGetStorageAlignment")));

    for (const DriverVariant& variant : driver_variants) {
        const std::optional<Address> chip = search.chip_descriptor(variant);
        if (!formats || !chip)
            continue;
        const Address size_query =
            KS_TRY(nvn_procs::find(procs, "nvnTextureBuilderGetStorageSize"));
        return Values{
            {"format_table", *formats},
            {"chip_descriptor", *chip},
            {"texture_layout", KS_TRY(search.texture_layout(size_query))},
            {"format_count", KS_TRY(search.format_count(*formats, variant.format_size))},
            {"vt_nvgpu_device", KS_TRY(nvn_procs::find_vtable(sdk, variant.device_class))},
            {"vt_hal_gm200", KS_TRY(nvn_procs::find_vtable(sdk, variant.hardware_class))},
        };
    }
    return fail("sdk.elf: NVN format table or Tegra X1 descriptor not found");
}

std::string definitions(const Values& values) {
    std::string text;
    for (const auto& [name, offset] : values)
        text += fmt::format("#define SDKA_{} 0x{:x}ull\n", name, std::uint64_t(offset));
    return text;
}

}  // namespace

Result<std::string> nvn_address_header(const elf::Module& sdk,
                                       const std::map<Address, std::string>& named_roots) {
    Values roots;
    for (const auto& [address, name] : named_roots)
        roots.emplace(name, address - sdk_base);

    std::string text =
        "/* generated by lifter/sdklift.py from YOUR sdk (targets/exefs/sdk.elf) -- do not edit, "
        "never publish. */\n" +
        definitions(roots);
    for (const std::string_view name : raw_class_queries) {
        if (roots.contains("nvnTextureBuilderGetStorageClass") && !roots.contains(name))
            text += fmt::format("#define SDKA_{} 0ull\n", name);
    }
    if (std::ranges::any_of(roots, [](const auto& root) { return root.first.starts_with("nvn"); }))
        text += definitions(KS_TRY(driver_values(sdk)));
    return text;
}

}  // namespace ks::sdklift
