#include "cxx/personality.h"

#include <optional>

#include "cxx/dwarf_reader.h"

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

// What the clause's variable is bound to, if it takes the exception.
std::optional<GuestAddress> match(const TypeInfo* clause, const eh_header* exception) {
    const GuestAddress object = thrown_object(exception);
    if (!clause)
        return object;
    if (!exception)
        return std::nullopt;
    const GuestAddress part = nncxxrt_find_bases(exception->type, object, clause).unique();
    if (part == 0)
        return std::nullopt;
    // Compiled code expects a thrown pointer's value, not its address.
    return kind_of(clause) == TypeKind::pointer ? *core::guest_pointer<GuestAddress>(part) : part;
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
