/*
 * Calls small system services by their guest names and compares the answers with fixed values. The
 * fixture installs the basic handlers with a handheld console and then the miscellaneous ones, and
 * each test goes through guest.call. Most tests are single questions, but relocation changes the
 * file in place and the tag reader keeps its state from one call to the next, so the order of
 * calls matters in those two.
 */
#include <gmock/gmock.h>

#include "services/app/app.h"
#include "services/app/delivery_cache.h"
#include "tests/runtime/support/guest.h"

namespace ks::app {
namespace {

using testing::ElementsAre;

class SmallServices : public testing::Test {
protected:
    SmallServices() {
        sdk_basic_install({.is_handheld = [] { return true; }});
        sdk_misc_install();
    }

    test::Guest guest{{"_ZN2nn2oe16GetOperationModeEv"}};
};

TEST_F(SmallServices, RelocationRebasesThePointersOfEachSection) {
    struct {
        // Offsets count from the start of the struct: the words begin at 32, the table at 96, and
        // the whole is 176 bytes. The 12 is the alignment as a power of two, 1 << 12 = 4096.
        std::uint32_t header[8] = {0, 0, 0, 12 << 16, 0, 32 << 16, 96, 176};
        std::uint64_t words[8] = {1, 0, 7, 2, 3, 7, 7, 4};
        std::uint32_t table[4] = {0, 96, 2, 0};
        // The last two numbers of a section are its first entry and its number of entries, so the
        // first section uses entries[1] and the second entries[0]. The leading number is the base
        // to add; 0 stands for the start of the file, 0x5000 is taken as it is.
        std::uint32_t sections[2][6] = {{0, 0, 0, 0, 1, 1}, {0x5000, 0, 0, 0, 0, 1}};
        // One pointer; and two structures of two pointers and a gap.
        std::uint32_t entries[2][2] = {{88, 0x00'01'0001}, {32, 0x01'02'0002}};
    } file;
    const auto ask = [&](const std::string& what) {
        return guest.call<std::uint64_t>("nn::util::BinaryFileHeader::" + what, &file);
    };
    EXPECT_EQ(ask("GetAlignment"), 4096u);
    EXPECT_EQ(ask("GetFileSize"), sizeof file);
    EXPECT_EQ(ask("GetFirstBlock"), core::guest_address(file.words));
    EXPECT_EQ(ask("IsRelocated"), 0u);

    EXPECT_THAT(test::trace_of([&] {
                    guest.call("nn::util::RelocationTable::Relocate", ask("GetRelocationTable"));
                }),
                testing::EndsWith(": 2 sections, 4 pointers rebased\n"));
    const core::GuestAddress start = core::guest_address(&file);
    // Entry {32, 0x01'02'0002} covers words 0 and 1, skips word 2, then covers 3 and 4; entry {88,
    // ...} covers word 7, which becomes 0x5000 + 4. The null in word 1 stays null and is not
    // counted, hence 4 pointers and not 5. The sevens are in no entry and must not change.
    EXPECT_THAT(file.words, ElementsAre(start + 1, 0, 7, start + 2, start + 3, 7, 7, 0x5004));
    EXPECT_EQ(ask("IsRelocated"), 1u);
}

TEST_F(SmallServices, ThePerformanceModeFollowsTheOperationMode) {
    // Two calls give one line: the mode is announced only the first time it is asked for.
    EXPECT_EQ(test::console_of([&] {
                  EXPECT_EQ(guest.call<int>("nn::oe::GetPerformanceMode", 7), 0);
                  EXPECT_EQ(guest.call<int>("nn::oe::GetOperationMode", 7), 0);
              }),
              "nn::oe::GetOperationMode: handheld (graphics.ini console_mode), first asked from "
              "7100001238\n");
}

TEST_F(SmallServices, TheTagReaderRefusesCallsOutOfOrder) {
    // The rows are one conversation, so a row's answer depends on those before it: ListDevices is
    // refused until Initialize, and StartDetection is refused a second time until StopDetection. A
    // -1 marks a call whose answer is not compared.
    const std::pair<std::string, int> conversation[] = {
        {"StartDetection", 0x9273},
        {"GetDeviceState", 5},
        {"ListDevices", 0x9273},
        {"Initialize", -1},
        {"GetState", 1},
        {"ListDevices", 0},
        {"StopDetection", 0x9273},
        {"StartDetection", 0},
        {"GetDeviceState", 1},
        {"StartDetection", 0x9273},
        {"StopDetection", 0},
        {"Finalize", -1},
        {"GetState", 0},
    };
    for (const auto& [function, expected] : conversation) {
        std::uint64_t handle = 0;
        int count = 0;
        const int answer = guest.call<int>("nn::nfp::" + function, &handle, &count, 1);
        EXPECT_TRUE(expected == -1 || answer == expected) << function << " gave " << answer;
    }
}

TEST_F(SmallServices, CodesCompareAsOnTheConsole) {
    const char* const same_language = "_ZN2nn8settingseqERKNS0_12LanguageCodeES3_";
    // The codes differ only after the terminating zero, and those bytes do not count.
    EXPECT_TRUE(guest.call<bool>(same_language, "en-US\0xx", "en-US\0yy"));
    EXPECT_FALSE(guest.call<bool>(same_language, "en-US\0\0\0", "en-GB\0\0\0"));
    // The description sits above the low 9 bits: 0xCA01 = 101 * 512 + 1.
    EXPECT_EQ(guest.call<int>("nnResultGetDescription", 0xCA01), 101);
    EXPECT_EQ(guest.call<unsigned>("nn::ldn::MakeIpv4Address", 192, 168, 0, 1), 0xC0A80001);
}

TEST_F(SmallServices, OnlyARealUserGetsAnEmptyFriendList) {
    // A user id of zero is refused and leaves the count at 9; any other id here succeeds and sets
    // it to 0.
    for (const auto [user, result, count_after] : {std::tuple(0u, 1145, 9), {1u, 0, 0}}) {
        const std::uint64_t uid[] = {user, 0};
        int count = 9;
        EXPECT_EQ(guest.call<int>("nn::friends::GetFriendList", &count, nullptr, uid), result);
        EXPECT_EQ(count, count_after);
    }
}

TEST_F(SmallServices, TheDeliveryCacheSelfTestPasses) { EXPECT_EQ(bcat_selftest(guest.ctx()), 0); }

}  // namespace
}  // namespace ks::app
