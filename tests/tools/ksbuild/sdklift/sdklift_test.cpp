/*
 * Covers the lift from the rule for a single callee up to whole runs on assembled modules. A run
 * test writes sdk.elf and roots.txt into the fixture's folder, calls lift, then reads the log
 * lines, the report or the generated C. The log grows over successive lifts, so a test that
 * compares it after several runs has to clear it. Other tests reshape the ELF file itself, to pin
 * down how the dynamic section and its symbols are found.
 */
#include <gmock/gmock.h>

#include "base/text.h"
#include "sdklift/call_rules.h"
#include "tests/tools/ksbuild/image/edited_elf.h"
#include "tests/tools/ksbuild/sdklift/lift_fixture.h"

namespace ks::sdklift {
namespace {

using test::must;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

TEST(CallRules, DecideByTheCalleesNames) {
    const std::string length_error =
        "_ZNKSt3__120__vector_base_commonILb1EE20__throw_length_errorEv";
    const std::string out_of_range =
        "_ZNKSt3__120__vector_base_commonILb1EE20__throw_out_of_rangeEv";
    const std::string not_imported =
        "_ZNKSt3__121__basic_string_commonILb1EE20__throw_out_of_rangeEv";
    // The imports also hold names that another rule overrules: exit traps although it is imported,
    // and out_of_range traps because roots.trap lists it.
    const NameSet imports = {"imported", "forced", "banned", "exit", length_error, out_of_range};
    RootList roots;
    roots.cut = {"cut"};
    roots.lift = {"forced", "banned"};
    roots.trap = {"banned", out_of_range};

    // Trap beats both lift and being a root, as "banned" shows; being a root beats an import, as
    // "imported" shows. Names match whole, so atexit is not exit. A libc++ throw helper becomes
    // host_throw when it is imported and a trap when it is not.
    const struct {
        std::vector<std::string> names;  // the last one decides
        bool is_root;
        Callee::Kind kind;
    } cases[] = {
        {{}, false, Callee::lifted},
        {{"atexit"}, false, Callee::lifted},
        {{"alias", "imported"}, false, Callee::host},
        {{"imported"}, true, Callee::lifted},
        {{"cut"}, false, Callee::host},
        {{"forced"}, false, Callee::lifted},
        {{"banned"}, true, Callee::trap},
        {{"imported", "exit"}, false, Callee::trap},
        {{"_ZN2nn4diag6detail9AbortImplEv"}, false, Callee::trap},
        {{length_error}, false, Callee::host_throw},
        {{out_of_range}, false, Callee::trap},
        {{not_imported}, false, Callee::trap},
        {{"imported", "_setjmp"}, false, Callee::setjmp},
        {{"longjmp"}, false, Callee::longjmp},
    };
    for (const auto& [names, is_root, kind] : cases) {
        const Callee callee = classify_callee(names, is_root, roots, imports);
        EXPECT_EQ(callee.kind, kind) << testing::PrintToString(names);
        // The name is compared only for callees that are not lifted.
        if (kind != Callee::lifted)
            EXPECT_EQ(callee.name, names.back());
    }
}

// The code is laid out so that each way of reaching a function occurs: a call, a tail branch, a
// fall through after a conditional branch, and an address from adr, adrp with add, or a GOT slot.
// The call to abort does not return, so after_abort is not reached. The eight nops between adrp
// and ldr keep too_far from being recognised.
TEST_F(SdkLift, ReachesWhatTheRootsCanReachAndNothingElse) {
    assemble(R"(
function root
    bl called
    bl memcpy
    bl imported
    bl memcpy
    adr x0, by_adr_here
    adrp x0, by_add_here
    add x0, x0, :lo12:by_add_here
    adrp x1, :got:by_slot
    ldr x1, [x1, :got_lo12:by_slot]
    adrp x2, :got:too_far
    .fill 8, 4, 0xd503201f
    ldr x2, [x2, :got_lo12:too_far]
    b middle
function called
    cbz x0, abort
function after_conditional_abort
    bl abort
function after_abort
    nop
middle:
    ret
.irp name, imported, abort, too_far, by_slot, by_adr, by_add
function \name
\name\()_here:
    ret
.endr
)");
    // root is given twice and called is also reached from root, yet each is listed once. The
    // carriage return after nope does not get into the logged name.
    folder.write("roots.txt", "root\nroot # again\nnope\r\ncalled\n");
    must(lift("imported\n"));

    const std::string report = folder.read("sdklift_report.txt");
    // The last word of a report line is its name, which keeps addresses and counts out of the
    // comparison. The label middle is no function symbol, so its code appears under a sub_ name.
    std::vector<std::string_view> names;
    for (const std::string_view line : split_lines(report))
        names.push_back(split_words(line).back());
    EXPECT_THAT(names, ElementsAre("instructions", "calls:", "memcpy", "imported",
                                   "functions:", "root", "called", "after_conditional_abort",
                                   StartsWith("sub_"), "by_slot", "by_adr", "by_add"));
    // The 26 instructions are 20 in root and one in each of the other six functions. The host
    // names are memcpy and imported; abort is not among them.
    EXPECT_THAT(log, ElementsAre("sdklift: nope is not a symbol of sdk.elf",
                                 "functions lifted: 7   instructions: 26   not translated: 0   "
                                 "with svc: 0   host names: 2"));
}

TEST_F(SdkLift, ReportsWhatWillTrapWithoutFailing) {
    assemble("function root\nsvc #1\n.fill 25, 4, 0xffffffff\nb . + 0x100000");
    folder.write("roots.txt", "root");
    must(lift());

    // One summary, one svc line and twenty of the 25 untranslated words make 22 lines, so the log
    // is cut short while the summary keeps the full count.
    ASSERT_EQ(log.size(), 22u);
    EXPECT_THAT(log[0], HasSubstr("not translated: 25   with svc: 1"));
    EXPECT_EQ(log[1], "  svc in 224 root");
    EXPECT_THAT(log[2], StartsWith("  untranslated 228 ffffffff "));
    // The words run from 228 to 288, since 0x228 + 24 * 4 = 0x288, so the last one still gets its
    // own trap in the C. The branch follows at 28c, and its target is 0x28c + 0x100000 = 0x10028c,
    // both above the guest base 0x7500000000.
    EXPECT_THAT(folder.read("sdklift_gen.c"),
                HasSubstr("guest_unimpl(0x7500000288ULL, 0xffffffffU, "));
    EXPECT_THAT(folder.read("sdklift_gen.c"), HasSubstr("out of the text\", 0x750010028cULL);"));
}

TEST_F(SdkLift, TranslatesTheVectorInstructionsThatOnlyTheSdkUses) {
    assemble(R"(
function root
    .irp lanes, 8b, 16b, 4h, 8h, 2s, 4s, 2d
    sshl v0.\lanes, v1.\lanes, v2.\lanes
    ushl v0.\lanes, v1.\lanes, v2.\lanes
    .endr
    mul v0.4h, v1.4h, v15.h[7]
    mul v0.8h, v1.8h, v2.h[0]
    mul v0.2s, v1.2s, v31.s[3]
    mul v0.4s, v1.4s, v2.s[0]
    addv b0, v1.8b
    addv b0, v1.16b
    addv h0, v1.4h
    addv h0, v1.8h
    addv s0, v1.4s
    ret
)");
    folder.write("roots.txt", "root");
    must(lift());
    // Seven lane shapes with two shifts each give 14, then four mul, five addv and the ret make
    // 24.
    EXPECT_THAT(log, ElementsAre(HasSubstr("instructions: 24   not translated: 0 ")));
}

// Names with no end in the file: whoever takes them for symbols fails.
constexpr elf::DynamicEntry strings_at_the_end[] = {{elf::Tag::strtab, 0xfffffff0}};

TEST_F(SdkLift, FindsDynamicThroughTheFirstHeaderAndKeepsTheLastValueOfATag) {
    // The bad string table address must lose in both of the first two cases. In the third, a
    // reader that steps by the usual 56 bytes of a 64-bit program header instead of the stated
    // size would misread the second header.
    const struct {
        std::string_view shape;
        Bytes (*edit)(test::EditedElf& elf);
    } cases[] = {
        {"another DYNAMIC header after the file's own",
         [](test::EditedElf& elf) {
             // Appended last, so a reader that lets a later DYNAMIC header win would take the bad
             // address.
             elf.headers.push_back(elf.add_dynamic(strings_at_the_end));
             return elf.with_headers();
         }},
        {"a tag said again after its first value",
         [](test::EditedElf& elf) {
             elf.own_dynamic() = elf.add_dynamic(strings_at_the_end);
             return elf.with_headers();
         }},
        {"program headers 64 bytes apart",
         [](test::EditedElf& elf) { return elf.with_headers(64); }},
    };
    const Bytes file = assemble("function root\nret");
    folder.write("roots.txt", "root");
    for (const auto& [shape, edit] : cases) {
        // Each case edits a fresh copy of the assembled file, so the changes do not add up.
        test::EditedElf elf(file);
        folder.write("sdk.elf", edit(elf));
        log.clear();
        const Result<> outcome = lift();
        ASSERT_TRUE(outcome) << shape << ": " << outcome.error();
        EXPECT_THAT(log, ElementsAre(StartsWith("functions lifted: 1 "))) << shape;
    }
}

// Whatever lies between the dynamic symbols and their names is none of them.
TEST_F(SdkLift, CountsTheSymbolsByTheHashTable) {
    // The section is 4 + 4 + 8 + 8 = 24 bytes, the size of one 64-bit symbol, and reads as a
    // global function whose name lies far past the end of the file. Counting symbols by the
    // distance to the names would include it.
    assemble("function root\nret", ".between : { LONG(0xfffffff0) LONG(0x10012) QUAD(0) QUAD(0) }");
    folder.write("roots.txt", "root");
    must(lift());
    EXPECT_THAT(log, ElementsAre(StartsWith("functions lifted: 1 ")));
}

TEST_F(SdkLift, TakesAMissingRootsFileForEmptyButNotAnUnreadableOne) {
    assemble("");
    // No roots.txt exists yet. The module does hold the function unused, but nothing is lifted
    // without a root.
    must(lift());
    EXPECT_THAT(folder.read("sdklift_gen.c"),
                HasSubstr("{\n  0};\nconst int sdk_host_name_count = 0;\n"
                          "const SdkFn sdk_fns[] = {\n};\nconst int sdk_fn_count = 0;\n"));

    // The byte e9 begins a longer UTF-8 sequence that never comes. It sits in a comment, so the
    // text is checked before comments are dropped.
    folder.write("roots.txt", "unused # caf\xe9");
    EXPECT_THAT(test::error_of(lift()), EndsWith("roots.txt: not UTF-8 text"));
    // The file has to go first, as the folder made next takes its name.
    std::filesystem::remove(folder / "roots.txt");
    must(make_folders(folder / "roots.txt"));
    EXPECT_THAT(test::error_of(lift()), EndsWith("roots.txt: Is a directory"));
}

}  // namespace
}  // namespace ks::sdklift
