// Base's Windows parts against what Windows itself and the published test vectors say.
#include <gmock/gmock.h>

#include <cstdlib>

#include "base/env.h"
#include "base/hash.h"
#include "base/process.h"
#include "base/text.h"
#include "tests/support/support.h"

namespace ks {
namespace {

using test::must;

TEST(WindowsDigests, MatchThePublishedVectors) {
    // Known answers for each kind of digest, with the empty input as well, where `update` receives
    // no bytes at all before `finish`.
    constexpr std::tuple<DigestKind, std::string_view, std::string_view> vectors[] = {
        {DigestKind::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {DigestKind::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {DigestKind::sha256, "abc",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {DigestKind::sha256, "",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& [kind, text, digest] : vectors)
        EXPECT_EQ(hex(must(Hasher(kind).update(bytes_of(text)).finish())), digest) << digest;

    const test::Scratch folder;
    // Three mebibytes of one letter, hashed once from the file and once from memory. The two ways
    // have to agree, and the vectors above tie the digest itself to the standard.
    const Path file = folder.write("a", std::string(3 << 20, 'a'));
    EXPECT_EQ(must(sha256_file(file)), hex(sha256(bytes_of(std::string(3 << 20, 'a')))));
}

TEST(WindowsProcesses, CaptureOutputCodeAndEnvironment) {
    // The ampersand follows the variable directly because `echo` would print a blank before it as
    // part of the line.
    Command command{.program = "cmd.exe", .arguments = {"/c", "echo %KS_WORD%& exit 3"}};
    // Windows ignores case in the names of variables, so the lower-case entry has to be found by
    // the upper-case reference.
    command.environment["ks_word"] = "two words";
    const RunOutput run = run_captured(command);
    EXPECT_EQ(run.text, "two words\r\n");
    EXPECT_EQ(run.code, 3);
    EXPECT_TRUE(run.finished);

    const RunOutput missing = run_captured({.program = "no-such-program.exe"});
    EXPECT_EQ(missing.code, -1);
    // Only the beginning is compared, since the system's message after it depends on the language
    // of Windows.
    EXPECT_THAT(missing.text, testing::StartsWith("no-such-program.exe: "));

    // An access violation's status, as a child that crashed ends with.
    const RunOutput crashed =
        run_captured({.program = "cmd.exe", .arguments = {"/c", "exit -1073741819"}});
    // -1073741819 is 0xC0000005 read as a signed number. It is reported as -1, the same code as
    // for a program that couldn't start, but the child ended without the time limit, so `finished`
    // holds.
    EXPECT_TRUE(crashed.finished);
    EXPECT_EQ(crashed.code, -1);
}

TEST(WindowsProcesses, TheTimeLimitEndsTheChild) {
    const RunOutput run =
        run_captured({.program = "cmd.exe", .arguments = {"/c", "ping -n 30 127.0.0.1 >NUL"}},
                     std::chrono::milliseconds(500));
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(run.code, -1);
    // Thirty pings about a second apart would take some 29 seconds, so a run below 20 shows that
    // the call didn't wait for them.
    EXPECT_LT(run.secs, 20);
}

TEST(WindowsEnvironment, HoldsEmptyValuesAndUnicode) {
    // The C run time's _putenv takes an empty value as a removal, so a variable that exists and is
    // empty can't be made through it alone.
    const test::ScopedEnv empty("KS_EMPTY_VALUE", ""), word("KS_WORD", "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(env::text("KS_EMPTY_VALUE"), "");
    EXPECT_EQ(env::text("KS_WORD"), "\xc3\xa9t\xc3\xa9");
    // The C run time's own copy holds the same letters, not the UTF-8 bytes read in its code page.
    ASSERT_NE(_wgetenv(L"KS_WORD"), nullptr);
    EXPECT_EQ(std::wstring(_wgetenv(L"KS_WORD")), L"\u00e9t\u00e9");

    // With false as the last argument a variable that exists keeps its value, and an empty one
    // counts as existing. Without that argument, as further down, the value is replaced.
    env::set("KS_EMPTY_VALUE", "kept", false);
    env::set("KS_WORD", "kept", false);
    EXPECT_EQ(env::text("KS_EMPTY_VALUE"), "");
    EXPECT_EQ(env::text("KS_WORD"), "\xc3\xa9t\xc3\xa9");
    env::set("KS_WORD", "new");
    EXPECT_EQ(env::text("KS_WORD"), "new");
    // The system and the C run time keep separate copies of the environment, so a change has to
    // reach both: std::getenv reads the run time's copy.
    EXPECT_STREQ(std::getenv("KS_WORD"), "new");

    // The removal is checked in both copies too, as a name left in one would still be seen by code
    // that reads there.
    env::unset("KS_WORD");
    EXPECT_EQ(env::text("KS_WORD"), std::nullopt);
    EXPECT_EQ(_wgetenv(L"KS_WORD"), nullptr);
}

TEST(WindowsPrograms, AreFoundWithTheirSuffix) {
    EXPECT_EQ(program_suffix, ".exe");
    const std::optional<std::string> found = find_in_path("cmd");
    ASSERT_TRUE(found);
    // Compared in lower case because the file's name or the suffix found may be spelled in
    // capitals.
    EXPECT_EQ(to_lower(Path(*found).filename().string()), "cmd.exe");
    EXPECT_EQ(to_lower(own_program_path().extension().string()), ".exe");
}

}  // namespace
}  // namespace ks
