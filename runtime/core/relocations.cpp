/*
 * Walks relocation tables that lie inside the image itself and stores a 64-bit address at each
 * entry's offset. relocate checks the table's bounds and hands over its entries one by one; apply
 * works out the value by type, checks the target and writes it. A failing resolver ends the run,
 * while an unknown type is only counted.
 */
#include "core/relocations.h"

#include "base/bytes.h"

namespace ks::core {
namespace {

enum RelocationType : std::uint32_t {
    absolute_64 = 257,
    global_data = 1025,
    jump_slot = 1026,
    relative = 1027,
};

// Loaded directly from the image's bytes, so the order and sizes of the fields are the file
// format: 24 bytes an entry.
struct Relocation {
    std::uint64_t offset;
    std::uint32_t type;
    std::uint32_t symbol;
    std::int64_t addend;
};

Result<> apply(std::span<std::uint8_t> image, const Relocation& entry,
               const SymbolResolver& resolve, RelocationCounts& counts) {
    GuestAddress value = 0;
    switch (entry.type) {
    case relative:
        value = guest_address(image.data()) + entry.addend;
        ++counts.relative;
        break;
    case absolute_64:
    case global_data:
    case jump_slot:
        // When the resolver gives no address, value stays 0 and is still stored.
        if (const std::optional<GuestAddress> symbol = KS_TRY(resolve(entry.symbol)))
            value = *symbol + (entry.type == absolute_64 ? entry.addend : 0);
        break;
    default:
        if (counts.unhandled++ == 0)
            counts.first_unhandled_type = entry.type;
        // Returns before the store, so the target keeps the bytes it had.
        return {};
    }
    if (!ByteView(image).holds(entry.offset, sizeof value))
        return fail("relocation outside the image");
    store(&image[entry.offset], value);
    return {};
}

}  // namespace

Result<RelocationCounts> relocate(std::span<std::uint8_t> image,
                                  std::initializer_list<ImageRange> tables,
                                  const SymbolResolver& resolve) {
    RelocationCounts counts;
    for (const ImageRange& table : tables) {
        // The division drops an incomplete last entry: 50 bytes give 2 entries. A table without a
        // whole entry skips the bounds check, as nothing is read from it.
        const std::uint64_t entries = table.size / sizeof(Relocation);
        if (entries != 0 && !ByteView(image).holds(table.offset, table.size))
            return fail("relocation table outside the image");
        for (std::uint64_t i = 0; i < entries; ++i) {
            const auto entry = load<Relocation>(&image[table.offset + i * sizeof(Relocation)]);
            KS_TRY(apply(image, entry, resolve, counts));
        }
    }
    return counts;
}

}  // namespace ks::core
