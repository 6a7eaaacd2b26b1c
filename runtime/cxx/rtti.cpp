/*
 * Answers the guest's questions about types by walking its type_info records, checking that
 * objects, tables and records can be read before it loads from them. nncxxrt_build_kinds must run
 * first, because a record's kind is told by comparing its table pointer with the tables made
 * there. The search for bases recurses through the records and gathers addresses with their access
 * in a Subobjects. Dynamic casts combine several such searches, down from the whole object and
 * down from each candidate.
 */
#include "cxx/rtti.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/registry.h"
#include "cxx/handlers.h"
#include "cxx/host_data.h"
#include "cxx/readable.h"
#include "cxx/reports.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;

// In the order of TypeKind.
constexpr std::string_view kind_names[] = {"__class_type_info", "__si_class_type_info",
                                           "__vmi_class_type_info", "__fundamental_type_info",
                                           "__pointer_type_info"};

// Indexed by TypeKind and null until nncxxrt_build_kinds fills it, so the names above must keep
// the order of the enum.
constinit std::array<VirtualTable, std::size(kind_names)> kind_tables{};

// The host answers all questions about types itself, so the game has no reason to call these.
void type_info_virtual_trap(Ctx& c) {
    nncxxrt_runtime_error(c, "a virtual function of a std::type_info object was called (%s)",
                          core::hostfn_current_name());
}

VirtualTable provide_kind_table(std::string_view kind) {
    constexpr int slot_count = 10;
    std::vector<VirtualFunction> functions;
    for (int slot = 0; slot < slot_count; ++slot) {
        functions.push_back({core::string_printf("%s virtual #%d", kind, slot),
                             core::handler<type_info_virtual_trap>});
    }
    // The mangled name needs the length before the identifier: __class_type_info has 17 characters
    // and gives N10__cxxabiv117__class_type_infoE.
    return provide_vtable(core::string_printf("N10__cxxabiv1%d%sE", kind.size(), kind), nullptr,
                          functions);
}

std::optional<GuestAddress> address_of_base(GuestAddress object, const BaseClass& base) {
    if (!base.is_virtual())
        return object + base.offset();
    if (!nncxxrt_is_readable(object, sizeof(VirtualTable)))
        return std::nullopt;
    // A virtual base has no fixed place, so its distance is read from the object's own table. With
    // an offset of -24 and 16 stored there, the base of an object at 0x1000 is at 0x1010.
    const GuestAddress entry = core::guest_address(table_of(object)) + base.offset();
    if (!nncxxrt_is_readable(entry, sizeof(std::int64_t)))
        return std::nullopt;
    return object + *core::guest_pointer<std::int64_t>(entry);
}

void collect_bases(const TypeInfo* type, GuestAddress object, const TypeInfo* target, int depth,
                   bool is_public, Subobjects& found) {
    // Both limits keep damaged records, such as a class that is its own base or has a huge base
    // count, from running on without end. Depths 0 to 16 are searched.
    constexpr int max_depth = 16;
    constexpr std::size_t max_bases = 64;
    if (depth > max_depth)
        return;
    // The search ends at a match, since a class cannot be its own base.
    if (nncxxrt_same_type(type, target))
        return found.add(object, is_public);

    const TypeKind kind = kind_of(type);
    if (kind == TypeKind::single_base) {
        // This kind of record stands for one public, non-virtual base at offset 0, so address and
        // access pass on unchanged.
        collect_bases(static_cast<const SingleBaseInfo*>(type)->base, object, target, depth + 1,
                      is_public, found);
    } else if (kind == TypeKind::multiple_bases) {
        const auto bases = static_cast<const MultipleBasesInfo*>(type)->bases();
        for (const BaseClass& base : bases.first(std::min(bases.size(), max_bases))) {
            // A base that cannot be located is skipped and its siblings are still searched. One
            // non-public step makes the rest of the path non-public.
            if (const auto address = address_of_base(object, base))
                collect_bases(base.type, *address, target, depth + 1, is_public && base.is_public(),
                              found);
        }
    }
}

constexpr core::host_handler_entry handlers[] = {
    {"__dynamic_cast", core::handler<nncxxrt_dynamic_cast>},
};

}  // namespace

VirtualTable kind_table(TypeKind kind) { return kind_tables[std::to_underlying(kind)]; }

TypeKind kind_of(const TypeInfo* type) {
    if (!nncxxrt_is_readable(type, sizeof *type))
        return TypeKind::unknown;
    // The position found is the kind. Without a match it is 5, the value of TypeKind::unknown,
    // which must therefore stay right after the five real kinds.
    return static_cast<TypeKind>(std::ranges::find(kind_tables, type->table) - kind_tables.begin());
}

const char* readable_name(const TypeInfo* type) {
    constexpr std::size_t shortest_name = 2;
    const bool readable =
        nncxxrt_is_readable(type, sizeof *type) && nncxxrt_is_readable(type->name(), shortest_name);
    return readable ? type->name() : nullptr;
}

// Equal pointers match without being read, even two nulls. A record whose name cannot be read
// matches nothing but itself.
bool nncxxrt_same_type(const TypeInfo* a, const TypeInfo* b) {
    if (a == b)
        return true;
    const char* const name_a = readable_name(a);
    const char* const name_b = readable_name(b);
    return name_a && name_b && std::strcmp(name_a, name_b) == 0;
}

// An address reached again keeps one entry, which turns public once any path to it is. Past 16
// addresses new ones are dropped, which cannot change unique(), as the count is already above 1.
void Subobjects::add(GuestAddress address, bool is_public) {
    const auto known = std::ranges::find(all(), address);
    if (known != all().end()) {
        public_[known - all().begin()] |= is_public;
    } else if (count_ < addresses_.size()) {
        addresses_[count_] = address;
        public_[count_++] = is_public;
    }
}

bool Subobjects::contains(GuestAddress address) const {
    return std::ranges::count(all(), address) != 0;
}

bool Subobjects::contains_public(GuestAddress address) const {
    const auto known = std::ranges::find(all(), address);
    return known != all().end() && public_[known - all().begin()];
}

Subobjects nncxxrt_find_bases(const TypeInfo* type, GuestAddress object, const TypeInfo* target) {
    Subobjects found;
    collect_bases(type, object, target, 0, true, found);
    return found;
}

// A downcast goes to the one part of class `target` of which `object` is a public base. Else a
// cross-cast goes from a public base of the whole object to its one public part of that class.
GuestAddress nncxxrt_dynamic_cast(GuestAddress object, const TypeInfo* source,
                                  const TypeInfo* target) {
    if (object == 0 || !nncxxrt_is_readable(object, sizeof(VirtualTable)))
        return 0;
    const VirtualTable table = table_of(object);
    if (!nncxxrt_is_readable(&VirtualTableHead::of(table), sizeof(VirtualTableHead)))
        return 0;
    const VirtualTableHead& head = VirtualTableHead::of(table);
    // The table of a part tells how far back the whole object begins: a part at 0x1010 with
    // offset_to_top -16 belongs to an object at 0x1000.
    const GuestAddress whole = object + head.offset_to_top;
    const Subobjects candidates = nncxxrt_find_bases(head.type, whole, target);

    Subobjects downcasts;
    for (const GuestAddress candidate : candidates.all()) {
        // Holding some `source` is not enough: the candidate must hold the very part at `object`,
        // through public bases.
        if (nncxxrt_find_bases(target, candidate, source).contains_public(object))
            downcasts.add(candidate, true);
    }
    // If two candidates share `object` as a virtual base, the downcast is ambiguous and gives 0,
    // without trying a cross-cast.
    if (!downcasts.all().empty())
        return downcasts.unique_public().value_or(0);
    const auto across = candidates.unique_public();
    if (!across || !nncxxrt_find_bases(head.type, whole, source).contains_public(object))
        return 0;
    return *across;
}

void nncxxrt_build_kinds() {
    // The tables come first because the records below copy their addresses, and "v" must be
    // provided before the pointer records refer to it.
    std::ranges::transform(kind_names, kind_tables.begin(), provide_kind_table);
    for (const char* name : {"b", "f", "i", "j", "v", "Dn"})
        provide_type(name, record_bytes(TypeInfo{kind_table(TypeKind::fundamental)}));
    // The library holds those of pointers to fundamental types; the game catches these.
    const TypeInfo* const void_type = provided_type("v");
    for (const auto& [name, flags] : {std::pair{"Pv", 0U}, {"PKv", PointerInfo::is_const}})
        provide_type(name,
                     record_bytes(PointerInfo{{kind_table(TypeKind::pointer)}, flags, void_type}));
}

core::HandlerTable rtti_handlers() { return handlers; }

}  // namespace ks::cxx
