// Checking a clean 64 MB texture against hashing it. The goal is under 1%. The check is the
// kernel's walk over 16384 page-table entries, so the ratio mostly tells how fast the hash is.
#include "gfx/common/textures/change_detector.h"
#include "gfx/texture/pack.h"
#include "tests/runtime/gfx/common/textures/guest_textures.h"
#include "tests/support/textures/race.h"

namespace ks::gfx {
namespace {

void clean_texture(benchmark::State& state, std::uint64_t (*hash)(ByteView)) {
    constexpr std::size_t size = 64 << 20;
    GuestTextures guest(size);
    guest.watch();
    std::memset(&guest[0], 1, size);
    nvn_texture& texture = guest.add({.format = 37, .width = 4096, .height = 4096});
    PromptAtlases prompts;
    ChangeDetector detector(prompts);

    const auto check = [&] {
        detector.nvn_bump_batch_epoch();
        benchmark::DoNotOptimize(detector.changed(texture, 0));
    };
    state.counters["percent_of_hashing"] =
        100 * test::time_ratio(state, check,
                               [&] { benchmark::DoNotOptimize(hash(*texture_bytes(texture))); });
}
BENCHMARK_CAPTURE(clean_texture, content_hash, nvn_tex_content_hash);
BENCHMARK_CAPTURE(clean_texture, word_by_word_hash, texture::tex_key_hash);

}  // namespace
}  // namespace ks::gfx
