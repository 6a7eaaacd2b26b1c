/*
 * Checks the audit that looks for imports and host functions whose handlers do nothing. The
 * fixture declares eight guest imports, and audit() binds them to a real handler, to three hollow
 * ones, to a library address, to data or to nothing. Each run happens in a copy of the process,
 * because some strict levels end it, so the tests see only the exit code, the console text and the
 * files written to the scratch directory. Work that must follow the check is passed to audit() as
 * its second argument.
 */
#include "diagnostics/audit.h"

#include <gmock/gmock.h>

#include <cstdio>

#include "base/text.h"
#include "platform/library.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::diagnostics {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;

// Where a handler may lie outside the host program: in a library. It is never called.
core::GuestFunction library_function() {
    constexpr std::uintptr_t past_the_header = 0x10;
    return reinterpret_cast<core::GuestFunction>(platform::loaded_modules().at(1).base +
                                                 past_the_header);
}

// The handler_rva column of an import's row in an audit table.
std::uintptr_t handler_rva(std::string_view table, std::string_view import) {
    // The size test keeps columns[3] within the row and passes over shorter pieces, such as the
    // empty one after the last newline. The column is read as hexadecimal.
    for (const std::string_view row : split(table, '\n')) {
        const std::vector<std::string_view> columns = split(row, '\t');
        if (columns.size() > 3 && columns[0] == "import" && columns[1] == import)
            return std::stoull(std::string(columns[3]), nullptr, 16);
    }
    // The failure is recorded without ending the test, so the caller goes on with 0 as the
    // address.
    ADD_FAILURE() << "no row for " << import;
    return 0;
}

class Audit : public testing::Test {
protected:
    test::Ending audit(const AuditSettings& settings, const std::function<void()>& then = [] {}) {
        return test::ending_of([&] {
            static constexpr core::host_handler_entry rows[] = {
                {"real", core::handler<[](int n) { return n; }>},
                {"empty", core::does_nothing},
                {"one", core::returns<1>},
                {"float", core::returns<1.0F>},
            };
            // The library's address is known only at run time, so this row cannot join the
            // constexpr array above.
            static const core::host_handler_entry library_rows[] = {
                {"nnSystem", library_function()}};
            audit_begin(settings);
            core::register_handlers(rows);
            core::register_handlers(library_rows);
            // nnData gets data in place of a handler. Its table row shows this as handler 0 and a
            // 1 in the last column.
            core::import_set_data_redirect("nnData", this);
            audit_write_unbound();
            // For the table's addresses, in this copy of the process.
            std::printf("handlers at %llx %llx\n",
                        reinterpret_cast<unsigned long long>(core::import_handler_lookup("real")),
                        reinterpret_cast<unsigned long long>(library_function()));
            audit_check_imports();
            then();
        });
    }

    test::Scratch scratch;
    test::Guest guest{
        {"real", "empty", "one", "float", "nnData", "nnMissing", "nnS2N", "nnSystem"}};
};

TEST_F(Audit, EachLevelListsAndStopsAsItSays) {
    // The level names are case-sensitive: "Report" lists the findings and ends with 5, while
    // "report" lists them and goes on. The guest then calls an import without a handler, so a case
    // that returns has also let that call pass.
    const struct {
        const char* strict;
        bool lists;
        int code;
    } cases[] = {
        {"0", false, test::Ending::returned},          {"Report", true, 5},
        {"report", true, test::Ending::returned},      {"path", false, 4},
        {"pathreport", false, test::Ending::returned},
    };
    for (const auto& [strict, lists, code] : cases) {
        const test::Ending ending = audit({.level = strict_level(strict)}, [&] {
            guest.call(core::import_stub_address("nnMissing"));
        });
        EXPECT_EQ(ending.code, code) << strict;
        // The three are empty, one and float. This summary appears at each level tested, even
        // where the single findings are not listed.
        EXPECT_THAT(ending.console, HasSubstr("3 imports bound to do-nothing handlers, 2 without"));
        for (const char* line : {"\"empty\" is bound to a do-nothing handler (empty body)",
                                 "(only returns the constant 0x1)", "(only stores constants)",
                                 "\"nnMissing\" has no handler and no data"})
            EXPECT_EQ(ending.console.contains(line), lists) << strict << ": " << line;
    }
}

TEST_F(Audit, AFakeHostFunctionStopsAStrictHostEvenLater) {
    const test::Ending ending = test::ending_of([] {
        // With no imports bound the check has nothing to stop at. The process ends with 5 only
        // when the hollow host function is registered after it.
        core::bind_game_library({});
        audit_begin({.level = StrictLevel::stop});
        audit_check_imports();
        core::hostfn_register("late", core::does_nothing);
    });
    EXPECT_EQ(ending.code, 5);
    EXPECT_THAT(ending.console, HasSubstr("host function \"late\" is bound to a do-nothing"));
}

TEST_F(Audit, WritesItsTables) {
    // Every handler counts from the host program's load address, one in a library too.
    const test::Ending ending =
        audit({.table_file = scratch / "table", .unbound_file = scratch / "unbound"});
    EXPECT_EQ(ending.code, 0);
    const std::string& console = ending.console;
    EXPECT_EQ(scratch.read("unbound"), "nnMissing\n");
    const std::string table = scratch.read("table");
    EXPECT_THAT(table, ContainsRegex("import\tone\t0\t[0-9a-f]+\t2\t1\t0\n.*"
                                     "import\tnnData\t0\t0\t-1\t-0\t1\n"));
    // The assertion stops the test before npos could be used as an index into the text.
    const std::size_t at = console.find("handlers at ");
    ASSERT_NE(at, std::string::npos) << console;
    unsigned long long in_program = 0, in_library = 0;
    ASSERT_EQ(std::sscanf(&console[at], "handlers at %llx %llx", &in_program, &in_library), 2);
    // An address less its offset is the load address, so both sides must agree. With a program at
    // 0x400000, 0x401000 - 0x1000 equals 0x700010 - 0x300010. Unsigned wrapping keeps this true
    // for a library that lies below the program.
    EXPECT_EQ(in_library - handler_rva(table, "nnSystem"), in_program - handler_rva(table, "real"));

    // The calls come before audit_write_counts(), which must find 5 for the import and 1 for the
    // host function registered after the check.
    audit({.counts_file = scratch / "counts"}, [&] {
        for (int i = 0; i < 5; ++i)
            guest.call(core::import_stub_address("real"));
        guest.call(core::hostfn_register("row", core::does_nothing));
        audit_write_counts();
    });
    EXPECT_THAT(scratch.read("counts"), ContainsRegex("import\treal\t5\t[0-9a-f]+\t0\t-0\t0\n.*"
                                                      "hostfn\trow\t1\t[0-9a-f]+\t1\t-0\t0\n"));
}

}  // namespace
}  // namespace ks::diagnostics
