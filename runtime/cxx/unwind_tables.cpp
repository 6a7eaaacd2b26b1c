/*
 * Maps a guest code address to the unwind record of the function around it. Registration goes from
 * a module's base through its MOD0 header to .eh_frame_hdr and stores a view of the sorted search
 * table there, without copying its rows. A lookup picks the module by address, searches that
 * table, then parses the FDE and the CIE it points back to straight from guest memory. The module
 * list is shared between threads under a lock, and a module must be in it before its addresses can
 * be found.
 */
#include "cxx/unwind_tables.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "base/elf_records.h"
#include "cxx/dwarf_reader.h"
#include "cxx/readable.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;

// A row of the search table in .eh_frame_hdr, relative to that section.
struct SearchRow {
    std::int32_t function;
    std::int32_t fde;
};

struct SearchTableHead {
    static constexpr std::uint8_t known_version = 1;
    // Rows are read in place as pairs of signed 32-bit offsets from the header, so a table in
    // another encoding is refused.
    static constexpr std::uint8_t known_rows =
        PointerEncoding::data_relative | PointerEncoding::signed32;

    std::uint8_t version;
    PointerEncoding frames, count, rows;
};

struct eh_module {
    GuestAddress base;
    std::uint64_t span;
    GuestAddress header;
    std::span<const SearchRow> rows;
};

class ModuleTable {
public:
    bool add(const eh_module& module) {
        constexpr std::size_t capacity = 256;
        const std::scoped_lock lock(mutex_);
        // Registering a base again replaces its entry. The old one goes before the capacity test,
        // so this works even with a full list.
        std::erase_if(modules_, [&](const eh_module& old) { return old.base == module.base; });
        if (modules_.size() == capacity)
            return false;
        modules_.push_back(module);
        return true;
    }

    std::optional<eh_module> holding(GuestAddress address) const {
        const std::shared_lock lock(mutex_);
        for (const eh_module& module : modules_) {
            // The unsigned subtraction tests both ends at once. With base 0x1000 and span 0x200,
            // address 0xF00 wraps to a huge number and fails, 0x11FF gives 0x1FF and passes,
            // 0x1200 gives 0x200 and fails.
            if (address - module.base < module.span)
                return module;
        }
        return std::nullopt;
    }

private:
    mutable std::shared_mutex mutex_;
    std::vector<eh_module> modules_;
};

[[clang::no_destroy]] ModuleTable modules;

// Where the module's .eh_frame_hdr is, or 0.
GuestAddress find_frame_header(GuestAddress base) {
    struct ModuleHeader {
        elf::ModuleHeader start;
        std::int32_t frame_header;
    };
    const GuestAddress pointer = base + elf::ModuleHeader::pointer_address;
    if (!nncxxrt_is_readable(pointer, sizeof(std::uint32_t)))
        return 0;
    const GuestAddress address = base + DwarfReader(pointer).read<std::uint32_t>();
    if (!nncxxrt_is_readable(address, sizeof(ModuleHeader)))
        return 0;
    const auto header = DwarfReader(address).read<ModuleHeader>();
    return header.start.magic == elf::ModuleHeader::expected_magic ? address + header.frame_header
                                                                   : 0;
}

std::span<const SearchRow> search_rows(GuestAddress header) {
    if (!nncxxrt_is_readable(header, sizeof(SearchTableHead) + 2 * sizeof(std::uint32_t)))
        return {};
    DwarfReader in(header);
    const auto head = in.read<SearchTableHead>();
    if (head.version != head.known_version || head.rows.byte != head.known_rows)
        return {};
    // Read only to get past it: the row count comes next.
    in.read_number(head.frames);
    const std::uint64_t count = in.eh_read_encoded(head.count, header);
    return {core::guest_pointer<SearchRow>(in.position()), count};
}

struct Cie {
    CommonFrameInfo common;
    PointerEncoding function_encoding;
    PointerEncoding lsda_encoding{PointerEncoding::omitted};
};

std::expected<Cie, UnwindFailure> parse_cie(GuestAddress address) {
    Cie cie;
    DwarfReader in(address);
    const std::uint32_t length = in.read<std::uint32_t>();
    cie.common.instructions.end = in.position() + length;
    in.skip(sizeof(std::uint32_t));  // the mark of a CIE
    const auto version = in.read<std::uint8_t>();
    const std::string_view augmentation = core::guest_pointer<char>(in.position());
    if (!augmentation.starts_with('z'))
        return std::unexpected(cfi_not_understood);
    in.skip(augmentation.size() + 1);
    cie.common.code_alignment = in.read_unsigned();
    cie.common.data_alignment = in.read_signed();
    cie.common.return_register = version == 1 ? in.read<std::uint8_t>() : in.read_unsigned();

    const std::uint64_t augmentation_size = in.read_unsigned();
    // Computed from the size and not from where the loop below stops, so augmentation data left
    // unread cannot shift the start.
    cie.common.instructions.start = in.position() + augmentation_size;
    // Each letter after the z describes the next item of the data, in order. An unknown letter
    // ends the parse, because without the size of its item the place of the following ones is
    // lost.
    for (const char letter : augmentation.substr(1)) {
        switch (letter) {
        case 'L': cie.lsda_encoding = in.read<PointerEncoding>(); break;
        case 'R': cie.function_encoding = in.read<PointerEncoding>(); break;
        case 'P': in.read_number(in.read<PointerEncoding>()); break;  // we are the personality
        case 'S': break;
        default: return std::unexpected(fde_not_understood);
        }
    }
    return cie;
}

std::expected<Fde, UnwindFailure> parse_fde(GuestAddress address, GuestAddress data_base) {
    constexpr std::uint32_t long_form = 0xFFFFFFFF;
    DwarfReader in(address);
    const auto length = in.read<std::uint32_t>();
    const GuestAddress contents = in.position();
    const auto distance_to_cie = in.read<std::uint32_t>();
    if (length == 0 || length == long_form || distance_to_cie == 0)
        return std::unexpected(fde_not_understood);
    // The distance counts back from its own field, which is where contents points.
    const auto cie = parse_cie(contents - distance_to_cie);
    if (!cie)
        return std::unexpected(cie.error());

    Fde fde{.common = cie->common};
    fde.function_start = in.eh_read_encoded(cie->function_encoding, data_base);
    // The second number is a length in the same format, so it is read without a base address.
    fde.function_end = fde.function_start + in.read_number(cie->function_encoding);
    const std::uint64_t augmentation_size = in.read_unsigned();
    fde.instructions = {in.position() + augmentation_size, contents + length};
    fde.lsda = in.eh_read_encoded(cie->lsda_encoding, data_base);
    return fde;
}

}  // namespace

bool unwind_register_module(GuestAddress base, std::uint64_t span) {
    const GuestAddress header = find_frame_header(base);
    const std::span<const SearchRow> rows = search_rows(header);
    if (rows.empty() || !modules.add({base, span, header, rows}))
        return false;
    nncxxrt_add_permanent_region(base, span);
    return true;
}

std::expected<Fde, UnwindFailure> unwind_find_fde(GuestAddress address) {
    const std::optional<eh_module> module = modules.holding(address);
    if (!module)
        return std::unexpected(no_unwind_tables);
    const auto offset = static_cast<std::int64_t>(address - module->header);
    // upper_bound finds the first function that starts beyond the address, so the row before it is
    // the candidate. With functions at -0x500, -0x300 and -0x100 and an offset of -0x280, after is
    // the row of -0x100 and after[-1] that of -0x300.
    const auto after = std::ranges::upper_bound(module->rows, offset, {}, &SearchRow::function);
    if (after == module->rows.begin())
        return std::unexpected(no_unwind_tables);
    const auto fde = parse_fde(module->header + after[-1].fde, module->header);
    // The search table holds only starts, so an address in the gap behind a function still finds
    // that function's row. The range in the FDE settles it.
    if (fde && (address < fde->function_start || address >= fde->function_end))
        return std::unexpected(no_unwind_tables);
    return fde;
}

}  // namespace ks::cxx
