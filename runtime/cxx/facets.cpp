/*
 * Gives the guest two locale facets, ctype<char> and numpunct<char>, with ASCII rules for
 * characters. nncxxrt_build_facets fills in their virtual tables and exports their ids; use_facet
 * then recognises an id by its address and returns the matching static object, whatever the
 * locale. Building must come first, since until then the objects have no tables.
 */
#include "cxx/facets.h"

#include <algorithm>

#include "core/trace.h"
#include "cxx/handlers.h"
#include "cxx/host_data.h"
#include "cxx/reports.h"

namespace ks::cxx {
namespace {

using core::does_nothing;
using core::handler;
using Char = std::uint8_t;

// Computed at compile time and indexed by the unsigned value of a character. No handler tests
// character classes, because libc++ does so inline, through the facet's pointer to this table.
constexpr std::array<std::uint16_t, 256> classic_masks = [] {
    using enum CtypeFacet::Mask;
    struct Run {
        int first, last, mask;
    };
    // A later run replaces an earlier one.
    constexpr Run runs[] = {
        {0, 127, control},
        {'\t', '\r', control | space},
        {'\t', '\t', control | space | blank},
        {' ', ' ', printable | space | blank},
        {'!', '~', printable | punctuation},
        {'0', '9', printable | digit | hex_digit},
        {'A', 'Z', printable | alpha | upper},
        {'A', 'F', printable | alpha | upper | hex_digit},
        {'a', 'z', printable | alpha | lower},
        {'a', 'f', printable | alpha | lower | hex_digit},
    };
    // Bytes from 128 up are in no run, so they keep mask 0 and belong to no class.
    std::array<std::uint16_t, 256> masks{};
    // The order of the runs matters, as each one overwrites whole masks. 'A' is first a control
    // character, then an upper-case letter, and at last a letter that is also a hex digit; 'G'
    // stops at the second step.
    for (const Run& run : runs)
        std::fill(&masks[run.first], &masks[run.last + 1], run.mask);
    return masks;
}();

constinit CtypeFacet ctype{{}, classic_masks.data()};
constinit NumpunctFacet numpunct{};

// Changes ASCII letters only: 'b' gives 98 - 97 + 65 = 66, which is 'B', while '1' or a byte such
// as 0xE4 comes back as it was.
Char to_upper(const Facet*, Char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
Char to_lower(const Facet*, Char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
Char widen(const Facet*, Char c) { return c; }
// Relies on Char being unsigned. As a signed char, a byte from 0x80 up would be negative and pass
// the test, and `otherwise` would never be used.
Char narrow(const Facet*, Char c, Char otherwise) { return c < 0x80 ? c : otherwise; }

template <Char (*convert)(const Facet*, Char)>
Char* convert_range(const Facet* self, Char* low, Char* high) {
    // Writes over the input, so the end of the output that std::transform returns equals `high`,
    // which is the result that the range functions owe their caller. An empty range returns at
    // once with `low`, the same address.
    return std::transform(low, high, low, [&](Char c) { return convert(self, c); });
}

// The result is the end of the source, not of the output; `to` must have room for high - low
// characters.
const Char* widen_range(const Facet*, const Char* low, const Char* high, Char* to) {
    std::copy(low, high, to);
    return high;
}

const Char* narrow_range(const Facet* self, const Char* low, const Char* high, Char otherwise,
                         Char* to) {
    // Applies the single-character rule to each byte, so both forms of narrowing always agree.
    std::transform(low, high, to, [&](Char c) { return narrow(self, c, otherwise); });
    return high;
}

Char decimal_point(const NumpunctFacet& self) { return self.decimal_point; }
Char thousands_separator(const NumpunctFacet& self) { return self.thousands_separator; }

// Arrays with static storage, because get_string takes its text as a template argument.
constexpr char no_grouping[] = "";
constexpr char true_name[] = "true";
constexpr char false_name[] = "false";

// Ignores the facet object, as the text is fixed for each instance. The result is assigned to a
// string whose place the guest caller provides.
template <const char* text>
void get_string(Ctx& c, core::IndirectResult<os::GuestString> result) {
    os::guest_string_assign(c, *result.object, text);
}

// Only the address of the id counts, and the locale is not looked at. An unknown id does not raise
// bad_cast in the guest: the id and the caller are printed, and then the program is ended with a
// report.
const Facet* use_facet(Ctx& c, const Locale*, const FacetId* id) {
    if (id == &ctype_id)
        return &ctype;
    if (id == &numpunct_id)
        return &numpunct;
    core::buffered_printf(
        "\nC++ RUNTIME: std::locale::use_facet for an id at 0x%llx that is neither ctype<char> nor "
        "numpunct<char> (std::bad_cast); guest caller 0x%llx\n",
        core::guest_address(id), core::guest_caller(c));
    nncxxrt_terminate_report(c, "throw by std::locale::use_facet");
}

constexpr core::host_handler_entry handlers[] = {
    {"_ZNKSt3__16locale9use_facetERNS0_2idE", handler<use_facet>},
};

}  // namespace

void nncxxrt_build_facets() {
    // The order of the entries is the order of libc++'s virtual functions, by which guest code
    // finds them: do_toupper(char) is slot 3 and do_narrow(range) slot 10. Destructors and
    // __on_zero_shared do nothing, because the facet is static and must outlast any count the
    // guest keeps.
    ctype.table =
        provide_vtable(provide_class("NSt3__15ctypeIcEE"),
                       {{"std::ctype<char>::~ [D1]", does_nothing},
                        {"std::ctype<char>::~ [D0]", does_nothing},
                        {"std::locale::facet::__on_zero_shared", does_nothing},
                        {"std::ctype<char>::do_toupper(char)", handler<to_upper>},
                        {"std::ctype<char>::do_toupper(range)", handler<convert_range<to_upper>>},
                        {"std::ctype<char>::do_tolower(char)", handler<to_lower>},
                        {"std::ctype<char>::do_tolower(range)", handler<convert_range<to_lower>>},
                        {"std::ctype<char>::do_widen(char)", handler<widen>},
                        {"std::ctype<char>::do_widen(range)", handler<widen_range>},
                        {"std::ctype<char>::do_narrow(char)", handler<narrow>},
                        {"std::ctype<char>::do_narrow(range)", handler<narrow_range>}});
    // The first three slots are laid out as for ctype, so do_decimal_point is slot 3 and
    // do_falsename slot 7.
    numpunct.table =
        provide_vtable(provide_class("NSt3__18numpunctIcEE"),
                       {{"std::numpunct<char>::~ [D1]", does_nothing},
                        {"std::numpunct<char>::~ [D0]", does_nothing},
                        {"std::locale::facet::__on_zero_shared", does_nothing},
                        {"std::numpunct<char>::do_decimal_point", handler<decimal_point>},
                        {"std::numpunct<char>::do_thousands_sep", handler<thousands_separator>},
                        {"std::numpunct<char>::do_grouping", handler<get_string<no_grouping>>},
                        {"std::numpunct<char>::do_truename", handler<get_string<true_name>>},
                        {"std::numpunct<char>::do_falsename", handler<get_string<false_name>>}});
    // The guest passes the address of its imported id to use_facet. Binding the imports to the
    // host's own ids is what makes the comparison there succeed.
    provide_import("_ZNSt3__15ctypeIcE2idE", &ctype_id);
    provide_import("_ZNSt3__18numpunctIcE2idE", &numpunct_id);
}

core::HandlerTable facet_handlers() { return handlers; }

}  // namespace ks::cxx
