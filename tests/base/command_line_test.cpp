/*
 * Compares the quoting of single arguments, and of one joined command line, with literal expected
 * text.
 */
#include "base/command_line.h"

#include <gmock/gmock.h>

namespace ks {
namespace {

TEST(WindowsCommandLine, QuotesOnlyWhatTheSplitWouldChange) {
    // Backslashes double only where a quote follows, be it the argument's own or the closing one:
    // the two in a\\"b become four, and a fifth escapes the quote, while the two in the trailing
    // row stand before a space and stay two.
    constexpr std::pair<std::string_view, std::string_view> cases[] = {
        {"plain", "plain"},
        {"", R"("")"},
        {"line\nfeed", "line\nfeed"},
        {R"(C:\Program Files\Kestrel\)", R"("C:\Program Files\Kestrel\\")"},
        {R"(a\\"b)", R"("a\\\\\"b")"},
        {"tab\there", "\"tab\there\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(back\slash)", R"(back\slash)"},
        {R"(trailing\\ )", R"("trailing\\ ")"},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\""},
    };
    for (const auto& [argument, written] : cases)
        EXPECT_EQ(quote_windows_argument(argument), written) << argument;
}

TEST(WindowsCommandLine, JoinsTheQuotedWordsWithSingleSpaces) {
    EXPECT_EQ(windows_command_line({R"(C:\LLVM\bin\clang.exe)", "-c", "", "a b.c"}),
              R"(C:\LLVM\bin\clang.exe -c "" "a b.c")");
}

}  // namespace
}  // namespace ks
