// Focus and exit, the language, errors and digests.
#include <gmock/gmock.h>

#include "base/text.h"
#include "platform/user.h"
#include "services/app/language.h"
#include "services/app/notifications.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/python.h"
#include "tests/support/support.h"

namespace ks::app {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// Empties the queue while counting, so a second call counts only newer messages.
int messages_in(Notifications& notifications) {
    int count = 0;
    while (notifications.pop())
        ++count;
    return count;
}

TEST(Focus, FollowsTheWindowAsTheModeAsks) {
    using enum FocusState;
    // Each row holds the mode, the state expected without focus, the state expected when
    // minimised, and the number of messages posted on the way.
    constexpr std::tuple<FocusMode, FocusState, FocusState, int> cases[] = {
        {FocusMode::suspend, out_of_focus, in_focus, 0},
        {FocusMode::notify, out_of_focus, background, 2},
        {FocusMode::suspend_and_notify, out_of_focus, in_focus, 2},
        {FocusMode::in_focus_only, in_focus, in_focus, 0},
    };
    for (const auto& [mode, unfocused, minimised, messages] : cases) {
        Notifications notifications;
        notifications.set_focus_mode(mode);
        const auto after = [&](auto time, WindowState window) {
            return notifications.check_focus(window, platform::Clock::time_point(time));
        };
        EXPECT_EQ(after(1s, WindowState::unfocused), in_focus) << "it has never had the focus";
        after(2s, WindowState::focused);
        // The focus was last seen at 2000 ms, and its loss counts only 30 ms later: 2029 is still
        // in focus, 2030 is not.
        EXPECT_EQ(after(2029ms, WindowState::unfocused), in_focus);
        EXPECT_EQ(after(2030ms, WindowState::unfocused), unfocused);
        EXPECT_EQ(after(3s, WindowState::minimised), minimised);
        EXPECT_EQ(messages_in(notifications), messages);
    }
}

TEST(ExitRequests, ReachOnlyAGameInsideItsSection) {
    Notifications notifications;
    EXPECT_FALSE(notifications.leave_exit_section());
    EXPECT_FALSE(notifications.post_exit_request());
    EXPECT_FALSE(notifications.enter_exit_section());
    // All 17 requests are accepted, but the queue holds 16 messages. The request itself stays
    // pending after the messages have been popped.
    for (int i = 0; i < 17; ++i)
        EXPECT_TRUE(notifications.post_exit_request());
    EXPECT_EQ(messages_in(notifications), 16);
    // Sections nest: only the outermost leave reports the pending request, and entering afresh
    // reports it again.
    EXPECT_FALSE(notifications.enter_exit_section());
    EXPECT_FALSE(notifications.leave_exit_section());
    EXPECT_TRUE(notifications.leave_exit_section());
    EXPECT_TRUE(notifications.enter_exit_section());
}

TEST(Language, IsTheNearestThatTheGameHas) {
    // Letter case and the separator do not matter. A region the game lacks falls back to its
    // language, as de-AT does to de, while en_AU and es-MX go to the nearest variant. A longer
    // word such as deu is not cut down to de.
    constexpr std::pair<const char*, const char*> cases[] = {
        {"", "en-US"},      {"C", "en-US"},  {"pt-BR", "en-US"},        {"deu", "en-US"},
        {"en_AU", "en-GB"}, {"EN", "en-US"}, {"zh-Hant-TW", "zh-Hant"}, {"zh", "zh-Hans"},
        {"es", "es"},       {"es_ES", "es"}, {"es-MX", "es-419"},       {"de-AT", "de"},
        {"FR_ca", "fr-CA"}, {"fr-CH", "fr"},
    };
    for (const auto& [tag, language] : cases)
        EXPECT_EQ(supported_language(tag), language) << tag;
}

TEST(Language, ComesFromTheSwitchThenTheSettingThenTheSystem) {
    // A Linux system's language is the locale's; Windows's is its own setting.
    const test::ScopedEnv list("LANGUAGE", ""), locale("LC_ALL", "fr_CA.UTF-8");
    // Asked at run time, because the answer depends on the system the test runs on.
    const std::string system = platform::user_language();
    ASSERT_FALSE(system.empty());
    // Auto in the variable passes over the setting as well and goes straight to the system's
    // language.
    const std::array<std::string, 3> cases[] = {
        {"ja", "de", "ja"}, {"", "de", "de"}, {"Auto", "de", system}, {"", "", system}};
    for (const auto& [variable, setting, wish] : cases) {
        const test::ScopedEnv language("KS_LANGUAGE", variable);
        EXPECT_EQ(language_wish(setting).text, wish) << variable << " " << setting;
    }
}

// The guest's imports exist before the constructor's body installs the handlers. The names given
// to it are one that has a fallback, one that a test registers itself, and one that nothing
// serves.
class Application : public testing::Test {
protected:
    Application() {
        sdk_basic_install(
            {.show_error_box = [](auto&, const std::string& text) { dialog = text; }});
        nnmisc_install({});
    }

    void md5(const std::string& member, auto... arguments) {
        guest.call("nn::crypto::detail::Md5Impl::" + member, arguments...);
    }

    // Static, so that the callback above can store the text without capturing the fixture.
    static inline std::string dialog;
    test::Guest guest{{"nnosSleepThread", "__assert_fail", "unheard_of"}};
};

TEST_F(Application, FallbacksLeaveOtherHandlersAlone) {
    const test::Scratch folder;
    const test::ScopedEnv dump("KS_DUMP_UNREG", text_of(folder / "unbound"));
    core::register_handlers({{{"__assert_fail", core::returns<7>}}});
    // Installing again must not overwrite the handler registered just before, which returns 7.
    nnmisc_install({});
    EXPECT_EQ(guest.call<int>("__assert_fail"), 7);
    // Only the name without handler or fallback is listed. nnosSleepThread does have a fallback,
    // but the function it forwards to is absent, so calling it ends the host with a message.
    EXPECT_EQ(folder.read("unbound"), "unheard_of\n");
    EXPECT_THAT(test::ending_of([&] { guest.call("nnosSleepThread"); }).console,
                HasSubstr("no handler for _ZN2nn2os11SleepThreadENS_8TimeSpanE, needed by"));
}

TEST_F(Application, LeavingTheSectionAfterARequestEndsTheHost) {
    // The order matters: the request is accepted only inside the section, and leaving ends the
    // host only while a request is pending. Message 4 is the exit request, and the end is a normal
    // one with code 0.
    const test::Ending ending = test::ending_of([&] {
        guest.call("nn::oe::EnterExitRequestHandlingSection");
        int message = 0;
        if (oe_post_exit_request() &&
            guest.call<bool>("nn::oe::TryPopNotificationMessage", &message) && message == 4)
            guest.call("nn::oe::LeaveExitRequestHandlingSection");
    });
    EXPECT_EQ(ending.code, 0);
    EXPECT_THAT(ending.console, HasSubstr("left with an exit request pending"));
}

TEST_F(Application, ErrorsAreShownUnlessInputIsScripted) {
    // The low nine bits of 0x7BA74 are 116, shown as 2116; the bits above them are 989, shown as
    // 0989.
    guest.call("nn::err::ShowError(nn::Result)", 0x7BA74);
    EXPECT_EQ(dialog, "Error Code: 2116-0989\n\nAn error has occurred.");
    const test::ScopedEnv script("KS_SCRIPT", "");
    EXPECT_THAT(test::console_of([&] {
                    // An ErrorCode holds its category in the low half and its number in the high
                    // half, hence 2002-0007. With KS_SCRIPT present it goes to the console, and
                    // dialog still holds the text from before.
                    guest.call("nn::err::ShowError(nn::err::ErrorCode)", 7ULL << 32 | 2002);
                }),
                HasSubstr("error code 2002-0007, caller 0x7100001234\n"));
    EXPECT_THAT(dialog, HasSubstr("2116"));

    const auto abort = [&] {
        // The second argument is an address that holds no text; the message must show (null) in
        // its place instead of failing on it.
        guest.call("nn::diag::detail::AbortImpl", "x > 0", 65536UL, "a.cpp", 12);
    };
    EXPECT_THAT(test::ending_of(abort).console,
                HasSubstr("\nnn::diag abort: x > 0  in (null)  (a.cpp:12)\n"));
}

TEST_F(Application, DigestsAgreeWithPythons) {
    // One byte more than the largest room needed, so that writing past a digest would show. The
    // data comes from a fixed sequence and is the same in each run.
    Bytes data(100'003), digest(21);
    std::ranges::generate(data, [n = 0U]() mutable { return (n = n * 1103515245 + 12345) >> 16; });
    // Has Python hash the same data and returns the first bytes of the digest in hex, two digits
    // for each.
    const auto sum = [&](const char* digest, std::size_t bytes) {
        const std::string expression =
            std::string("__import__('hashlib').") + digest + "(data).hexdigest()";
        return test::python_answers(expression, {std::string(data.begin(), data.end())})
            .at(0)
            .substr(0, 2 * bytes);
    };

    // The object's address is 1, which cannot be read or written, so the state has to be kept
    // outside the object. The second Initialize must drop the text added before it.
    md5("Initialize", 1UL);
    md5("Update", 1UL, "forgotten", 9UL);
    md5("Initialize", 1UL);
    md5("Update", 1UL, data.data(), 77UL);
    md5("Update", 1UL, data.data() + 77, data.size() - 77);
    // Reading the hash twice must give the same digest; the second result is the one compared.
    for (int again = 0; again < 2; ++again)
        md5("GetHash", 1UL, digest.data(), digest.size());
    md5("~Md5Impl", 1UL);
    EXPECT_EQ(hex(digest), sum("md5", 16) + "0000000000");

    // The shorter room comes first: bytes 18 to 20 are still zero from the MD5 test above, which
    // shows that nothing is written beyond the room. With 21 bytes, the 20 of the digest leave one
    // zero.
    for (const std::size_t room : {18, 21}) {
        guest.call("nn::crypto::GenerateSha1Hash", digest.data(), room, data.data(), data.size());
        EXPECT_EQ(hex(digest), room == 18 ? sum("sha1", 18) + "000000" : sum("sha1", 20) + "00");
    }
}

TEST_F(Application, TooManyDigestsAtOnceEndTheHost) {
    const auto start = [&](std::size_t count) {
        return test::ending_of([&] {
            for (std::size_t object = 1; object <= count; ++object)
                md5("Initialize", object);
            // Initialising object 1 again reuses its entry, so 64 objects still fit; only a 65th
            // distinct one ends the host.
            md5("Initialize", 1UL);
        });
    };
    EXPECT_EQ(start(64).code, test::Ending::returned);
    EXPECT_THAT(start(65).console, HasSubstr("more than 64 hashes in progress"));
}

TEST_F(Application, UuidsAreRandomAndOfVersionFour) {
    using Uuid = std::array<std::uint8_t, 16>;
    const Uuid uuid = guest.call<Uuid>("nn::util::GenerateUuid");
    // The high half of byte 6 holds the version, and the top two bits of byte 8 hold the variant,
    // binary 10.
    EXPECT_EQ(uuid[6] >> 4, 4);
    EXPECT_EQ(uuid[8] >> 6, 2);
    EXPECT_NE(guest.call<Uuid>("nn::util::GenerateUuid"), uuid);
}

}  // namespace
}  // namespace ks::app
