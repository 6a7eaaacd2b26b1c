// The game's run-time type information, laid out as the Itanium C++ ABI says, and the questions
// that catch clauses and dynamic_cast ask of it. Damaged type information reads as unknown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/guest.h"

namespace ks::cxx {

// What a polymorphic object begins with: the address of its first virtual function's slot.
using VirtualTable = const core::GuestAddress*;

constexpr std::size_t deleting_destructor_slot = 1;

enum class TypeKind { root_class, single_base, multiple_bases, fundamental, pointer, unknown };

// The table with which the type_info objects of that kind begin.
VirtualTable kind_table(TypeKind kind);

struct TypeInfo {
    VirtualTable table;
    std::uint64_t name_word = 0;  // the top bit is a flag

    const char* name() const { return core::guest_pointer<char>(name_word << 1 >> 1); }
};

struct SingleBaseInfo : TypeInfo {
    const TypeInfo* base;
};

struct BaseClass {
    const TypeInfo* type;
    std::int64_t offset_and_flags;

    bool is_virtual() const { return offset_and_flags & 1; }
    bool is_public() const { return offset_and_flags & 2; }

    // Of the base in the object; for a virtual base, of the table entry that holds that.
    std::int64_t offset() const { return offset_and_flags >> 8; }
};

struct MultipleBasesInfo : TypeInfo {
    std::uint32_t flags;
    std::uint32_t base_count;

    std::span<const BaseClass> bases() const {
        return {reinterpret_cast<const BaseClass*>(this + 1), base_count};
    }
};

// A pointer type. Its flags are the qualifiers of what it points to.
struct PointerInfo : TypeInfo {
    enum Flag : std::uint32_t {
        is_const = 0x1,
        is_volatile = 0x2,
        is_restrict = 0x4,
        transaction_safe = 0x20,  // of a pointer to a function
        is_noexcept = 0x40,       // of a pointer to a function
    };
    static constexpr std::uint32_t qualifiers = is_const | is_volatile | is_restrict;
    static constexpr std::uint32_t function_qualifiers = transaction_safe | is_noexcept;

    std::uint32_t flags;
    const TypeInfo* pointee;
};

// The two words before a table's address point.
struct VirtualTableHead {
    std::int64_t offset_to_top;
    const TypeInfo* type;

    static const VirtualTableHead& of(VirtualTable table) {
        return reinterpret_cast<const VirtualTableHead*>(table)[-1];
    }
    VirtualTable address_point() const { return reinterpret_cast<VirtualTable>(this + 1); }
};

inline VirtualTable table_of(core::GuestAddress object) {
    return *core::guest_pointer<VirtualTable>(object);
}

// These two take any address.
TypeKind kind_of(const TypeInfo* type);
const char* readable_name(const TypeInfo* type);  // or null

// Types with equal names are the same: each module may have a copy.
bool nncxxrt_same_type(const TypeInfo* a, const TypeInfo* b);

// The distinct addresses at which an object holds some class, and whether each is a public base:
// one that a path of public bases leads to. A virtual base may have several paths.
class Subobjects {
public:
    void add(core::GuestAddress address, bool is_public);
    bool contains(core::GuestAddress address) const;
    bool contains_public(core::GuestAddress address) const;
    std::span<const core::GuestAddress> all() const { return {addresses_.data(), count_}; }

    // 0 when there is none, or more than one.
    core::GuestAddress unique() const { return count_ == 1 ? addresses_[0] : 0; }

    // What a catch clause or a conversion may take: the one part, if it is public. None when
    // there is none, more than one (whatever their access), or when it is private or protected.
    std::optional<core::GuestAddress> unique_public() const {
        if (count_ != 1 || !public_[0])
            return std::nullopt;
        return addresses_[0];
    }

private:
    std::array<core::GuestAddress, 16> addresses_;
    std::array<bool, 16> public_;
    std::size_t count_ = 0;
};

// The parts of `object`, whose class is `type`, that are of class `target`; itself among them.
Subobjects nncxxrt_find_bases(const TypeInfo* type, core::GuestAddress object,
                              const TypeInfo* target);

// Null also for an object whose virtual table cannot be read.
core::GuestAddress nncxxrt_dynamic_cast(core::GuestAddress object, const TypeInfo* source,
                                        const TypeInfo* target);

}  // namespace ks::cxx
