// The sanitizers keep the guest's addresses for themselves, so this runs without them.
#include "sdk_image/sdk_image.h"

#include <gmock/gmock.h>

#include "cxx/readable.h"
#include "cxx/unwind_tables.h"
#include "platform/virtual_memory.h"
#include "tests/runtime/cxx/small_module.h"
#include "tests/runtime/sdk_image/small_sdk.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::sdk_image {
namespace {

using core::GuestAddress;
using core::returns;
using core::sdk_image_base;
using testing::HasSubstr;

constexpr SdkFn functions[] = {
    {sdk_image_base + 0x1000, returns<1>.function, "nnLifted"},
    {sdk_image_base + 0x1100, returns<2>.function, "div"},
};

// The enumerators index host_names, because host_call passes them to sdk_host_call as numbers;
// both lists must keep the same order.
enum HostName { registered, of_the_game, nobodys, allocate, permit, release };
constexpr const char* host_names[] = {
    "_ZN2nn1fEi",
    "game_function",
    "nobodys",
    "_ZN2nn2os19AllocateMemoryBlockEPmm",
    "_ZN2nn2os19SetMemoryPermissionEmmNS0_16MemoryPermissionE",
    "_ZN2nn2os15FreeMemoryBlockEmm",
};

class SdkImage : public testing::Test {
protected:
    // Sets up the game library and the registered handlers before sdklift_install, which has to
    // find them there to replace or keep them. Returns what the installation printed.
    std::string install(Settings settings = {}, std::uint64_t span = test::SmallSdk::span) {
        static constexpr FnEntry game[] = {{core::image_base + 8, returns<30>.function}};
        static constexpr DynSym symbols[] = {
            {.name = "nnLifted"}, {.name = "div"}, {"game_function", 8, 1}};
        static constexpr core::host_handler_entry rows[] = {{"div", returns<10>},
                                                            {"nn::f", returns<20>}};
        core::bind_game_library({{.sdk_image_span = span}, game, symbols});
        core::register_handlers(rows);
        // A test that names its own image, such as one that cannot be opened, keeps it; the others
        // get a SmallSdk written to the scratch folder.
        if (settings.sdk_elf.empty())
            settings.sdk_elf = scratch.write("sdk.elf", record_bytes(test::SmallSdk()));
        return test::console_of([&] { sdklift_install({functions, host_names}, settings); });
    }

    // Calls a host name the way lifted code does: the arguments go through a guest function, whose
    // context then reaches sdk_host_call together with the name's index.
    template <class... Args>
    int host_call(HostName name, Args... arguments) {
        return guest.call<int>(test::guest_function([=](Ctx& c) { sdk_host_call(&c, name); }),
                               arguments...);
    }

    test::Scratch scratch;
    test::Guest guest;
};

TEST_F(SdkImage, LiftedCodeFillsGapsAndReplacesTheListedHandlers) {
    // Two handlers are registered, but only div is also in the lifted table, so one is replaced.
    // nnLifted had no handler and is a gap that gets filled.
    EXPECT_THAT(install(),
                HasSubstr("1 host re-implementations replaced by the real SDK code (0 "));
    EXPECT_EQ(guest.call<int>("nnLifted"), 1);
    EXPECT_EQ(guest.call<int>("div"), 2);
    EXPECT_EQ(guest.call<int>(sdk_image_base + 0x1100), 2);

    // The piece "di" is enough to keep div, which now answers with the host's 10 instead of the
    // lifted 2.
    EXPECT_THAT(install({.kept_handlers = ",di,8Allocate"}), HasSubstr("(3 kept by KS_LIFT_SKIP)"));
    EXPECT_EQ(guest.call<int>("div"), 10);

    // Without an image no lifted function may stay bound, while host names are still served.
    EXPECT_THAT(install({.sdk_elf = "/nowhere"}), HasSubstr("cannot open /nowhere"));
    EXPECT_EQ(core::import_handler_lookup("nnLifted"), nullptr);
    EXPECT_EQ(host_call(registered), 20);
}

TEST_F(SdkImage, HostNamesGoToWhatIsBoundThenRegisteredThenTheGames) {
    install();
    EXPECT_EQ(host_call(registered), 20);
    EXPECT_EQ(host_call(of_the_game), 30);
    EXPECT_THAT(unserved_host_names(), testing::ElementsAre("nobodys"));
    // The name is given in readable form but must match the mangled entry in host_names, and it
    // goes ahead of the registered handler that returned 20.
    sdklift_bind_host_name("nn::f(int)", returns<40>.function);
    EXPECT_EQ(host_call(registered), 40);
}

TEST_F(SdkImage, WhatCannotBeServedTrapsWithAdvice) {
    install();
    // No function starts at 0x1080, so the message names the nearest symbol below it, nnLifted at
    // 0x1000, and the distance 0x80. Permission 2 is refused, whereas the tests below use 0 to
    // close pages.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { host_call(nobodys); }, "calls nobodys, which has no host handler"},
        {[&] { guest.call(sdk_image_base + 0x1080); }, "address 1080 (nnLifted+0x80) through"},
        {[&] { host_call(permit, 0UL, 0UL, 2); }, "SetMemoryPermission: invalid permission"},
    };
    for (const auto& [action, text] : cases) {
        const test::Ending ending = test::ending_of(action);
        EXPECT_EQ(ending.code, 4) << text;
        EXPECT_THAT(ending.console, HasSubstr(text));
    }
}

TEST_F(SdkImage, ServesMemoryBlocks) {
    install();
    GuestAddress block = 0;
    // Half the address space cannot be had: the call must return an error code instead of ending
    // the host.
    EXPECT_EQ(host_call(allocate, &block, ~0UL / 2), 4099);
    ASSERT_EQ(host_call(allocate, &block, 0x2000UL), 0);
    // Only the first of the block's two pages is closed, so the second must stay readable until
    // the release takes the whole block away.
    host_call(permit, block, 0x1000UL, 0);
    EXPECT_FALSE(platform::is_readable(block, 1));
    EXPECT_TRUE(platform::is_readable(block + 0x1000, 1));
    host_call(release, block);
    EXPECT_FALSE(platform::is_readable(block + 0x1000, 1));
}

TEST_F(SdkImage, PagesThatAPermissionClosesAreNoLongerTakenToBeReadable) {
    install();
    GuestAddress block = 0;
    ASSERT_EQ(host_call(allocate, &block, 0x2000UL), 0);
    test::SmallModule().write_to(block);
    // Registering the module makes both of its pages count as readable. The permission change has
    // to withdraw that for the second page alone, or a later check would answer from outdated
    // knowledge.
    ASSERT_TRUE(cxx::unwind_register_module(block, 0x2000));
    EXPECT_TRUE(cxx::nncxxrt_is_readable(block + 0x1000, 8));
    host_call(permit, block + 0x1000, 0x1000UL, 0);
    EXPECT_FALSE(cxx::nncxxrt_is_readable(block + 0x1000, 8));
    EXPECT_TRUE(cxx::nncxxrt_is_readable(block, 8));
}

TEST_F(SdkImage, UserIdsAreCheckedOnlyWhereTheImageAsksForIt) {
    const std::uint64_t nobody[2] = {}, somebody[2] = {0, 9};
    install();  // the byte that asks lies beyond this image
    EXPECT_EQ(friends_check_uid(nobody, true), core::ResultCode{1145});
    EXPECT_EQ(friends_check_uid(somebody, false), core::ResultCode::success);

    // The wider span takes in the byte that is set next. Once it is set, a valid id also needs the
    // flag in the second argument: false gives 1657, true succeeds.
    install({}, 0xC00000);
    *core::guest_pointer<char>(0x75'00BF'BA40) = 1;
    EXPECT_EQ(friends_check_uid(somebody, false), core::ResultCode{1657});
    EXPECT_EQ(friends_check_uid(somebody, true), core::ResultCode::success);
}

}  // namespace
}  // namespace ks::sdk_image
