#include "lifter/eh_tables.h"

#include <unordered_map>
#include <unordered_set>

#include "lifter/discovery.h"
#include "lifter/eh_reader.h"

namespace ks::lifter::eh {
namespace {

// Where the module header keeps the offset of .eh_frame_hdr.
constexpr std::uint64_t frame_header_field = sizeof(elf::ModuleHeader);

// .eh_frame_hdr as linkers write it. The rows that follow are relative to its start.
struct FrameHeader {
    std::array<std::uint8_t, 4> version_and_encodings;
    std::int32_t frames;
    std::uint32_t row_count;
};

struct FrameRow {
    std::int32_t function;
    std::int32_t fde;
};

// In a CIE, after its length, its id and its version.
constexpr std::uint64_t augmentation_field = 9;

// In an FDE, after its length.
constexpr std::uint64_t cie_pointer_field = 4;

// How far into __clang_call_terminate its two calls lie.
constexpr int terminate_routine_words = 6;

struct Cie {
    std::uint8_t fde_encoding = absolute;
    std::uint8_t lsda_encoding = omitted;
};

Result<Cie> parse_cie(Reader in) {
    Cie cie;
    const std::string_view augmentation = KS_TRY(in.read_string());
    KS_TRY(in.read_unsigned());  // code alignment
    KS_TRY(in.read_signed());    // data alignment
    if (!augmentation.starts_with('z'))
        return cie;
    KS_TRY(in.read<std::uint8_t>());  // return address register
    KS_TRY(in.read_unsigned());       // length of the augmentation data
    for (const char letter : augmentation) {
        if (letter == 'R') {
            cie.fde_encoding = KS_TRY(in.read<std::uint8_t>());
        } else if (letter == 'L') {
            cie.lsda_encoding = KS_TRY(in.read<std::uint8_t>());
        } else if (letter == 'P') {
            const std::uint8_t personality_encoding = KS_TRY(in.read<std::uint8_t>());
            KS_TRY(in.read_pointer(personality_encoding & ~indirect));
        }
    }
    return cie;
}

class TableReader {
public:
    explicit TableReader(const Image& image) : image_(image) {}

    Result<EhTables> read() && {
        const std::uint64_t module =
            KS_TRY(at(elf::ModuleHeader::pointer_address).read<std::uint32_t>());
        const std::uint64_t header =
            module + KS_TRY(at(module + frame_header_field).read<std::int32_t>());
        Reader in = at(header);
        for (std::uint32_t rows = KS_TRY(in.read<FrameHeader>()).row_count; rows > 0; --rows)
            KS_TRY(read_fde(header + KS_TRY(in.read<FrameRow>()).fde));
        sort_unique(tables_.fde_starts);
        sort_unique(tables_.lsda_functions);
        sort_unique(tables_.landing_pads);
        return std::move(tables_);
    }

private:
    Reader at(std::uint64_t position) const { return {image_.memory(), position}; }

    static Address after(Address address, std::uint64_t offset) {
        return a64::offset_by(address, static_cast<std::int64_t>(offset));
    }

    Result<Cie> cie_at(std::uint64_t position) {
        if (const auto known = cies_.find(position); known != cies_.end())
            return known->second;
        return cies_[position] = KS_TRY(parse_cie(at(position + augmentation_field)));
    }

    Result<> read_fde(std::uint64_t position) {
        Reader in = at(position + cie_pointer_field);
        const Cie cie =
            KS_TRY(cie_at(position + cie_pointer_field - KS_TRY(in.read<std::uint32_t>())));
        const Address function = after(image_.base, KS_TRY(in.read_pointer(cie.fde_encoding)));
        KS_TRY(in.read_pointer(cie.fde_encoding & format_mask));  // length of the function
        KS_TRY(in.read_unsigned());                               // of the augmentation data
        const std::uint64_t lsda =
            cie.lsda_encoding == omitted ? 0 : KS_TRY(in.read_pointer(cie.lsda_encoding));
        if (!image_.in_text(function))
            return {};
        tables_.fde_starts.push_back(function);
        if (lsda == 0)
            return {};
        tables_.lsda_functions.push_back(function);
        return read_lsda(function, lsda);
    }

    Result<> read_lsda(Address function, std::uint64_t position) {
        Reader in = at(position);
        if (KS_TRY(in.read<std::uint8_t>()) != omitted)
            return fail("LSDA at {:#x}: unexpected landing-pad base encoding", position);
        if (KS_TRY(in.read<std::uint8_t>()) != omitted)
            KS_TRY(in.read_unsigned());  // offset of the type table
        const std::uint8_t encoding = KS_TRY(in.read<std::uint8_t>()) & format_mask;
        const std::uint64_t length = KS_TRY(in.read_unsigned());
        const std::uint64_t actions = in.position() + length;
        while (in.position() < actions) {
            KS_TRY(in.read_pointer(encoding));  // start of the call site
            KS_TRY(in.read_pointer(encoding));  // its length
            const std::uint64_t pad = KS_TRY(in.read_pointer(encoding));
            const std::uint64_t action = KS_TRY(in.read_unsigned());
            if (pad == 0)
                continue;
            const bool catching = action != 0 && KS_TRY(chain_catches(actions + action - 1));
            KS_TRY(add_landing_pad(function, after(function, pad), catching));
        }
        return {};
    }

    // Whether a chain of action records holds more than cleanups.
    Result<bool> chain_catches(std::uint64_t position) const {
        std::unordered_set<std::uint64_t> visited;
        bool catches = false;
        while (visited.insert(position).second) {
            Reader in = at(position);
            catches |= KS_TRY(in.read_signed()) != 0;
            const std::uint64_t link_field = in.position();
            const std::uint64_t link = KS_TRY(in.read_signed());
            if (link == 0)
                return catches;
            position = link_field + link;
        }
        return fail("action record at {:#x}: its chain does not end", position);
    }

    Result<> add_landing_pad(Address function, Address pad, bool catching) {
        // A pad elsewhere is merely in no function, but one between two words would be in one.
        if (pad % a64::instruction_size != 0 || (catching && !image_.in_text(pad)))
            return fail("function {:x}: its landing pad {:x} is no instruction", function, pad);
        tables_.landing_pads.push_back(pad);
        if (catching && leads_to_terminate(pad))
            ++tables_.terminate_records;
        else if (catching)
            tables_.catch_functions.insert(function);
        return {};
    }

    // The call may follow one other instruction, provided that control passes through that.
    bool leads_to_terminate(Address pad) {
        const Address call =
            image_.instruction_at(pad).is_branch() ? pad : pad + a64::instruction_size;
        if (!image_.in_text(call) || !image_.instruction_at(call).is(a64::bl))
            return false;
        const Address target = image_.instruction_at(call).target(call);
        const auto [known, added] = terminate_routines_.try_emplace(target);
        if (added)
            known->second = is_terminate_routine(target);
        return known->second;
    }

    bool is_terminate_routine(Address routine) const {
        std::vector<std::string_view> imports;
        for (int i = 0; i < terminate_routine_words; ++i) {
            const Address at = routine + i * a64::instruction_size;
            if (image_.in_text(at) && image_.instruction_at(at).is(a64::bl))
                imports.push_back(stub_import(image_, image_.instruction_at(at).target(at)));
        }
        return imports.size() >= 2 && imports[0] == "__cxa_begin_catch" &&
               imports[1] == "_ZSt9terminatev";
    }

    const Image& image_;
    EhTables tables_;
    std::unordered_map<std::uint64_t, Cie> cies_;
    std::unordered_map<Address, bool> terminate_routines_;
};

}  // namespace

Result<EhTables> read_eh_tables(const Image& image) { return TableReader(image).read(); }

}  // namespace ks::lifter::eh
