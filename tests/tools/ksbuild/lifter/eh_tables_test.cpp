#include "lifter/eh_tables.h"

#include <gtest/gtest.h>

#include "test_module.h"
#include "tests/support/support.h"

namespace ks::lifter::eh {
namespace {

using namespace test::op;
using test::TestModule;
using enum TestModule::Action;

TEST(ExceptionTables, AFunctionCatchesUnlessItsPadOnlyTerminates) {
    constexpr int pad = 0x60, terminates = 0x30, other = 0x40;
    const struct {
        std::string_view name;
        TestModule::Action action;
        std::vector<std::uint32_t> code;
        bool function_catches;
        unsigned terminate_records;
    } cases[] = {
        {"no action", none, {ret}, false, 0},
        {"a cleanup", cleanup, {bl(terminates - pad)}, false, 0},
        {"a handler", catches, {ret}, true, 0},
        {"a handler after a cleanup", cleans_then_catches, {ret}, true, 0},
        {"terminate at once", catches, {bl(terminates - pad)}, false, 1},
        {"terminate after a move", catches, {nop, bl(terminates - pad - 4)}, false, 1},
        {"terminate too late", catches, {nop, nop, bl(terminates - pad - 8)}, true, 0},
        {"terminate after a branch", catches, {b(-4), bl(terminates - pad - 4)}, true, 0},
        {"another routine", catches, {bl(other - pad)}, true, 0},
        {"a call out of the text", catches, {bl(0x100000)}, true, 0},
    };
    for (const auto& [name, action, code, function_catches, terminate_records] : cases) {
        TestModule module(0x80);
        module.add_stub(0x10, "__cxa_begin_catch");
        module.add_stub(0x20, "_ZSt9terminatev");
        module.put(terminates, {nop, bl(0x10 - 0x34), bl(0x20 - 0x38)});
        module.put(other, {bl(0x20 - 0x40), bl(0x10 - 0x44)});
        module.put(pad, code);
        module.add_frame(0x58, TestModule::lsda({{0, catches}, {pad - 0x58, action}}));

        const EhTables tables = test::must(read_eh_tables(module.image()));
        EXPECT_EQ(tables.landing_pads, std::vector{game_base + pad}) << name;
        EXPECT_EQ(tables.catch_functions.contains(game_base + 0x58), function_catches) << name;
        EXPECT_EQ(tables.terminate_records, terminate_records) << name;
    }
}

TEST(ExceptionTables, FramesOutsideTheTextArePassedOver) {
    TestModule module(0x40);
    module.augmentation = "zLSR";  // the order counts, and an unknown letter has no data
    module.augmentation_data = {0x1b, 0x9b};
    for (const int start : {0x12, -4, 0x40})
        module.add_frame(start, Bytes{0});
    module.add_frame(0x20, TestModule::lsda({}));
    module.add_frame(0x10);

    const EhTables tables = test::must(read_eh_tables(module.image()));
    EXPECT_EQ(tables.fde_starts, (std::vector{game_base + 0x10, game_base + 0x20}));
    EXPECT_EQ(tables.lsda_functions, std::vector{game_base + 0x20});
}

TEST(ExceptionTables, DamageIsAnError) {
    const std::pair<Bytes, std::string_view> cases[] = {
        {{0}, "LSDA at 0x6e: unexpected landing-pad base encoding"},
        {{0xff, 0xff, 0x1a, 4}, "unknown pointer encoding 0xa"},
        {TestModule::lsda({{4, 1}}, {0, 0x7f}), "its chain does not end"},
        {TestModule::lsda({{4, 1}}, {0, 0xff, 0x3f}), "exception tables: "},
        {TestModule::lsda({{6, cleanup}}), "is no instruction"},
        {TestModule::lsda({{0x30, catches}}), "is no instruction"},
    };
    for (const auto& [lsda, message] : cases) {
        TestModule module(0x40);
        module.add_frame(0x10, lsda);
        const std::string error = test::error_of(read_eh_tables(module.image()));
        EXPECT_TRUE(error.contains(message)) << error;
    }

    TestModule module(0x40);
    module.augmentation_data[0] = 0x82;
    module.add_frame(0x10);
    EXPECT_EQ(test::error_of(read_eh_tables(module.image())), "unknown pointer encoding 0x2");
}

}  // namespace
}  // namespace ks::lifter::eh
