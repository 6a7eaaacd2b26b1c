// The procedure table is three arrays: the names, each name's offset, and the functions. They are
// found through the code that searches them, which forms the first two addresses, loads the third
// from a slot, and keeps the last index in w23 or w24.
#include "sdklift/nvn_procs.h"

#include <algorithm>

#include "sdklift/references.h"
#include "util/spelling.h"

namespace ks::nvn_procs {
namespace {

using namespace std::string_view_literals;
using a64::Instruction;
using a64::instruction_size;
using sdklift::PageTracker;
using sdklift::Reference;
using sdklift::RelativeRelocs;

constexpr std::string_view known_name = "\0DeviceGetInteger\0"sv;
constexpr Address most_name_bytes = 0x10000;
constexpr Address pointer_size = 8;

constexpr a64::Pattern movz_w23{0xffe0001f, 0x52800017};
constexpr a64::Pattern movz_w24{0xffe0001f, 0x52800018};

// In instructions, from the one that forms the names' address.
constexpr std::size_t window_before = 24;
constexpr std::size_t near_window_after = 40;
constexpr std::size_t far_window_after = 200;

// What a stretch of code mentions, each in its order.
struct Events {
    std::vector<Address> addresses, loaded_slots, counts;
};

Events window_events(std::span<const Instruction> code, std::size_t centre, std::size_t after) {
    Events events;
    PageTracker pages;
    const std::size_t end = std::min(centre + after, code.size());
    for (std::size_t i = centre - std::min(centre, window_before); i < end; ++i) {
        if (const auto reference = pages.step(code[i], Address(i) * instruction_size)) {
            auto& list =
                reference->kind == Reference::address ? events.addresses : events.loaded_slots;
            list.push_back(reference->value);
        } else if (code[i].is(movz_w23) || code[i].is(movz_w24)) {
            events.counts.push_back(code[i].field(20, 5) + 1);
        }
    }
    return events;
}

struct Candidate {
    Address names, name_offsets, functions, count;
};

std::optional<ProcTable> read_table(ByteView image, const RelativeRelocs& relocs,
                                    const Candidate& candidate) {
    const auto offsets = image.read_array<std::uint32_t>(candidate.name_offsets, candidate.count);
    if (!offsets)
        return std::nullopt;
    ProcTable table;
    Address slot = candidate.functions;
    for (const std::uint32_t offset : *offsets) {
        const auto text = image.c_string(candidate.names + offset);
        if (!text)
            return std::nullopt;
        const auto [entry, is_new] = table.insert_or_assign("nvn" + util::latin1_string(*text),
                                                            relocs.target(slot).value_or(0));
        if (is_new && std::next(entry) != table.end())
            return std::nullopt;  // not in ascending order
        slot = a64::offset_by(slot, pointer_size);
    }
    const bool complete =
        std::ranges::none_of(table, [](auto& entry) { return entry.second == 0; });
    if (!complete || !table.contains("nvnDeviceGetInteger"))
        return std::nullopt;
    return table;
}

// Tries everything that the code around the instruction at `centre` could mean.
std::optional<ProcTable> table_near(ByteView image, const RelativeRelocs& relocs,
                                    std::span<const Instruction> code, std::size_t centre,
                                    Address names) {
    Events near = window_events(code, centre, near_window_after);
    std::erase(near.addresses, names);
    std::vector<Address> function_arrays;
    for (const Address slot : window_events(code, centre, far_window_after).loaded_slots) {
        if (const auto target = relocs.target(slot))
            function_arrays.push_back(*target);
    }
    for (const Address name_offsets : near.addresses) {
        for (const Address count : near.counts) {
            for (const Address functions : function_arrays) {
                if (auto table = read_table(image, relocs, {names, name_offsets, functions, count}))
                    return table;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

Result<ProcTable> run(const elf::Module& sdk) {
    const ByteView image = sdk.image();
    const RelativeRelocs relocs = KS_TRY(sdklift::relative_relocs(sdk));
    const std::vector<Instruction> code =
        KS_TRY(image.read_array<Instruction>(0, sdk.loads().front().file_size / instruction_size));

    const std::size_t found = image.text().find(known_name);
    const auto name = static_cast<Address>(found + 1);
    PageTracker pages;
    for (std::size_t i = 0; found != std::string_view::npos && i < code.size(); ++i) {
        const auto reference = pages.step(code[i], Address(i) * instruction_size);
        if (!reference || reference->kind != Reference::address || name < reference->value ||
            name >= reference->value + most_name_bytes)
            continue;
        if (auto table = table_near(image, relocs, code, i, reference->value))
            return *std::move(table);
    }
    return fail("sdk.elf: no NVN proc table found (not nnSdk 13.3.2?)");
}

Result<Address> find(const ProcTable& table, std::string_view name) {
    const auto found = table.find(name);
    if (found == table.end())
        return fail("{}: not in this sdk's proc table", name);
    return found->second;
}

std::vector<std::string> listing_lines(const ProcTable& table, std::span<const std::string> names) {
    std::vector<std::string> lines;
    const auto list = [&](const std::string& name) {
        const Address function = find(table, name).value_or(0);
        lines.push_back(function != 0 ? fmt::format("addr {:x} {}", function, name)
                                      : fmt::format("# {}: not in this sdk", name));
    };
    std::ranges::for_each(names, list);
    if (names.empty())
        std::ranges::for_each(table, list, &ProcTable::value_type::first);
    return lines;
}

// Type information is a vtable pointer and then the name. A vtable points to it from the word
// before its functions, and unlike the type information of a derived class has a plain number
// there.
Result<Address> find_vtable(const elf::Module& sdk, std::string_view type_name) {
    const RelativeRelocs relocs = KS_TRY(sdklift::relative_relocs(sdk));
    const std::string_view image = sdk.image().text();
    const std::string wanted = std::string(type_name) + '\0';

    std::vector<Address> name_slots;
    for (std::size_t at = image.find(wanted); at != std::string_view::npos;
         at = image.find(wanted, at + wanted.size()))
        std::ranges::copy(relocs.slots_holding(Address(at)), std::back_inserter(name_slots));

    if (name_slots.size() == 1) {
        const auto word_before = [](Address slot) { return a64::offset_by(slot, -pointer_size); };
        std::vector<Address> slots = relocs.slots_holding(word_before(name_slots.front()));
        std::erase_if(slots,
                      [&](Address slot) { return relocs.targets.contains(word_before(slot)); });
        if (slots.size() == 1)
            return a64::offset_by(slots.front(), pointer_size);
    }
    return fail("sdk.elf: no single vtable for {}", type_name);
}

}  // namespace ks::nvn_procs
