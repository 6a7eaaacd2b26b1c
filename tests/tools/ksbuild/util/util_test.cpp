#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/text.h"
#include "tests/support/support.h"
#include "util/build_dirs.h"
#include "util/spelling.h"
#include "util/target.h"

namespace ks::util {
namespace {

// What Python prints for `expression` of each `line` of the input.
std::string python_for_lines(const std::string& expression, const std::string& input) {
    const test::Scratch folder;
    return test::output_of({
        .program = "python3",
        .arguments = {"-c", "import sys, json\nfor line in sys.stdin: print(" + expression + ")"},
        .input = folder.write("input", input),
    });
}

TEST(Spelling, FloatsAreSpelledAsPythonsRepr) {
    std::vector<double> values = {0.0,  -0.0,  31.0,     1e-4,      1e-5, 1e15,
                                  1e16, 1e100, INFINITY, -INFINITY, NAN};
    for (int exponent = -1074; exponent < 1024; ++exponent)
        values.push_back(std::ldexp(1, exponent));
    std::mt19937_64 random(1);
    for (int i = 0; i < 2000; ++i)
        values.push_back(std::bit_cast<double>(random()));

    std::string input;
    for (const double value : values)
        input += fmt::format("{:a}\n", value);
    const std::string expected = python_for_lines("repr(float.fromhex(line))", input);
    const auto lines = split_lines(expected);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(float_text(values[i]), lines.at(i));
}

TEST(Spelling, StringsAreQuotedAsPythonsJson) {
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte)
        every_byte += static_cast<char>(byte);
    const std::string text = latin1_string(every_byte) + "\uffff\U0001F600";
    EXPECT_EQ(
        json_quote(text) + "\n",
        python_for_lines("json.dumps(bytes.fromhex(line).decode('latin-1') + '\\uffff\\U0001F600')",
                         hex(bytes_of(every_byte))));
}

TEST(BuildDirs, FollowTheProgramNumber) {
    const BuildDirs first("/w", 0), second("/w", 1);
    EXPECT_EQ(fmt::format("{} {} {}", first.targets, first.build, first.gen),
              "/w/targets /w/build /w/runtime/gen");
    EXPECT_EQ(fmt::format("{} {} {}", second.targets, second.build, second.gen),
              "/w/targets/program1 /w/build/program1 /w/build/program1/gen");
}

TEST(Arguments, TheFirstOccurrenceDecides) {
    EXPECT_EQ(parse_target({"--target", "windows", "--target", "macos"}), Target::windows);
    EXPECT_EQ(parse_target({"--target=macos"}), Target::linux);
    EXPECT_EQ(test::error_of(parse_target({"--target"})), "--target : linux, windows or macos");
    EXPECT_EQ(repo_arg({"x", "--repo"}), std::filesystem::current_path());
    EXPECT_EQ(positional_words({"lprof", "--repo", "/r", "s.txt", "--top", "5"}),
              (Arguments{"s.txt", "5"}));
}

}  // namespace
}  // namespace ks::util
