#include "cxx/personality.h"

#include <optional>
#include <string_view>

#include "cxx/dwarf_reader.h"
#include "cxx/readable.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;
using Kind = frame_result::Kind;

struct CallSite {
    GuestAddress landing_pad = 0;  // or none
    GuestAddress actions = 0;      // or only a cleanup
};

class Lsda {
public:
    explicit Lsda(const Fde& function) : function_start_(function.function_start) {
        DwarfReader in(function.lsda);
        const auto pad_encoding = in.read<PointerEncoding>();
        pad_base_ = pad_encoding.is_omitted() ? function_start_ : in.eh_read_encoded(pad_encoding);
        type_encoding_ = in.read<PointerEncoding>();
        const std::uint64_t distance = type_encoding_.is_omitted() ? 0 : in.read_unsigned();
        types_ = in.position() + distance;
        site_encoding_ = in.read<PointerEncoding>();
        const std::uint64_t sites_size = in.read_unsigned();
        sites_ = in.position();
        actions_ = sites_ + sites_size;
    }

    CallSite call_site(GuestAddress address) const {
        const std::uint64_t offset = address - function_start_;
        for (DwarfReader in(sites_); in.position() < actions_;) {
            const std::uint64_t start = in.read_number(site_encoding_);
            const std::uint64_t length = in.read_number(site_encoding_);
            const std::uint64_t pad = in.read_number(site_encoding_);
            const std::uint64_t action = in.read_unsigned();
            if (offset < start)
                break;
            if (offset - start < length)
                return {pad != 0 ? pad_base_ + pad : 0, action != 0 ? actions_ + action - 1 : 0};
        }
        return {};
    }

    // Types are counted backwards from the end of their table. Null stands for "...".
    const TypeInfo* type(std::uint64_t index) const {
        DwarfReader in(types_ - index * type_encoding_.entry_size());
        return core::guest_pointer<TypeInfo>(in.eh_read_encoded(type_encoding_));
    }

    // The type indices of an exception specification, which end with 0.
    DwarfReader specification(std::int64_t filter) const {
        return DwarfReader(types_ - filter - 1);
    }

private:
    GuestAddress function_start_, pad_base_, types_, sites_, actions_;
    PointerEncoding type_encoding_, site_encoding_;
};

GuestAddress thrown_object(const eh_header* exception) {
    return exception ? exception->thrown_object() : 0;
}

bool has_name(const TypeInfo* type, std::string_view name) {
    const char* const own = readable_name(type);
    return own && own == name;
}

const PointerInfo* as_pointer(const TypeInfo* type) {
    constexpr std::size_t size = sizeof(PointerInfo);
    if (kind_of(type) != TypeKind::pointer || !nncxxrt_is_readable(type, size))
        return nullptr;
    return static_cast<const PointerInfo*>(type);
}

// Whether the conversion would lose a qualifier of what is pointed to, or turn a pointer to a
// function that may throw into one to a noexcept function.
bool cannot_requalify(const PointerInfo& to, const PointerInfo& from) {
    return (from.flags & ~to.flags & PointerInfo::qualifiers) != 0 ||
           (to.flags & ~from.flags & PointerInfo::function_qualifiers) != 0;
}

// Below the first level a pointer converts by adding qualifiers alone, and only where every level
// above is const: `int**` converts to `const int* const*`, not to `const int**`.
bool converts_below(const TypeInfo* to, const TypeInfo* from, bool const_above) {
    if (nncxxrt_same_type(to, from))
        return true;
    const PointerInfo* const to_pointer = as_pointer(to);
    const PointerInfo* const from_pointer = as_pointer(from);
    if (!to_pointer || !from_pointer || cannot_requalify(*to_pointer, *from_pointer))
        return false;
    const std::uint32_t added = (to_pointer->flags ^ from_pointer->flags) & PointerInfo::qualifiers;
    if (added != 0 && !const_above)
        return false;
    return converts_below(to_pointer->pointee, from_pointer->pointee,
                          const_above && (to_pointer->flags & PointerInfo::is_const) != 0);
}

// The pointer that a pointer clause binds, if it takes the thrown pointer `value`: by the standard
// pointer conversions to a public and unambiguous base or to void, by added qualifiers, or as a
// null pointer constant.
std::optional<GuestAddress> match_pointer(const PointerInfo& clause, const TypeInfo* thrown,
                                          GuestAddress value) {
    if (has_name(thrown, "Dn"))
        return 0;
    const PointerInfo* const from = as_pointer(thrown);
    if (!from || cannot_requalify(clause, *from))
        return std::nullopt;
    const TypeInfo* const to_pointee = clause.pointee;
    const TypeInfo* const from_pointee = from->pointee;
    if (nncxxrt_same_type(to_pointee, from_pointee))
        return value;
    if (as_pointer(to_pointee)) {
        const bool is_const = (clause.flags & PointerInfo::is_const) != 0;
        if (converts_below(to_pointee, from_pointee, is_const))
            return value;
        return std::nullopt;
    }
    if (has_name(to_pointee, "v")) {
        const char* const name = readable_name(from_pointee);
        if (!name || name[0] == 'F')  // a function is no object
            return std::nullopt;
        return value;
    }
    if (kind_of(to_pointee) > TypeKind::multiple_bases)
        return std::nullopt;
    const auto base = nncxxrt_find_bases(from_pointee, value, to_pointee).unique_public();
    if (!base)
        return std::nullopt;
    return value != 0 ? *base : 0;
}

// What the clause's variable is bound to, if it takes the exception.
std::optional<GuestAddress> match(const TypeInfo* clause, const eh_header* exception) {
    const GuestAddress object = thrown_object(exception);
    if (!clause)
        return object;
    if (!exception)
        return std::nullopt;
    // Compiled code expects a thrown pointer's value, not its address.
    if (kind_of(clause) == TypeKind::pointer) {
        const PointerInfo* const pointer = as_pointer(clause);
        if (!pointer || !nncxxrt_is_readable(object, sizeof(GuestAddress)))
            return std::nullopt;
        return match_pointer(*pointer, exception->type, *core::guest_pointer<GuestAddress>(object));
    }
    return nncxxrt_find_bases(exception->type, object, clause).unique_public();
}

// The same for any action. A specification "takes" the exceptions that it does not allow.
std::optional<GuestAddress> match_filter(const Lsda& lsda, std::int64_t filter,
                                         const eh_header* exception) {
    if (filter > 0)
        return match(lsda.type(filter), exception);
    DwarfReader in = lsda.specification(filter);
    while (const std::uint64_t index = in.read_unsigned()) {
        if (match(lsda.type(index), exception))
            return std::nullopt;
    }
    return thrown_object(exception);
}

}  // namespace

frame_result eh_personality(const Fde& function, GuestAddress call_address,
                            const eh_header* exception) {
    if (function.lsda == 0)
        return {};
    const Lsda lsda(function);
    const CallSite site = lsda.call_site(call_address);
    if (site.landing_pad == 0)
        return {};

    bool has_cleanup = site.actions == 0;
    for (GuestAddress record = site.actions; record != 0;) {
        DwarfReader in(record);
        const std::int64_t filter = in.read_signed();
        if (filter == 0)
            has_cleanup = true;
        else if (const auto bound = match_filter(lsda, filter, exception))
            return {Kind::handler, site.landing_pad, filter, *bound};
        const GuestAddress link_field = in.position();
        const std::int64_t link = in.read_signed();
        record = link != 0 ? link_field + link : 0;
    }
    if (!has_cleanup)
        return {};
    return {Kind::cleanup, site.landing_pad, 0, thrown_object(exception)};
}

}  // namespace ks::cxx
