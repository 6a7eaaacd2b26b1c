// The game library's side of indirect calls: what the table of shortcuts answers itself, and what
// it leaves to the host.
// C++ takes no noreturn into a pointer's type, so the host's traps seem to return here.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-noreturn"
#include "lifted/binding.h"
#pragma clang diagnostic pop

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> calls;  // "a", "b" for the lifted functions, "host 0x..." for the host

void function_a(Ctx*) { calls.push_back("a"); }
void function_b(Ctx*) { calls.push_back("b"); }
void host_call_indirect(Ctx*, uint64_t address) {
    calls.push_back("host " + std::to_string(address));
}

constexpr uint64_t address_a = 0x7100001000;
constexpr uint64_t slots_apart = uint64_t{KS_SHORTCUT_COUNT} * KS_INSTRUCTION_SIZE;
constexpr uint64_t address_b = address_a + slots_apart;  // the same slot as a's

}  // namespace

// As the lifter writes them: sorted by address.
const FnEntry fn_table[] = {{address_a, function_a}, {address_b, function_b}};
const int fn_table_count = 2;
const DynSym dyn_syms[] = {{"", 0, 0}};
const int dyn_sym_count = 0;
const char resume_table_main[] = "";
const int resume_count_main = 0;

namespace {

std::string host(uint64_t address) { return "host " + std::to_string(address); }

TEST(Binding, AnswersFromTheTableOfShortcutsOnlyWhatItHolds) {
    HostCallbacks callbacks{};
    callbacks.call_indirect = host_call_indirect;
    GameTables tables{};
    game_bind(&callbacks, &tables);
    const struct {
        uint64_t address;
        std::string before_enabled;
        std::string after_enabled;
    } cases[] = {
        // Two functions share a slot: the one that the table holds runs, the host finds the other.
        {address_b, host(address_b), "b"},
        {address_a, host(address_a), host(address_a)},
        // A call of null, into the middle of a function, or to an address of a full slot that no
        // function starts at misses.
        {0, host(0), host(0)},
        {address_a + 4, host(address_a + 4), host(address_a + 4)},
        {address_b + slots_apart, host(address_b + slots_apart), host(address_b + slots_apart)},
    };
    for (const bool enabled : {false, true}) {
        if (enabled)
            tables.enable_shortcuts();
        for (const auto& row : cases) {
            const std::string& expected = enabled ? row.after_enabled : row.before_enabled;
            Ctx context{};
            for (void (*const call)(Ctx*, uint64_t) : {call_indirect, call_shortcut}) {
                calls.clear();
                call(&context, row.address);
                EXPECT_EQ(calls, std::vector{expected})
                    << std::hex << row.address << (enabled ? " enabled" : " not enabled")
                    << (call == call_shortcut ? " where the call stands" : "");
            }
        }
    }
}

}  // namespace
