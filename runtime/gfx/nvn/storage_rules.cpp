/*
 * Answers questions about texture storage by running the SDK's own guest functions on imitation
 * objects. The constructor prepares a device, fake_builder and fake_texture write a description
 * into byte buffers at the offsets of the SDK generation in use, and the two calling methods hand
 * those buffers to the function that the query selects. The device holds addresses of this
 * object's own members, so a StorageRules must stay where it was constructed.
 */
#include "gfx/nvn/storage_rules.h"

#include "core/exit.h"
#include "core/guest_call.h"

namespace ks::nvn {
namespace {

using core::guest_address;
using core::GuestAddress;
using gfx::TextureDescription;

// Where one generation of the SDK keeps what its storage rules read. The rest may be zero.
struct Generation {
    // The distance between entries of the format table; the members after it are byte offsets into
    // the SDK's objects.
    std::size_t format_entry_size;
    struct {
        std::size_t hardware, page_size, gpu_device, enabled;
    } device;
    struct {
        std::size_t device, query, packaged_layout, stride, gl_name;
    } builder;
    std::size_t texture_layout;
};

// The values are matched to members by position, so a new member needs its value at the same place
// in both tables.
constexpr Generation newer = {48, {0x1D40, 0xCC, 0x998, 0x1B34}, {8, 32, 84, 88, 92}, 72};
constexpr Generation older = {52, {0x1FC0, 0x80, 0x918, 0x1AB0}, {0, 24, 88, 92, 96}, 88};

constexpr std::uint32_t page_size = 0x10000;

// A builder's first fields, in the SDK's order.
struct nvn_tex_query {
    std::uint32_t flags;
    texture::Target target;
    std::int32_t width, height, depth, levels;
    std::uint32_t format;
    std::int32_t samples;
};

// The newer SDK packs the description into narrower fields than the builder has: 8 bits for levels
// and samples, 16 for height and depth. Values are cut to fit.
struct NewerTexture {
    std::uint64_t unused0 = 0;
    GuestAddress device;
    std::array<std::uint8_t, 14> unused1{};
    std::uint8_t levels, samples;
    std::uint32_t width;
    std::uint16_t height, depth;
    // 16, 9 and 7 bits fill one 32-bit word, so a format has to be below 512.
    std::uint32_t flags : 16, format : 9, target : 7;
    // The unused bits come first to put format_flags into the top two bits, 14 and 15.
    std::uint16_t unused2 : 14 = 0, format_flags : 2;
    std::uint16_t unused3 = 0;
};
static_assert(offsetof(NewerTexture, width) == 32 && sizeof(NewerTexture) == 48);

struct OlderTexture {
    std::uint64_t unused0 = 0;
    GuestAddress device;
    std::array<std::uint8_t, 16> unused1{};
    // Taken from the builder as raw bytes, 24 to 75 of it, which ends before the packaged layout
    // at 88.
    std::array<std::uint8_t, 52> builder_fields;  // from its nvn_tex_query on
    std::uint32_t format_flags;
};
// format_flags ends at 88, just where the older generation's texture_layout begins.
static_assert(offsetof(OlderTexture, format_flags) == 84);

// Wraps a lookup in the SDK's function tables, where 0 marks a function that this SDK lacks. The
// trap then names the function and the game's return address, in place of a jump to address 0.
GuestAddress existing(GuestAddress function, const Ctx& c, const char* object) {
    if (function == 0) {
        core::guest_trap(fmt::format("{}GetRawStorageClass does not exist in NVN 3.6.0", object),
                         c.x[core::link_register]);
    }
    return function;
}

}  // namespace

// Without symbols this must return before is_newer_sdk, which goes through sdk and would end the
// program. That way a game that asks no storage question can run without the SDK.
StorageRules::StorageRules(const std::optional<SdkSymbols>& symbols) : symbols_(symbols) {
    if (!symbols)
        return;
    // To guest code these members are objects that begin with a vtable pointer, so the device
    // stores their addresses below, not their contents.
    hardware_ = {symbols->hardware_vtable, symbols->chip_descriptor};
    gpu_device_ = symbols->device_vtable;

    const auto& at = (is_newer_sdk() ? newer : older).device;
    store(&device_[at.hardware], guest_address(&hardware_));
    store(&device_[at.page_size], page_size);
    store(&device_[at.gpu_device], guest_address(&gpu_device_));
    device_[at.enabled] = 1;
}

const SdkSymbols& StorageRules::sdk() const {
    if (!symbols_) {
        core::exit_printf(core::exit_fatal_report,
                          "\nnvn_sdk: sdk.elf is not mapped; the texture storage rules are the "
                          "SDK's own code and cannot be answered without it.\n");
    }
    return *symbols_;
}

// The older SDK has no raw storage class query for builders, so its missing address tells the
// generations apart.
bool StorageRules::is_newer_sdk() const {
    return sdk().builder_queries[std::to_underlying(StorageQuery::raw_storage_class)] != 0;
}

StorageRules::FormatEntry StorageRules::format_entry(std::uint32_t format) const {
    // An unknown format falls back to entry 0, which keeps the read inside the table. Format 10
    // lies at byte 480 in the newer table and at 520 in the older one.
    const std::size_t index = format < format_count() ? format : 0;
    const std::size_t entry_size = (is_newer_sdk() ? newer : older).format_entry_size;
    return load<FormatEntry>(core::guest_pointer(sdk().format_table + index * entry_size));
}

bool StorageRules::nvn_sdk_format_flag(std::uint32_t format) const {
    // The range is tested here too, because format_entry would answer for an unknown format with
    // the flags of entry 0.
    return format < format_count() && (format_entry(format).flags & 1);
}

StorageRules::FakeBuilder StorageRules::fake_builder(const TextureDescription& d) const {
    const auto& at = (is_newer_sdk() ? newer : older).builder;
    // Starts as zeros, so fields that are not stored below read as 0 in the SDK's code.
    FakeBuilder builder{};
    store(&builder[at.device], guest_address(&device_));
    store(&builder[at.query], nvn_tex_query{d.flags, d.target, d.width, d.height, d.depth, d.levels,
                                            d.format, d.samples});
    if (d.has_packaged_layout) {
        const auto layout = load<std::uint16_t>(d.packaged_layout.data());
        // The layout sits above the low four bits and bit 0 is set, so layout 3 becomes 0x31, and
        // layout 0 becomes 1, distinct from the 0 of no layout.
        store(&builder[at.packaged_layout], std::uint16_t(layout << 4 | 1));
    }
    store(&builder[at.stride], std::uint32_t(d.stride));
    store(&builder[at.gl_name], d.gl_name);
    return builder;
}

StorageRules::FakeTexture StorageRules::fake_texture(const TextureDescription& d,
                                                     const FakeBuilder& builder) const {
    const auto [low, high] = format_entry(d.format).texture_flags;
    // The shift binds tighter than the bitwise or: low sets bit 0 and high sets bit 1, so low 0
    // with high 4 gives 2.
    const std::uint8_t format_flags = (low != 0) | (high != 0) << 1;
    FakeTexture texture{};
    if (is_newer_sdk()) {
        store(&texture, NewerTexture{
                            .device = guest_address(&device_),
                            .levels = std::uint8_t(d.levels),
                            .samples = std::uint8_t(d.samples),
                            .width = std::uint32_t(d.width),
                            .height = std::uint16_t(d.height),
                            .depth = std::uint16_t(d.depth),
                            .flags = d.flags,
                            .format = d.format,
                            .target = std::uint32_t(d.target),
                            .format_flags = format_flags,
                        });
    } else {
        // The older texture repeats the builder's fields, so the builder has to be filled before
        // this call.
        store(&texture, OlderTexture{
                            .device = guest_address(&device_),
                            .builder_fields = load<decltype(OlderTexture::builder_fields)>(
                                &builder[older.builder.query]),
                            .format_flags = format_flags,
                        });
    }
    return texture;
}

std::uint64_t StorageRules::nvn_sdk_call_builder(Ctx& c, StorageQuery query,
                                                 const TextureDescription& description,
                                                 SparseTileLayout* layout) const {
    const GuestAddress function =
        existing(sdk().builder_queries[std::to_underlying(query)], c, "nvnTextureBuilder");
    // Built afresh for the call and not const, so whatever the SDK's code writes into it is gone
    // afterwards.
    FakeBuilder builder = fake_builder(description);
    return core::call_guest<std::uint64_t>(c, function, &builder, layout);
}

std::optional<std::uint64_t> StorageRules::nvn_sdk_call_texture(
    Ctx& c, StorageQuery query, const TextureDescription& description,
    SparseTileLayout* layout) const {
    // A texture with a GL name gets no answer in this form, and callers must handle the empty
    // result. The builder form passes the name on instead.
    if (description.gl_name != 0)
        return std::nullopt;
    const GuestAddress function =
        existing(sdk().texture_queries[std::to_underlying(query)], c, "nvnTexture");
    FakeBuilder builder = fake_builder(description);
    FakeTexture texture = fake_texture(description, builder);
    // Lets the SDK work out the layout part of the texture, at byte 72 or 88, from the builder. It
    // has to run before the query, which is given the texture alone.
    core::call_guest(c, sdk().texture_layout,
                     &texture[(is_newer_sdk() ? newer : older).texture_layout], &builder);
    return core::call_guest<std::uint64_t>(c, function, &texture, layout);
}

}  // namespace ks::nvn
