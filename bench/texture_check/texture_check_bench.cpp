// Checking a clean 64 MB texture against hashing it. The goal is under 1%. The check is the
// kernel's walk over the page tables: 32 entries while the texture lies in huge pages, and 16384
// once the game has rewritten it, or where the system grants none.
#include "gfx/common/textures/change_detector.h"
#include "tests/runtime/gfx/common/textures/guest_textures.h"
#include "tests/support/textures/race.h"

namespace ks::gfx {
namespace {

void clean_texture(benchmark::State& state, bool rewritten) {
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
    const auto hash = [&] {
        benchmark::DoNotOptimize(nvn_tex_content_hash(*texture_bytes(texture)));
    };
    if (rewritten) {
        check();
        std::memset(&guest[0], 2, size);
    }
    state.counters["percent_of_hashing"] = 100 * test::time_ratio(state, check, hash);
}
BENCHMARK_CAPTURE(clean_texture, loaded_once, false);
BENCHMARK_CAPTURE(clean_texture, rewritten_earlier, true);

}  // namespace
}  // namespace ks::gfx
