// The classes of the C++ library that the host builds, called through their virtual tables.
#include "cxx/exception_classes.h"
#include "cxx/host_data.h"
#include "cxx/streams.h"
#include "diagnostics/cxxrt_selftest/checks.h"

namespace ks::diagnostics {
namespace {

using namespace cxx;
using core::GuestAddress;

constexpr std::string_view use_facet = "_ZNKSt3__16locale9use_facetERNS0_2idE";

void check_out_of_range(Checks& checks) {
    constexpr std::string_view text = "index out of range";
    TextError error{}, copy{};
    // Builds the logic_error part in place. Both objects start zeroed, so a text that is still
    // null means there is nothing to go on with.
    checks.call("_ZNSt11logic_errorC2EPKc", &error, text.data());
    if (!error.text)
        return;
    // Turns the logic_error into an out_of_range, as the derived constructor would. It must come
    // after the base constructor, which sets a table of its own.
    error.table = provided_vtable("St12out_of_range");
    const VirtualTableHead& head = VirtualTableHead::of(error.table);
    checks.expect(checks.call<const char*>(error.table[what_slot], &error) == text,
                  "out_of_range::what() through the imported vtable");
    checks.expect(head.type == provided_type("St12out_of_range") && head.offset_to_top == 0,
                  "vtable header (offset-to-top, typeinfo)");

    // The count leaves out the first owner: it is 1 once the copy exists and back to 0 after one
    // of the two is destroyed.
    const ref_string& shared = ref_string::of(error.text);
    checks.call("_ZNSt11logic_errorC2ERKS_", &copy, &error);
    checks.expect(copy.text == error.text && shared.other_owners == 1,
                  "logic_error copy shares the reference-counted string");
    // Slot 0 is the destructor that does not free the object. The deleting one in the next slot
    // must not be used on a local variable.
    checks.call(error.table[0], &error);
    checks.expect(copy.text && shared.other_owners == 0 && copy.text == text,
                  "string survives the first destructor");
    // Drops the last owner of the string, so neither shared nor the text may be read after this.
    checks.call("_ZNSt12out_of_rangeD1Ev", &copy);
}

void check_ctype(Checks& checks, const CtypeFacet& facet) {
    using enum CtypeFacet::Slot;
    using enum CtypeFacet::Mask;
    // The '?' is the default that narrow returns for a character it can't convert, such as 233.
    // The other slots take no such argument and ignore it.
    const auto convert = [&](CtypeFacet::Slot slot, int character) {
        return checks.call<char>(facet.table[slot], &facet, character, '?');
    };
    // The character is an index into the table, so it must not be negative.
    const auto is = [&](CtypeFacet::Mask mask, int character) {
        return (facet.masks[character] & mask) != 0;
    };
    checks.expect(convert(widen, 'q') == 'q', "ctype<char>::do_widen through the vtable");
    checks.expect(convert(to_upper, 'q') == 'Q' && convert(to_lower, 'Q') == 'q',
                  "do_toupper / do_tolower");
    checks.expect(convert(narrow, 233) == '?',
                  "do_narrow of a non-ASCII character gives the default");
    checks.expect(
        is(upper, 'A') && is(lower, 'a') && !is(upper, 'a') && is(digit, '5') && is(space, ' '),
        "classic table mask bits");
}

void check_numpunct(Checks& checks, const NumpunctFacet& facet) {
    using enum NumpunctFacet::Slot;
    checks.expect(checks.call<char>(facet.table[get_decimal_point], &facet) == '.' &&
                      checks.call<char>(facet.table[get_thousands_separator], &facet) == ',',
                  "numpunct<char> decimal point / thousands separator");
    const auto name = checks.call<os::GuestString>(facet.table[get_true], &facet).short_form;
    // In the short form of this std::string the first byte is twice the length, which leaves its
    // lowest bit clear: "true" gives 8. The long form sets that bit.
    checks.expect(name.twice_length == 8 && std::string_view(name.characters) == "true",
                  "numpunct<char>::do_truename returns a short std::string");
}

void check_ostream_table(Checks& checks) {
    const auto* words = static_cast<VirtualTable>(
        provided_import("_ZTVNSt3__113basic_ostreamIcNS_11char_traitsIcEEEE"));
    // Lays out a stream by hand: one table pointer, then its virtual base basic_ios at +8. The
    // stream's table begins at word 3, after the base's offset, the offset to top and the type.
    // The part for basic_ios begins at word 8, after three words of the same sort.
    struct {
        Stream stream;
        BasicIos ios;
    } object{.stream = {&words[3]}, .ios = {{.table = &words[8]}, nullptr, 0}};

    checks.expect(words[0] == 8 && words[1] == 0 && distance_to_other_part(object.ios.table) == -8,
                  "basic_ostream vtable: vbase offset 8, vcall offset -8");
    // The destructor is reached through the basic_ios part and gets that part's address. The thunk
    // must take 8 off to arrive at the start of the object.
    checks.expect(checks.call<void*>(object.ios.table[0], &object.ios) == &object,
                  "virtual thunk to ~basic_ostream adjusts this by -8");
    checks.expect(&object.stream.ios() == &object.ios,
                  "the stream finds its basic_ios through vtable[-3]");
}

}  // namespace

void check_exception_classes(Checks& checks) {
    check_out_of_range(checks);

    // A mere number, not an object. These classes have no virtual bases, so the walk has to add up
    // offsets and needs no table from the object. The offsets are 0, so the base is expected at
    // the same address.
    constexpr GuestAddress object = 0x1000;
    const auto bases = [](const char* type, const char* base) {
        return nncxxrt_find_bases(provided_type(type), object, provided_type(base));
    };
    checks.expect(bases("St12out_of_range", "St9exception").unique() == object &&
                      bases("St9bad_alloc", "St11logic_error").all().empty(),
                  "typeinfo hierarchy walk");

    using Words = std::array<std::uint64_t, 3>;
    const auto* words = checks.call<const Words*>("__cxa_allocate_exception", sizeof(Words));
    checks.expect(words && core::guest_address(words) % 16 == 0 && *words == Words{},
                  "__cxa_allocate_exception returns zeroed, aligned memory");
    checks.call("__cxa_free_exception", words);
}

void check_facets_and_streams(Checks& checks) {
    const Locale locale;
    // A missing handler gives null and is already counted as a failure, so the facet's checks are
    // skipped.
    if (const auto* facet = checks.call<const CtypeFacet*>(use_facet, &locale, &ctype_id))
        check_ctype(checks, *facet);
    if (const auto* facet = checks.call<const NumpunctFacet*>(use_facet, &locale, &numpunct_id))
        check_numpunct(checks, *facet);
    check_ostream_table(checks);
}

}  // namespace ks::diagnostics
