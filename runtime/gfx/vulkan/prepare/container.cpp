/*
 * Finds shader containers in mapped memory, checks their headers and reads the programs they hold.
 * find_container walks back from an address to the container around it; scan_container then goes
 * from the header to the table of variations, and from each variation through its program and
 * stages. Every location on that way passes through Locator, which turns it into an offset inside
 * the container or refuses it. read_stage gathers the stages in a VariationState, and usable
 * programs go to the caller's sink. The hashes and the name at the end serve to tell containers
 * apart.
 */
#include "gfx/vulkan/prepare/container.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/fnv.h"
#include "gfx/model/shader_sections.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint16_t byte_order_mark = 0xFEFF;
// The sizes here are the lengths that must lie inside the container before fields of such a record
// are read.
constexpr std::size_t grsc_size = 40;
constexpr std::size_t variation_size = 64;
constexpr std::size_t program_size = 112;
constexpr std::size_t stage_size = 64;
constexpr std::size_t data_least = 64;
constexpr std::size_t identity_bytes = 32;
constexpr std::size_t most_name_bytes = 96;
constexpr std::uint32_t compute_kind = 5;

namespace control {
// Byte offsets from the start of a control section. The group size is three 32-bit numbers, so it
// fills 1864 to 1875 and the shared memory size follows at 1876.
constexpr std::size_t code_size = 1784;
constexpr std::size_t constants_size = 1788;
constexpr std::size_t constants_offset = 1792;
constexpr std::size_t kind = 1812;
constexpr std::size_t group_size = 1864;
constexpr std::size_t shared_bytes = 1876;
constexpr std::size_t local_bytes = 1880;
}  // namespace control

// The shader types of a graphics stage's program header.
enum class HeaderType : std::uint32_t {
    vertex = 1,
    tess_control = 2,
    tess_evaluation = 3,
    geometry = 4,
    fragment = 5
};

// Turns the 64-bit locations stored in a container into offsets from its start. `source` is the
// address the container had where its locations were written, or 0 when that is not known.
class Locator {
public:
    Locator(ByteView container, std::uint64_t source) : container_(container), source_(source) {}

    // The offset a location names, when `length` bytes from there lie inside the container.
    std::optional<std::uint64_t> resolve(std::uint64_t location, std::uint64_t length) const {
        // A location may be an offset already, an address based on `source_`, or a pointer into
        // this very memory, tried in that order. With a size of 0x1000 and a source of 0x80000000,
        // 0x100 stays 0x100 and 0x80000100 becomes 0x100 too. Each comparison with a base comes
        // before its subtraction, since an unsigned difference would wrap to a huge number. Zero
        // means no location.
        if (location == 0)
            return std::nullopt;
        std::uint64_t offset = location;
        const std::uint64_t size = container_.size();
        const auto host = reinterpret_cast<std::uintptr_t>(container_.data());
        if (location < size)
            offset = location;
        else if (source_ != 0 && location >= source_ && location - source_ < size)
            offset = location - source_;
        else if (location >= host && location - host < size)
            offset = location - host;
        else
            return std::nullopt;
        // The start being inside is not enough: a record that begins near the end may still run
        // past it.
        if (!container_.holds(offset, length))
            return std::nullopt;
        return offset;
    }

    // Does no check of its own; the offset must come from resolve, or from a range checked in
    // another way, with room for a T.
    template <Record T>
    T at(std::uint64_t offset) const {
        return load<T>(container_.data() + offset);
    }

    ByteView bytes() const { return container_; }

private:
    ByteView container_;
    std::uint64_t source_;
};

// What read_stage has gathered for one variation, across all the slots tried for it. lowest_code
// starts at the highest value so that the first code offset replaces it.
struct VariationState {
    ScannedProgram program;
    bool tessellation_or_geometry = false;
    std::uint64_t lowest_code = ~0ull;
};

// The part of the container from `offset`, `length` long, when it lies inside.
std::optional<ByteView> part(ByteView bytes, std::uint64_t offset, std::uint64_t length) {
    const Result<ByteView> slice = bytes.slice(offset, length);
    return slice ? std::optional(*slice) : std::nullopt;
}

// Adds one stage to the state, or returns without a word when something does not fit;
// scan_container judges by what was filled in. Which stage it is comes from the sections
// themselves, not from its place in the program.
void read_stage(const Locator& where, std::uint64_t stage_at, bool scaled, VariationState& state) {
    const auto control_at =
        where.resolve(where.at<std::uint64_t>(stage_at + 8), control_section_size);
    const auto data_at = where.resolve(where.at<std::uint64_t>(stage_at + 16), data_least);
    if (!control_at || !data_at || where.at<std::uint32_t>(*control_at) != control_section_magic)
        return;
    const std::uint32_t code_size = where.at<std::uint32_t>(*control_at + control::code_size);
    if (code_size < 1 || code_size > max_shader_code_size)
        return;
    const std::uint32_t constants_size =
        where.at<std::uint32_t>(*control_at + control::constants_size);
    const std::uint32_t constants_offset =
        where.at<std::uint32_t>(*control_at + control::constants_offset);
    // Without constants an empty view stands in below, so that a missing optional means only one
    // thing: constants that are declared but reach outside the container.
    const bool has_constants = constants_size != 0 && constants_offset != 0;
    const ByteView bytes = where.bytes();

    // This has to come before the check of the data section's magic: for a compute stage the code
    // is taken from the very start of the data, with no header before it.
    if (where.at<std::uint32_t>(*control_at + control::kind) == compute_kind) {
        const auto code = part(bytes, *data_at, code_size);
        const auto constants = has_constants
                                   ? part(bytes, *data_at + constants_offset, constants_size)
                                   : std::optional<ByteView>(ByteView());
        if (!code || !constants)
            return;
        StageDesc desc = describe_stage(nvn_shader_stage::compute, *code, *constants, {});
        desc.compute.work_group =
            where.at<std::array<std::uint32_t, 3>>(*control_at + control::group_size);
        desc.compute.shared_memory = where.at<std::uint32_t>(*control_at + control::shared_bytes);
        desc.compute.local_memory = where.at<std::uint32_t>(*control_at + control::local_bytes);
        state.program.compute = desc;
        return;
    }
    if (where.at<std::uint32_t>(*data_at) != data_section_magic)
        return;
    const auto type =
        static_cast<HeaderType>(bits(where.at<std::uint32_t>(*data_at + data_header_size), 10, 4));
    if (type == HeaderType::tess_control || type == HeaderType::tess_evaluation ||
        type == HeaderType::geometry) {
        // One such stage makes scan_container pass over the whole variation, even if its vertex
        // and fragment stages were read well.
        state.tessellation_or_geometry = true;
        return;
    }
    if (type != HeaderType::vertex && type != HeaderType::fragment)
        return;
    const std::uint64_t code_at = *data_at + data_header_size;
    const auto code = part(bytes, code_at, code_size);
    const auto constants = has_constants ? part(bytes, *data_at + constants_offset, constants_size)
                                         : std::optional<ByteView>(ByteView());
    if (!code || !constants)
        return;
    const bool fragment = type == HeaderType::fragment;
    const StageDesc desc =
        describe_stage(fragment ? nvn_shader_stage::fragment : nvn_shader_stage::vertex, *code,
                       *constants, {.scaled = scaled});
    (fragment ? state.program.fragment : state.program.vertex) = desc;
    // Only graphics code counts here; the compute branch has returned before.
    state.lowest_code = std::min(state.lowest_code, code_at);
}

}  // namespace

// The size is tested first, as the signature and the mark at bytes 12 and 13 are read from those
// 16 bytes.
bool looks_like_container(ByteView memory) {
    return memory.size() >= 16 && std::memcmp(memory.data(), "BNSH", 4) == 0 &&
           memory.read<std::uint16_t>(12) == byte_order_mark;
}

std::optional<ContainerHeader> container_header(ByteView memory) {
    if (!looks_like_container(memory) || memory.size() < container_header_size)
        return std::nullopt;
    // Filled by position, so the order of these three reads must stay that of the fields in
    // ContainerHeader.
    const ContainerHeader header{load<std::uint32_t>(memory.data() + 28),
                                 load<std::uint32_t>(memory.data() + 16),
                                 load<std::uint16_t>(memory.data() + 22)};
    // Later code cuts the memory to this size, so it may neither exceed what is there nor be
    // smaller than the header itself.
    if (header.size < container_header_size || header.size > memory.size())
        return std::nullopt;
    return header;
}

// Tries each multiple of `step` from `pool` down to `base`. With base 0x1000, step 0x1000 and pool
// 0x3800 it looks at 0x3000, 0x2000 and 0x1000. A step of 0 would never move, so it is refused at
// once.
std::optional<FoundContainer> find_container(ByteView mapped, std::uint64_t base,
                                             std::uint64_t pool, std::uint64_t step) {
    if (step == 0 || pool < base || pool - base >= mapped.size())
        return std::nullopt;
    for (std::uint64_t at = align_down(pool, step);; at -= step) {
        if (at >= base) {
            const ByteView from = mapped.subspan(at - base);
            if (looks_like_container(from)) {
                const auto header = container_header(from);
                // The nearest signature decides and the search goes no further back. The end is
                // exclusive: a container at 0x3000 of size 0x1000 holds 0x3800 but not 0x4000.
                if (!header || at + header->size <= pool)
                    return std::nullopt;
                // The offset counts from the start of `mapped`, not from address zero.
                return FoundContainer{at - base, header->size};
            }
        }
        // Tested before the loop subtracts, so that `at` neither falls below `base` nor wraps
        // around zero. It also ends the walk when aligning down has already gone below `base`.
        if (at < base + step)
            return std::nullopt;
    }
}

std::optional<ContainerScan> scan_container(
    ByteView container, std::uint64_t source_address, bool scaled,
    const std::function<void(const ScannedProgram&)>& sink) {
    const auto header = container_header(container);
    if (!header)
        return std::nullopt;
    // From here on a location past the container's own end is refused, even where the mapped
    // memory goes on.
    container = container.first(header->size);
    const Locator where(container, source_address);
    const std::uint64_t grsc = header->grsc_offset;
    if (!container.holds(grsc, grsc_size) || std::memcmp(container.data() + grsc, "grsc", 4) != 0)
        return std::nullopt;
    const std::uint32_t count = where.at<std::uint32_t>(grsc + 28);
    if (count < 1 || count > most_variations)
        return std::nullopt;
    // The whole table is checked at once, 192 bytes for 3 variations, so the reads at `variation +
    // slot` below need no check of their own.
    const auto array = where.resolve(where.at<std::uint64_t>(grsc + 32), count * variation_size);
    if (!array)
        return std::nullopt;

    ContainerScan scan{.variations = count};
    std::uint64_t lowest_code = ~0ull;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t variation = *array + i * variation_size;
        VariationState state;
        state.program.variation = i;
        // A variation has up to three programs; the first in this order that yields a vertex or a
        // compute stage is taken and the others are not read.
        for (const std::uint64_t slot : {16u, 8u, 0u}) {
            const auto program =
                where.resolve(where.at<std::uint64_t>(variation + slot), program_size);
            if (!program)
                continue;
            // The six stage locations are 8 bytes each and begin at byte 8 of the program, so they
            // end at 56, well within program_size.
            for (std::uint64_t stage = 0; stage < 6; ++stage)
                if (const auto at = where.resolve(where.at<std::uint64_t>(*program + 8 + stage * 8),
                                                  stage_size))
                    read_stage(where, *at, scaled, state);
            if (state.program.vertex || state.program.compute)
                break;
        }
        // A variation with a fragment stage alone is passed over as well. It still counts in
        // `variations`, but not in `programs`.
        if (state.tessellation_or_geometry || (!state.program.vertex && !state.program.compute))
            continue;
        // The stages of one variation share a number, the complement of its index: 0xFFFFFFFF for
        // variation 0, 0xFFFFFFFE for variation 1.
        for (auto* desc : {&state.program.vertex, &state.program.fragment, &state.program.compute})
            if (*desc)
                (*desc)->program = ~i;
        lowest_code = std::min(lowest_code, state.lowest_code);
        ++scan.programs;
        // The sink gets a reference to a local that ends with this round, so it must copy what it
        // wants to keep.
        sink(state.program);
    }
    // With compute programs alone, lowest_code still has its starting value, which lies in no
    // container, and the hash keeps its default. The same happens when fewer than first_code_bytes
    // follow the lowest code.
    if (container.holds(lowest_code, first_code_bytes))
        scan.first_code_hash = first_code_hash(container.subspan(lowest_code, first_code_bytes));
    return scan;
}

// Hashes the first 32 bytes, which include the size field at 28, and then the name, with the first
// hash as the seed of the second. The programs themselves are not read for it.
std::uint64_t container_identity(ByteView container, const ContainerHeader& header) {
    std::uint64_t hash = fnv1a(container.first(std::min(container.size(), identity_bytes)));
    const std::uint64_t name = header.name_offset;
    if (name != 0 && name + 2 < std::min<std::uint64_t>(header.size, container.size())) {
        const ByteView rest = container.subspan(
            name, std::min<std::uint64_t>(container.size() - name, most_name_bytes));
        // Without a zero byte in reach, the name counts up to the 96-byte limit or the end of the
        // memory.
        const auto end = std::ranges::find(rest, std::uint8_t{0});
        hash = fnv1a(ByteView(rest.begin(), end), hash);
    }
    return hash;
}

// Empty when the header does not hold up or the name's offset is zero or outside. A name longer
// than `longest` is cut there.
std::string container_name(ByteView container, std::size_t longest) {
    const std::optional<ContainerHeader> header = container_header(container);
    if (!header || header->name_offset == 0 || header->name_offset >= container.size())
        return {};
    const ByteView rest = container.subspan(header->name_offset);
    const auto end = std::ranges::find(rest.first(std::min(rest.size(), longest)), std::uint8_t{0});
    return std::string(rest.begin(), end);
}

// Needs at least first_code_bytes of code; scan_container makes sure of that before it calls.
std::uint64_t first_code_hash(ByteView code) { return fnv1a(code.first(first_code_bytes)); }

// Each key has its fixed place in the hashed bytes, so swapping two different keys changes the
// input of the hash.
std::uint64_t program_hash(std::uint64_t vertex, std::uint64_t fragment, std::uint64_t compute) {
    const std::array<std::uint64_t, 3> keys = {vertex, fragment, compute};
    return fnv1a(record_bytes(keys));
}

}  // namespace ks::gfx::vk
