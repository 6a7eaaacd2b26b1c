// What needs no lifted code. Throwing and catching is tested in tests/guest/cxx.
#include <gmock/gmock.h>

#include "cxx/catch_chain.h"
#include "cxx/error_category.h"
#include "cxx/exception_classes.h"
#include "cxx/exception_object.h"
#include "cxx/facets.h"
#include "cxx/readable.h"
#include "cxx/unwind_tables.h"
#include "diagnostics/cxxrt_selftest/checks.h"
#include "platform/virtual_memory.h"
#include "tests/runtime/cxx/cxx_guest.h"
#include "tests/runtime/cxx/small_module.h"
#include "tests/support/support.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;
using testing::HasSubstr;

TEST(CxxRunTime, PassesTheSectionsOfItsSelfTestThatNeedNoGame) {
    using namespace diagnostics;
    const CxxGuest guest;
    Checks checks;
    for (const auto section :
         {check_guards, check_readable_record, check_exception_classes, check_facets_and_streams})
        section(checks);
    // The exact number shows when a section quietly stops making some of its checks.
    EXPECT_EQ(checks.made(), 27);
    EXPECT_EQ(checks.failed(), 0);

    // This guest has no handlers for the formatting functions, so each check of this section must
    // fail, and the failures equal the checks made beyond the first 27.
    EXPECT_THAT(test::console_of([&] { check_formats(checks); }),
                HasSubstr("  FAILED: sscanf has no handler\n"));
    EXPECT_EQ(checks.failed(), checks.made() - 27);
}

TEST(CxxRunTime, MisuseEndsWithAReport) {
    CxxGuest guest;
    std::uint64_t words[32]{};
    // The words that serve as the type are all zero, so the type has no name and prints as "?". Of
    // the 20 bytes the report shows the two whole words, with 0xab as the second.
    const auto throw_words = [&] {
        auto* object = guest.call<std::uint64_t*>("__cxa_allocate_exception", 20);
        object[1] = 0xAB;
        guest.call("__cxa_throw", object, &words, nullptr);
    };
    // The guard is not released between the calls, which is what happens when an initialiser comes
    // back to its own object.
    const auto acquire_twice = [&] {
        guest.call("__cxa_guard_acquire", &words);
        guest.call("__cxa_guard_acquire", &words);
    };
    // The size -8 is taken as unsigned, so it asks for nearly the whole address space.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {throw_words, "type: ?\n  object (20 bytes): 0000000000000000 00000000000000ab (not"},
        {acquire_twice, "C++ RUNTIME: recursive initialisation of the static object guarded at 0x"},
        {[&] { guest.call("__cxa_throw", &words[16]); }, "__cxa_allocate_exception did not create"},
        {[&] { guest.call("__cxa_allocate_exception", -8L); }, "out of memory allocating"},
        {[&] { guest.call("__cxa_rethrow"); }, "__cxa_rethrow with no exception being handled"},
        {[&] { guest.call("_Unwind_Resume", &words); }, "unwinding ran past the last frame"},
        {[&] { guest.call("__cxa_pure_virtual"); }, "called (guest caller 0x7100001234, in f_"},
        {[&] { guest.call(kind_table(TypeKind::single_base)[4]); },
         "was called (__si_class_type_info virtual #4)"},
        {[&] { guest.call("_ZNKSt3__16locale9use_facetERNS0_2idE", 0, &words); },
         "std::terminate: throw by std::locale::use_facet"},
        {[&] { guest.call(provided_vtable("NSt3__117__assoc_sub_stateE")[3]); },
         "NSt3__112future_errorE\n  what(): Operation not permitted on an object without"},
    };
    for (const auto& [misuse, report] : cases) {
        const test::Ending ending = test::ending_of(misuse);
        EXPECT_EQ(ending.code, 3) << report;
        EXPECT_THAT(ending.console, HasSubstr(report));
    }
}

TEST(CxxRunTime, TypesAreTheSameByTheirReadableNames) {
    const CxxGuest guest;
    // The copy is another object, and its name has the top bit of the address set. The two types
    // can be matched only by dropping that bit and comparing the text.
    const TypeInfo copy{nullptr, core::guest_address("St9exception") | 1ULL << 63};
    // Address 8 cannot be read, so there is no name to compare, and equal addresses must not count
    // as equal names.
    const TypeInfo damaged{nullptr, 8}, also_damaged{nullptr, 8};
    EXPECT_TRUE(nncxxrt_same_type(&copy, exception_type()));
    EXPECT_FALSE(nncxxrt_same_type(&copy, provided_type("St8bad_cast")));
    EXPECT_FALSE(nncxxrt_same_type(&copy, nullptr));
    EXPECT_FALSE(nncxxrt_same_type(&damaged, &also_damaged));

    SingleBaseInfo own_base{{kind_table(TypeKind::single_base)}, nullptr};
    // A class that is its own base would keep a careless search going round for good; this one
    // must end with nothing found.
    own_base.base = &own_base;
    EXPECT_TRUE(nncxxrt_find_bases(&own_base, 0x1000, &copy).all().empty());
}

TEST(CxxRunTime, ADynamicCastOfADamagedObjectGivesNull) {
    CxxGuest guest;
    // Reserved address space without memory behind it, so that a read there would fault.
    const auto unmapped = test::must(platform::Mapping::reserve(platform::page_size));
    const GuestAddress nowhere = unmapped.address() + 64;
    const GuestAddress table_head[2] = {0, nowhere};  // offset to top, type
    const GuestAddress unreadable_table[1] = {nowhere};
    // A table's address points just past its two head words, so the type is the word before it.
    // The three objects thus fail one step later each: at the object itself, at its table, and at
    // its type.
    const GuestAddress unreadable_type[1] = {core::guest_address(std::end(table_head))};
    for (const GuestAddress object :
         {nowhere, core::guest_address(unreadable_table), core::guest_address(unreadable_type)}) {
        EXPECT_EQ(guest.call<GuestAddress>("__dynamic_cast", object, exception_type(),
                                           provided_type("St11logic_error"), -1L),
                  0)
            << std::hex << object;
    }
}

// A module's tables are trusted once they are registered, but only the pages that could be read
// then are taken to stay readable.
TEST(CxxRunTime, OnlyTheReadablePagesOfARegisteredModuleStayReadable) {
    // Three pages are reserved and only the first gets memory, so the span given at registration
    // is larger than what can be read.
    constexpr std::size_t span = 3 * platform::page_size;
    for (const bool has_tables : {false, true}) {
        platform::Mapping module = test::must(platform::Mapping::reserve(span));
        ASSERT_TRUE(platform::commit(module.address(), platform::page_size));
        if (has_tables)
            test::SmallModule().write_to(module.address());
        EXPECT_EQ(unwind_register_module(module.address(), span), has_tables);
        EXPECT_TRUE(nncxxrt_is_readable(module.address(), platform::page_size)) << has_tables;
        EXPECT_FALSE(nncxxrt_is_readable(module.address() + platform::page_size, 8)) << has_tables;
        // A page's length from offset 8 ends 8 bytes into the second page, so the whole range must
        // be refused although its start is readable.
        EXPECT_FALSE(nncxxrt_is_readable(module.address() + 8, platform::page_size)) << has_tables;
        module.keep();  // the module table keeps its address
    }
}

TEST(CxxRunTime, ASharedStateReleasesItsExceptionAndGoesBackToTheGame) {
    CxxGuest guest;
    const GuestAddress exception = nncxxrt_new_exception(8);
    GuestAddress destroyed = 0;
    // The state holds the one reference, so releasing it must run the destructor.
    header_of(exception)->references = 1;
    header_of(exception)->destructor = test::guest_function([&](Ctx& c) { destroyed = c.x[0]; });

    const VirtualTable table = provided_vtable("NSt3__117__assoc_sub_stateE");
    void* const state = core::game_aligned_alloc(guest.ctx(), 8, 24);
    // The state's three words are its table, a zero and the exception it owns. The block comes
    // from the game's allocator because the call below must give it back there, which the count of
    // live blocks shows.
    store(state, std::array<GuestAddress, 3>{core::guest_address(table), 0, exception});
    guest.call(table[2], state);
    EXPECT_EQ(destroyed, exception);
    EXPECT_EQ(header_of(exception), nullptr);
    EXPECT_EQ(guest.live_blocks(), 0u);
}

TEST(CxxRunTime, TheFutureCategoryComparesAndDescribesCodes) {
    CxxGuest guest;
    const GuestAddress self = future_category();
    const VirtualTable table = table_of(self);
    // Slot 3 makes the pair of value 2 and this category. Slots 4 and 5 compare such pairs, and
    // both parts must agree: 3 differs in the value, and the iostream category differs although
    // its value is 2.
    const auto code = guest.call<ErrorCode>(table[3], self, 2);
    EXPECT_TRUE(guest.call<bool>(table[4], self, 2, &code));
    EXPECT_FALSE(guest.call<bool>(table[5], self, &code, 3));
    EXPECT_FALSE(guest.call<bool>(table[5], iostream_category(), &code, 2));
    // The text has 30 characters, too many for the string's short form, so it is read through the
    // long one.
    EXPECT_STREQ(guest.call<os::GuestString>(table[6], self, 5).long_form.characters,
                 "unspecified future_errc value\n");
}

TEST(CxxRunTime, TheClassicMasksAreThoseOfTheCLocale) {
    using enum CtypeFacet::Mask;
    CxxGuest guest;
    const auto* facet =
        guest.call<const CtypeFacet*>("_ZNKSt3__16locale9use_facetERNS0_2idE", 0, &ctype_id);
    // Each mask is paired with the host's C function that answers the same question.
    const std::pair<CtypeFacet::Mask, int (*)(int)> classes[] = {
        {blank, isblank}, {control, iscntrl},  {punctuation, ispunct}, {upper, isupper},
        {lower, islower}, {alpha, isalpha},    {hex_digit, isxdigit},  {digit, isdigit},
        {space, isspace}, {printable, isprint}};
    // The C functions accept the values of an unsigned char, which is just this range.
    for (int c = 0; c < 256; ++c) {
        for (const auto& [mask, is] : classes)
            EXPECT_EQ((facet->masks[c] & mask) != 0, is(c) != 0) << c << " " << mask;
    }
}

TEST(CatchChain, ForgetsWhatATailCallOrALongjmpHasLeft) {
    // The chain tells contexts apart by address, so `scratch` finds nothing at 0x900 although `c`
    // has a frame there.
    const Ctx c{}, scratch{};
    char frames[4];
    // The characters merely supply four distinct addresses. The chain hands frames back without
    // looking into them, so no real frame is needed.
    const auto frame = [&](int i) { return reinterpret_cast<catch_frame*>(&frames[i]); };
    CatchChain chain;
    chain.enter(c, 0x900, *frame(0));
    chain.enter(c, 0x800, *frame(1));
    // A second frame at the same stack address means that the first was left without notice, so it
    // replaces frame 1. Going back to 0x800 then passes over frame 3, whose stack lies deeper.
    chain.enter(c, 0x800, *frame(2));
    chain.enter(c, 0x700, *frame(3));
    EXPECT_EQ(chain.unwind_to(scratch, 0x900), nullptr);
    EXPECT_EQ(chain.unwind_to(c, 0x800), frame(2));
    chain.leave(c, 0x800);
    // Frame 1 must not come to light again once frame 2 has left.
    EXPECT_EQ(chain.unwind_to(c, 0x800), nullptr);
    EXPECT_EQ(chain.unwind_to(c, 0x900), frame(0));
}

}  // namespace
}  // namespace ks::cxx
