/*
 * Runs the `ksbuild` program as a process of its own and checks what a caller sees of its `lift`
 * and `lift-words` commands: the text, the exit status and whether an output folder appears.
 */
#include <gtest/gtest.h>

#include "test_module.h"
#include "tests/support/support.h"

namespace ks::lifter {
namespace {

TEST(LiftCommand, ADamagedImageIsOneLineAndStatusOne) {
    const Bytes sound = test::varied_module().file();
    const auto with_byte = [&](std::size_t offset, std::uint8_t value) {
        Bytes file = sound;
        file[offset] = value;
        return file;
    };
    // The first leaves a single program header, which does not reach DYNAMIC. The second cuts the
    // last byte off the file. The third makes the image's second little-endian word huge through
    // its top byte.
    const std::pair<Bytes, std::string_view> cases[] = {
        {with_byte(offsetof(elf::FileHeader, program_header_count), 1), "ELF without DYNAMIC"},
        {Bytes(sound.begin(), sound.end() - 1), "DYNAMIC: "},
        {with_byte(elf::image_file_offset + 7, 0x7f), "exception tables: "},
    };
    const test::Scratch scratch;
    for (const auto& [file, message] : cases) {
        const RunOutput output = run_captured(Command{.program = test::program("ksbuild")}.add(
            "lift", scratch.write("main.elf", ByteView(file)), scratch / "gen"));
        EXPECT_TRUE(output.text.starts_with("ksbuild: " + std::string(message))) << output.text;
        // The first line break is also the last character, so the message is a single line.
        EXPECT_EQ(output.text.find('\n'), output.text.size() - 1);
        EXPECT_EQ(output.code, 1);
        EXPECT_FALSE(is_folder(scratch / "gen"));
    }
}

TEST(LiftWordsCommand, AnswersEachLineUntilOneIsMalformed) {
    const test::Scratch scratch;
    const auto run = [&](std::string_view input) {
        return run_captured({.program = test::program("ksbuild"),
                             .arguments = {"lift-words"},
                             .input = scratch.write("words", input),
                             .capture_errors = false});
    };
    // A carriage return before the line break and a last line without one are both accepted.
    const RunOutput sound = run("d503201f 0 0 10\r\n0 0 0 10");
    EXPECT_EQ(sound.text, ";\nUNIMPL class0\n");
    EXPECT_EQ(sound.code, 0);
    // The answer given before the malformed line stays; the line after it gets none.
    const RunOutput malformed = run("d503201f 0 0 10\nnop\n0 0 0 10\n");
    EXPECT_EQ(malformed.text, ";\n");
    EXPECT_EQ(malformed.code, 1);
}

}  // namespace
}  // namespace ks::lifter
