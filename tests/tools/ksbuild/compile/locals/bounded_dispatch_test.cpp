#include "compile/locals/bounded_dispatch.h"

#include <gmock/gmock.h>

#include <map>

#include "base/text.h"

namespace ks::compile::locals {
namespace {

constexpr std::uint64_t table = 0x7100100000;

// A function at 0x7100000000 in the lifter's form, with a statement for each instruction and a
// dispatch with a case for every one.
std::string lifted_function(const std::vector<std::string>& statements,
                            std::string_view head = "") {
    std::string text = fmt::format(
        "void f_7100000000(Ctx *c{}) {{\n  c->fn = 0x7100000000ULL;\n  uint64_t jt = 0;{}",
        head.empty() ? "" : ", uint64_t rp", head);
    for (std::size_t i = 0; i < statements.size(); ++i)
        text += fmt::format("\nL_{:x}: {}", 0x7100000000 + 4 * i, statements[i]);
    text += "\nL_dispatch: switch (jt) {";
    for (std::size_t i = 0; i < statements.size(); ++i)
        text += fmt::format("\n  case 0x{0:x}ULL: goto L_{0:x};", 0x7100000000 + 4 * i);
    return text + "\n  default: call_indirect(c, jt); return; }\n}\n";
}

// The statements that a compiler's `switch` over three cases gives (the index check, the table's
// address, the table's base, the load and the jump), with `extra` in place of the instruction at
// 0x7100000010; the cases are at 0x7100000020, 24 and 28.
std::string switch_function(std::string_view load, std::string_view target,
                            std::string_view extra = "c->x[12] = (uint64_t)(0x5ULL);") {
    return lifted_function({
        "(void)(adds32(c, (uint32_t)c->x[8], ~(uint32_t)2ULL, 1));",
        "if (cond(c, 8)) goto L_710000002c;",
        "c->x[10] = (uint64_t)(0x7100100000ULL);",
        "c->x[9] = (uint64_t)(0x7100000020ULL);",
        std::string(extra),
        std::string(load),
        std::string(target),
        "{ jt = c->x[9]; goto L_dispatch; }",
        "c->x[0] = (uint32_t)(0x1ULL);",
        "c->x[0] = (uint32_t)(0x2ULL);",
        "c->x[0] = (uint32_t)(0x3ULL);",
        "return;",
    });
}

const std::string halfword_load =
    "{  uint64_t a = c->x[10] + (((uint64_t)c->x[8]) << 1); c->x[11] = (uint64_t)(rd16(a));  }";
const std::string byte_load =
    "{  uint64_t a = c->x[10] + ((uint64_t)c->x[8]); c->x[11] = (uint64_t)(rd8(a));  }";
const std::string word_load =
    "{  uint64_t a = c->x[10] + (((uint64_t)c->x[8]) << 2); c->x[11] = "
    "(uint64_t)((int64_t)(int32_t)rd32(a));  }";
std::string with(std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
}

const std::string counted_target = "c->x[9] = (uint64_t)(c->x[9] + (c->x[11] << 2));";
const std::string offset_target = "c->x[9] = (uint64_t)(c->x[10] + c->x[11]);";

// Entries that lead to the three case statements at 0x7100000020, 24 and 28.
const std::map<std::uint64_t, std::uint8_t> image = {
    {table, 0},     {table + 1, 0}, {table + 2, 1},  {table + 3, 0},
    {table + 4, 2}, {table + 5, 0}, {table + 6, 0},  {table + 7, 0},
    {table + 8, 0}, {table + 9, 0}, {table + 10, 0}, {table + 11, 0},
};
std::optional<std::uint64_t> read_image(std::uint64_t address, int size) {
    std::uint64_t value = 0;
    for (int byte = size; byte-- > 0;) {
        const auto found = image.find(address + static_cast<std::uint64_t>(byte));
        if (found == image.end())
            return std::nullopt;
        value = value << 8 | found->second;
    }
    return value;
}

std::vector<std::string> cases_of(std::string_view text) {
    std::vector<std::string> cases;
    for (const std::string_view line : split(text, '\n')) {
        if (line.starts_with("  case 0x"))
            cases.emplace_back(line.substr(9, 10));
    }
    return cases;
}

TEST(BoundedDispatch, KeepsOnlyTheCasesThatTheTableReaches) {
    // Byte and halfword entries count instructions from the base.
    const std::vector<std::string> counted = {"7100000020", "7100000024", "7100000028"};
    struct Case {
        std::string name, load, target;
        std::vector<std::string> cases;
    };
    const std::vector<Case> forms = {
        {"halfwords", halfword_load, counted_target, counted},
        {"bytes", byte_load, counted_target, {"7100000020", "7100000024"}},
    };
    for (const auto& [name, load, target, cases] : forms) {
        const std::string lifted = switch_function(load, target);
        const BoundedDispatch result = with_bounded_dispatch(lifted, read_image);
        EXPECT_EQ(cases_of(result.text), cases) << name;
        EXPECT_EQ(result.functions, 1u) << name;
        EXPECT_EQ(result.cases_kept, cases.size()) << name;
        // Nothing else changes, the dispatch's default included.
        std::string expected;
        for (const std::string_view line : split(lifted, '\n')) {
            if (!line.starts_with("  case 0x") ||
                std::ranges::find(cases, line.substr(9, 10)) != cases.end())
                expected.append(line).append("\n");
        }
        expected.pop_back();
        EXPECT_EQ(result.text, expected) << name;
    }
}

TEST(BoundedDispatch, WordEntriesAreSignedOffsetsFromTheTable) {
    const auto read = [](std::uint64_t address, int) -> std::optional<std::uint64_t> {
        // 0x7100100000 - 0xfffe0 = 0x7100000020 and so on.
        if (address < table || address > table + 8)
            return std::nullopt;
        return 0xfff00020 + (address - table);
    };
    const BoundedDispatch result =
        with_bounded_dispatch(switch_function(word_load, offset_target), read);
    EXPECT_EQ(cases_of(result.text),
              (std::vector<std::string>{"7100000020", "7100000024", "7100000028"}));
}

// A loop whose table's address is set once before it, in the function's first statements, with the
// index's low half moved into the whole register after its check.
std::vector<std::string> hoisted_loop(std::string_view later = "c->x[12] = (uint64_t)(0x5ULL);") {
    return {
        "c->x[10] = (uint64_t)(0x7100100000ULL);",
        "(void)(adds32(c, (uint32_t)c->x[8], ~(uint32_t)2ULL, 1));",
        "if (cond(c, 8)) goto L_7100000030;",
        "c->x[8] = (uint32_t)(0U | (uint32_t)c->x[8]);",
        "c->x[9] = (uint64_t)(0x7100000020ULL);",
        "{  uint64_t a = c->x[10] + (((uint64_t)c->x[8]) << 1); c->x[11] = (uint64_t)(rd16(a));  }",
        "c->x[9] = (uint64_t)(c->x[9] + (c->x[11] << 2));",
        "{ jt = c->x[9]; goto L_dispatch; }",
        "c->x[8] = (uint32_t)(0x1ULL);",
        std::string(later),
        "c->x[8] = (uint32_t)(0x3ULL);",
        "goto L_7100000004;",
        "return;",
    };
}

TEST(BoundedDispatch, KnowsATableAddressSetBeforeTheLoop) {
    const std::vector<std::string> cases = {"7100000020", "7100000024", "7100000028"};
    EXPECT_EQ(cases_of(with_bounded_dispatch(lifted_function(hoisted_loop()), read_image).text),
              cases);
    struct Case {
        std::string name, function;
    };
    const std::vector<Case> unknown = {
        {"written again in the loop",
         lifted_function(hoisted_loop("c->x[10] = (uint64_t)(0x1ULL);"))},
        {"a call in the function", lifted_function(hoisted_loop("f_7100200000(c);"))},
        {"a function that a landing pad enters",
         lifted_function(hoisted_loop(),
                         "\n  if (rp) switch (rp) {\n  case 0x7100000028ULL: goto "
                         "L_7100000028;\n  default: guest_trap(\"\", rp); }")},
    };
    for (const auto& [name, function] : unknown)
        EXPECT_EQ(with_bounded_dispatch(function, read_image).text, function) << name;
}

// Where the copy cannot know every target of every computed jump, the dispatch stays whole.
TEST(BoundedDispatch, KeepsEveryCaseWhereATargetIsNotKnown) {
    struct Case {
        std::string name, function;
    };
    const std::string halfwords = switch_function(halfword_load, counted_target);
    const std::vector<Case> unknown = {
        {"no check of the index",
         with(halfwords, "(void)(adds32(c, (uint32_t)c->x[8], ~(uint32_t)2ULL, 1));",
              "c->x[1] = (uint64_t)(0x2ULL);")},
        {"the index changed after its check",
         switch_function(halfword_load, counted_target, "c->x[8] = (uint64_t)(c->x[1]);")},
        {"a call between the table's address and the jump",
         switch_function(halfword_load, counted_target, "f_7100200000(c);")},
        {"the table's address changed",
         switch_function(halfword_load, counted_target, "c->x[10] = (uint64_t)(c->x[1]);")},
        {"a table outside the image",
         switch_function(halfword_load, counted_target, "c->x[10] = (uint64_t)(0x7100200000ULL);")},
        {"a load of another kind",
         switch_function("c->x[11] = (uint64_t)(rd16(c->x[10]));", counted_target)},
        // A way into the run from a branch elsewhere might bring other values.
        {"a jump into the run",
         switch_function(halfword_load, counted_target, "if (cond(c, 0)) goto L_7100000014;")},
        {"an entry shifted otherwise",
         switch_function(halfword_load, "c->x[9] = (uint64_t)(c->x[9] + (c->x[11] << 1));")},
        {"a target inside the run", with(halfwords, "(0x7100000020ULL)", "(0x7100000008ULL)")},
    };
    for (const auto& [name, function] : unknown) {
        const BoundedDispatch result = with_bounded_dispatch(function, read_image);
        EXPECT_EQ(result.text, function) << name;
        EXPECT_EQ(result.functions, 0u) << name;
    }
}

// A function with a second computed jump of an unknown form keeps every case, and one without a
// dispatch or not in the lifter's form is left alone.
TEST(BoundedDispatch, LeavesOtherTextAsItStands) {
    const std::string two_jumps =
        with(switch_function(halfword_load, counted_target), "L_710000002c: return;",
             "L_710000002c: { jt = c->x[16]; goto L_dispatch; }");
    const std::string chunk = "#include \"runtime.h\"\n\nstatic int data = 1;\n" + two_jumps +
                              "void f_7100000100(Ctx *c) {\n  c->fn = 0x7100000100ULL;\n"
                              "L_7100000100: return;\n}\nvoid f_7100000200(Ctx *c) {\nL_";
    EXPECT_EQ(with_bounded_dispatch(chunk, read_image).text, chunk);
}

}  // namespace
}  // namespace ks::compile::locals
