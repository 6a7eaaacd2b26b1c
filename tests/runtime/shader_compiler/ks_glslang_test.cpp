/*
 * Runs small GLSL texts through the library's C interface and checks the first words of the
 * SPIR-V, the messages of failures and the results of calls made at the same time. The tests go
 * through compile, which copies words and messages out, frees the words and holds the returned
 * result against the count. painting gives texts that differ in one constant, so one thread's
 * result can be told from another's.
 */
#include "shader_compiler/ks_glslang.h"

#include <gmock/gmock.h>

#include <thread>

#include "base/text.h"
#include "tests/support/support.h"

// glslang is not instrumented, so ThreadSanitizer cannot see the guards of its local statics.
extern "C" const char* __tsan_default_suppressions() { return "race:DoPreprocessing"; }

namespace ks {
namespace {

constexpr unsigned fragment = 1;

struct Compiled {
    std::vector<std::uint32_t> words;
    std::string messages;
};

Compiled compile(unsigned stage, const std::string& text, std::size_t room = 500) {
    std::uint32_t* words = nullptr;
    // Not 0, so that a failing call that leaves the count alone breaks the check of the result
    // below.
    std::size_t count = 7;
    std::string messages(room, '?');
    // With no room the pointer is null although the size says 100: the call has to go by the
    // pointer.
    const int result = ks_glsl_to_spirv(stage, text.c_str(), &words, &count,
                                        room ? messages.data() : nullptr, room ? room : 100);
    EXPECT_EQ(result, count != 0);
    // c_str() cuts the messages at their terminator; without one, the question marks of the
    // filling would show.
    const Compiled compiled{{words, words + count}, messages.c_str()};
    ks_spirv_free(words);
    return compiled;
}

std::string painting(int red) {
    return fmt::format("layout(location = 0) out vec4 colour; void main() {{ colour.r = {}; }}",
                       red);
}

TEST(ShaderCompiler, MakesSpirV16FromTextWithoutAVersion) {
    const auto [words, messages] = compile(fragment, painting(1));
    ASSERT_GT(words.size(), 5u) << messages;
    EXPECT_EQ(words[0], 0x07230203u);
    EXPECT_EQ(words[1], 0x00010600u);
    EXPECT_EQ(messages, "");
}

TEST(ShaderCompiler, ExplainsFailuresInTheRoomGiven) {
    EXPECT_EQ(compile(2, painting(1)).messages,
              "stage 2 is not vertex (0), fragment (1), tessellation control (3) / evaluation (4) "
              "or compute (5)");
    // Seven characters and the terminator fill the room of 8 exactly.
    EXPECT_EQ(compile(6, painting(1), 8).messages, "stage 6");
    EXPECT_THAT(compile(fragment, "void main() { nothing = 1; }").messages,
                testing::HasSubstr("'nothing'"));
    EXPECT_THAT(compile(fragment, "void other() {}").messages,
                testing::HasSubstr("Missing entry point"));
    EXPECT_TRUE(compile(fragment, "#error", 0).words.empty());
}

TEST(ShaderCompiler, EightThreadsGetWhatOneGets) {
    constexpr int threads = 8;
    std::vector<Compiled> results(threads);
    {
        // Declared before the workers, so that it outlives them: they join at the end of this
        // block, before the results are read.
        test::StartLine start(threads);
        std::vector<std::jthread> workers;
        for (int n = 0; n < threads; ++n) {
            workers.emplace_back([&, n] {
                start.arrive_and_wait();
                for (int round = 0; round < 5; ++round)
                    results[n] = compile(fragment, painting(n));
            });
        }
    }
    for (int n = 0; n < threads; ++n) {
        EXPECT_FALSE(results[n].words.empty());
        EXPECT_EQ(results[n].words, compile(fragment, painting(n)).words);
    }
}

}  // namespace
}  // namespace ks
