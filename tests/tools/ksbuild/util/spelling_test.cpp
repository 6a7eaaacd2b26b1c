#include "util/spelling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "base/text.h"
#include "tests/support/python.h"
#include "util/py.h"

namespace ks::util {
namespace {

using Texts = std::vector<std::string>;

void expect_as_python(const std::string& expression, const Texts& inputs,
                      const std::function<std::string(const std::string&)>& ours) {
    const Texts expected = test::python_answers(expression, inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(ours(inputs[i]), expected[i])
            << expression << " of " << testing::PrintToString(inputs[i]);
}

TEST(Spelling, FloatsAreSpelledAsPythonDoes) {
    Texts values = {"0",   "-0",   "31",  "1e-4", "1e-5",   "1e15",    "1e16", "1e100",
                    "inf", "-inf", "nan", "-nan", "1234.5", "9.99995", "0.25", "123456"};
    for (int exponent = -1074; exponent < 1024; ++exponent)
        values.push_back(fmt::format("{:.17g}", std::ldexp(1, exponent)));
    std::mt19937_64 random(1);
    for (int i = 0; i < 2000; ++i)
        values.push_back(fmt::format("{:.17g}", std::bit_cast<double>(random())));

    const auto number = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
    expect_as_python("repr(float(text))", values,
                     [&](const auto& text) { return float_text(number(text)); });
    for (const int precision : {0, 1, 4}) {
        expect_as_python(fmt::format("'%.{}g' % float(text)", precision), values,
                         [&](const auto& text) { return py::format_g(number(text), precision); });
    }
}

TEST(Spelling, TextsAreQuotedAndSplitAsPythonDoes) {
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte)
        every_byte += static_cast<char>(byte);
    const Texts texts = {"",
                         "it's",
                         "\"",
                         "'\"",
                         "a\r\nb\rc\n\nd\n",
                         latin1_string(every_byte),
                         "é漢😀\u2028\u2029\u200b\u3000\ufeff\ue000\uffff\U000e0001\U000dffff"};
    expect_as_python("json.dumps(text)", texts, json_quote);
    expect_as_python("repr(text)", texts, py::repr_str);
    expect_as_python("repr(data)", texts,
                     [](const auto& text) { return py::repr_bytes(bytes_of(text)); });
    expect_as_python("[line.encode().hex() for line in text.splitlines()]", texts,
                     [](const auto& text) {
                         Texts lines;
                         for (const std::string_view line : py::splitlines(text))
                             lines.push_back("'" + hex(bytes_of(line)) + "'");
                         return fmt::format("[{}]", fmt::join(lines, ", "));
                     });
}

TEST(Spelling, IntegersAreReadAsPythonDoes) {
    const Texts texts = {"0x100",
                         "-0x1_0",
                         " +256 ",
                         "0100",
                         "0",
                         "0_0",
                         "0X_f",
                         "0x",
                         "0x__1",
                         "1_",
                         "_1",
                         "0b12",
                         "0o17",
                         "",
                         "-",
                         "--1",
                         "1 2",
                         "0x-1",
                         "-0x8000000000000000_0000000000000000"};
    const Texts expected = test::python_answers("int(text, 0)", texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto value = py::parse_int(texts[i]);
        EXPECT_EQ(value ? fmt::format("{}", *value) : "error", split(expected[i], ':')[0])
            << texts[i];
    }
}

}  // namespace
}  // namespace ks::util
