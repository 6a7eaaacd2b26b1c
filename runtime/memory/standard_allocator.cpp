/*
 * Manages a caller's buffer as a gapless row of blocks, each with its size and a used bit in a tag
 * at both ends. Free blocks also sit in doubly linked lists by size class, and a bitmap shows
 * which lists have members. allocate unlinks a fitting block, splits off what it can and writes a
 * header below the pointer; free uses the end tags to merge with free neighbours, so no two free
 * blocks ever touch. Nothing here locks, so callers must serialise their calls. free, reallocate
 * and size_of trust the pointer; is_live has to come first.
 */
#include "memory/standard_allocator.h"

#include <algorithm>
#include <bit>

#include "base/bytes.h"

namespace ks::memory {
namespace {

using Address = StandardAllocator::Address;
using Tag = std::uint64_t;

// Sizes are multiples of 16, which leaves the low bit free: 0x111 is a used block of 272 bytes.
constexpr Tag used_bit = 1;

// Lies just before the caller's pointer. Without padding, its tag is the block's opening tag.
struct Header {
    Tag tag;
    // Start of the whole block, which lies below the header when alignment left padding too small
    // to split off.
    Address block;
    std::uint64_t asked_size;
    std::uint64_t check;
    std::uint8_t unused[StandardAllocator::unused_header_bytes];
};

// Its top bits keep the check word from ever looking like a pointer.
constexpr std::uint64_t check_key = 0xA110'CA7E'D5EA'1ED5;

constexpr std::uint64_t trailer_size = StandardAllocator::granule;  // ends with the closing tag
constexpr std::uint64_t overhead = sizeof(Header) + trailer_size;
constexpr std::uint64_t smallest_block = overhead + StandardAllocator::granule;
constexpr std::uint64_t size_limit = std::uint64_t{1} << 40;
static_assert(sizeof(Header) == 96 && smallest_block == 128);

// Each power of two from the smallest block up is split into 16 classes.
constexpr unsigned step_bits = 4;

// Width of one class: 32 bytes for sizes from 512 to 1023.
std::uint64_t class_step(std::uint64_t size) { return std::bit_floor(size) >> step_bits; }

// Size 1000 has width 10, so power is 2 and step 15, which gives class 47 for 992 to 1023. Sizes
// below 128 would make the power wrap; very large ones share the last class.
std::size_t class_of(std::uint64_t size) {
    const unsigned width = std::bit_width(size);
    const std::size_t power = width - std::bit_width(smallest_block);
    const std::size_t step = bits(size, width - 1 - step_bits, step_bits);
    return std::min(power << step_bits | step, StandardAllocator::size_classes - 1);
}

Tag& opening_tag(Address block_start) { return *core::guest_pointer<Tag>(block_start); }

// Given the start of a block, this reads the tag of the block before it.
Tag& closing_tag(Address block_end) { return *core::guest_pointer<Tag>(block_end - sizeof(Tag)); }

std::uint64_t size_in(Tag tag) { return tag & ~used_bit; }

Header& header_of(Address pointer) {
    return *core::guest_pointer<Header>(pointer - sizeof(Header));
}

// Whether the tags at `start` make a block that ends at or before `limit`.
bool is_block(Address start, Address limit) {
    const Tag tag = opening_tag(start);
    const std::uint64_t size = size_in(tag);
    // The closing tag is read last, once the size is known to stay within the limit.
    return size >= smallest_block && size % StandardAllocator::granule == 0 &&
           size <= limit - start && closing_tag(start + size) == tag;
}

}  // namespace

// Overlays the free block's own first bytes. `size` is at the place of the opening tag, with the
// used bit clear.
struct StandardAllocator::FreeBlock {
    Tag size;
    FreeBlock* previous;
    FreeBlock* next;

    static FreeBlock& at(Address start) { return *core::guest_pointer<FreeBlock>(start); }
};

std::optional<StandardAllocator> StandardAllocator::over(Address buffer, std::uint64_t size) {
    const Address start = align_up(buffer, granule);
    const Address end = align_down(buffer + size, granule);
    // The second test catches a sum that wrapped, or a buffer so small that rounding crosses its
    // ends.
    if (start == 0 || end < start || end - start <= smallest_block)
        return std::nullopt;
    return StandardAllocator(start, end);
}

StandardAllocator::StandardAllocator(Address start, Address end) : start_(start), end_(end) {
    add_free_block(start, end);
}

void StandardAllocator::add_free_block(Address start, Address end) {
    const std::size_t size_class = class_of(end - start);
    FreeBlock& block = FreeBlock::at(start);
    // Pushes onto the front of the list; `previous` is left out and so becomes null.
    block = {.size = end - start, .next = std::exchange(free_lists_[size_class], &block)};
    closing_tag(end) = block.size;
    if (block.next)
        block.next->previous = &block;
    class_bits_[size_class / 64] |= std::uint64_t{1} << size_class % 64;
}

void StandardAllocator::unlink(FreeBlock& block) {
    // The class comes from the block's own tag, so a block must be unlinked before that tag is
    // overwritten.
    const std::size_t size_class = class_of(block.size);
    (block.previous ? block.previous->next : free_lists_[size_class]) = block.next;
    if (block.next)
        block.next->previous = block.previous;
    if (!free_lists_[size_class])
        class_bits_[size_class / 64] &= ~(std::uint64_t{1} << size_class % 64);
}

// A short look into the class of `need`, whose blocks may be too small, then any block of the
// lowest class whose blocks all fit.
StandardAllocator::FreeBlock* StandardAllocator::find_fit(std::uint64_t need) const {
    constexpr int longest_look = 8;
    FreeBlock* block = free_lists_[class_of(need)];
    for (int looked = 0; block && looked < longest_look; ++looked, block = block->next) {
        if (block->size >= need)
            return block;
    }

    // Rounds up to the next class boundary unless `need` is already on one. For 1000 it is the
    // class of 1031, number 48, which starts at 1024.
    const std::size_t lowest = class_of(need + class_step(need) - 1);
    std::uint64_t wanted = ~std::uint64_t{0} << lowest % 64;
    for (std::size_t word = lowest / 64; word < class_bits_.size(); ++word) {
        if (const std::uint64_t found = class_bits_[word] & wanted)
            return free_lists_[word * 64 + std::countr_zero(found)];
        // The mask that hides lower classes applies to the first word alone.
        wanted = ~std::uint64_t{0};
    }
    return nullptr;
}

Address StandardAllocator::allocate(std::uint64_t size, std::uint64_t alignment) {
    alignment = std::max(alignment, granule);
    if (!std::has_single_bit(alignment) || size >= size_limit || alignment >= size_limit)
        return 0;
    const std::uint64_t payload = std::max(align_up(size, granule), granule);
    // Reserves the worst-case padding. 100 bytes at alignment 64 need 112 + 48 + 112 = 272.
    const std::uint64_t need = payload + (alignment - granule) + overhead;
    FreeBlock* found = need < size_limit ? find_fit(need) : nullptr;
    if (!found)
        return 0;
    unlink(*found);

    // What is left over on either side becomes a free block if it is large enough for one.
    Address start = core::guest_address(found);
    Address end = start + found->size;
    // With start 0x1000 and those 272 bytes, pointer is 0x1080 and its header 0x1020. The 32 bytes
    // before and the 16 after are too few for a block, so they stay inside this one.
    const Address pointer = (start + sizeof(Header) + alignment - 1) & ~(alignment - 1);
    if (const Address header = pointer - sizeof(Header); header - start >= smallest_block)
        add_free_block(std::exchange(start, header), header);
    if (const Address rest = pointer + payload + trailer_size; end - rest >= smallest_block)
        add_free_block(rest, std::exchange(end, rest));

    Header& header = header_of(pointer);
    // Without padding, header and opening tag are the same word; with padding both are needed, one
    // to find the block from the pointer and one for walks and merging.
    header.tag = opening_tag(start) = closing_tag(end) = (end - start) | used_bit;
    header.block = start;
    header.asked_size = size;
    header.check = pointer ^ check_key;
    used_ += end - start;
    peak_ = std::max(peak_, used_);
    return pointer;
}

bool StandardAllocator::is_live(Address pointer) const {
    if (pointer < start_ + sizeof(Header) || pointer >= end_ || pointer % granule != 0)
        return false;
    const Header& header = header_of(pointer);
    // The order matters: `header.block` is followed only after it is known to lie between the
    // region's start and this header.
    return header.check == (pointer ^ check_key) && (header.tag & used_bit) &&
           header.block >= start_ && header.block <= pointer - sizeof(Header) &&
           header.block % granule == 0 && opening_tag(header.block) == header.tag &&
           is_block(header.block, end_);
}

void StandardAllocator::free(Address pointer) {
    Header& header = header_of(pointer);
    // Makes is_live fail for this pointer, so a second free is noticed as long as the address
    // hasn't been handed out again.
    header.check = 0;
    Address start = header.block;
    Address end = start + size_in(header.tag);
    used_ -= end - start;

    // The region's edges are tested first, as there is no tag beyond them. One merge per side is
    // enough, because free blocks never adjoin.
    if (end != end_ && !(opening_tag(end) & used_bit)) {
        unlink(FreeBlock::at(end));
        end += opening_tag(end);
    }
    if (start != start_ && !(closing_tag(start) & used_bit)) {
        // A free block's tag is its plain size, so subtracting it leads to the neighbour's start.
        start -= closing_tag(start);
        unlink(FreeBlock::at(start));
    }
    add_free_block(start, end);
}

Address StandardAllocator::reallocate(Address pointer, std::uint64_t size) {
    // Old and new block exist side by side, even when shrinking. If there is no room, the old
    // block stays live and 0 is returned. The new block has the default alignment, whatever the
    // old one had.
    const Address moved = allocate(size);
    if (moved != 0) {
        std::memcpy(core::guest_pointer(moved), core::guest_pointer(pointer),
                    std::min(size_of(pointer), size));
        free(pointer);
    }
    return moved;
}

std::uint64_t StandardAllocator::size_of(Address pointer) const {
    return header_of(pointer).asked_size;
}

std::uint64_t StandardAllocator::allocatable_size() const {
    const auto highest = std::find_if(free_lists_.rbegin(), free_lists_.rend(), std::identity());
    if (highest == free_lists_.rend())
        return 0;
    std::uint64_t largest = 0;
    // Blocks within one class differ in size, so the whole list is searched.
    for (const FreeBlock* block = *highest; block; block = block->next)
        largest = std::max(largest, block->size);
    return largest - overhead;
}

bool StandardAllocator::is_listed(const FreeBlock& block) const {
    const FreeBlock* listed = free_lists_[class_of(block.size)];
    while (listed && listed != &block)
        listed = listed->next;
    return listed != nullptr;
}

std::size_t StandardAllocator::listed_blocks() const {
    std::size_t count = 0;
    for (const FreeBlock* block : free_lists_) {
        for (; block; block = block->next)
            ++count;
    }
    return count;
}

// Walks the region tag by tag and compares it with the totals and lists. is_block must pass before
// the loop steps on, or a ruined size would lead it astray.
StandardAllocator::Damage StandardAllocator::check(std::size_t live_blocks) const {
    std::uint64_t used_bytes = 0;
    std::size_t used_blocks = 0;
    std::size_t free_blocks = 0;
    for (Address block = start_; block != end_; block += size_in(opening_tag(block))) {
        if (!is_block(block, end_))
            return Damage::bad_tag;
        if (opening_tag(block) & used_bit) {
            used_bytes += size_in(opening_tag(block));
            ++used_blocks;
            continue;
        }
        if (block != start_ && !(closing_tag(block) & used_bit))
            return Damage::unmerged_neighbours;
        if (!is_listed(FreeBlock::at(block)))
            return Damage::unlisted_free_block;
        ++free_blocks;
    }
    if (used_bytes != used_ || used_blocks != live_blocks)
        return Damage::wrong_totals;
    // The walk has found each free block in its list, so equal counts mean that the lists hold
    // nothing else.
    return listed_blocks() == free_blocks ? Damage::none : Damage::wrong_list_lengths;
}

}  // namespace ks::memory
