// How much memory a texture needs, and of what kind. The game depends on the exact answers, so the
// host runs the SDK's own lifted code on stand-ins for the driver's device, builder and texture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/guest.h"
#include "gfx/model/texture.h"

namespace ks::nvn {

enum class StorageQuery { size, storage_class, raw_storage_class, sparse_tile_layout, alignment };

using SparseTileLayout = std::array<std::uint32_t, 4>;

// Guest addresses in the SDK image.
struct SdkSymbols {
    // By StorageQuery. The older SDK has 0 for the raw storage class.
    std::array<core::GuestAddress, 5> builder_queries;
    std::array<core::GuestAddress, 4> texture_queries;  // a texture has no alignment to ask for

    core::GuestAddress texture_layout;
    core::GuestAddress format_table;
    std::uint32_t format_count;
    core::GuestAddress hardware_vtable;
    core::GuestAddress chip_descriptor;
    core::GuestAddress device_vtable;
};

// Any number of threads may ask at once. Without the SDK image, a question ends the host.
class StorageRules {
public:
    explicit StorageRules(const std::optional<SdkSymbols>& symbols);
    StorageRules(const StorageRules&) = delete;

    std::uint64_t nvn_sdk_call_builder(Ctx& c, StorageQuery query,
                                       const gfx::TextureDescription& description,
                                       SparseTileLayout* layout = nullptr) const;

    // Nothing for a texture that was made from an OpenGL name.
    std::optional<std::uint64_t> nvn_sdk_call_texture(Ctx& c, StorageQuery query,
                                                      const gfx::TextureDescription& description,
                                                      SparseTileLayout* layout = nullptr) const;

    // Whether the SDK supports the format.
    bool nvn_sdk_format_flag(std::uint32_t format) const;

    std::uint32_t format_count() const { return sdk().format_count; }
    std::uint32_t element_size(std::uint32_t format) const {
        return format_entry(format).element_size;
    }
    bool is_newer_sdk() const;

private:
    // The beginning of an entry of the SDK's format table.
    struct FormatEntry {
        std::uint8_t flags;
        std::array<std::uint8_t, 13> unknown;
        std::array<std::uint8_t, 2> texture_flags;
        std::uint8_t element_size;
    };

    template <std::size_t size>
    struct alignas(16) Block : std::array<std::uint8_t, size> {};
    using FakeBuilder = Block<128>;
    using FakeTexture = Block<192>;

    const SdkSymbols& sdk() const;
    FormatEntry format_entry(std::uint32_t format) const;
    FakeBuilder fake_builder(const gfx::TextureDescription& description) const;
    FakeTexture fake_texture(const gfx::TextureDescription& description,
                             const FakeBuilder& builder) const;

    std::optional<SdkSymbols> symbols_;
    std::array<core::GuestAddress, 2> hardware_{};
    core::GuestAddress gpu_device_ = 0;
    Block<0x2000> device_{};
};

}  // namespace ks::nvn
