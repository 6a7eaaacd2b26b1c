#include "gfx/gl/shaders/workers.h"

#include <gtest/gtest.h>

#include "gfx/gl/counts.h"
#include "tests/support/support.h"

namespace ks::gfx::gl {
namespace {

using namespace std::chrono_literals;
using test::must;

constexpr std::string_view vertex_text =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n"
    "void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); gl_PointSize = 1.0; }\n";
constexpr std::string_view fragment_text =
    "#version 450\n"
    "layout(location = 0) out vec4 colour;\n"
    "void main() { colour = vec4(1.0, 0.5, 0.25, 1.0); }\n";

// The render thread's side, as the renderer sets it up: the game window, its context, the entry
// points.
class ShaderWorkersOnWindows : public testing::Test {
protected:
    ShaderWorkersOnWindows() { must(load_entry_points()); }

    test::Scratch scratch;
    display::WindowInput input;
    const std::unique_ptr<display::Window> window =
        must(display::Window::open({.size = {64, 64}}, input));
    const Context context = must(Context::create(*window));
};

// Each worker makes its own context, on its own thread; with it a worker loads the binaries that
// the render thread saved and draws once with the pair.
TEST_F(ShaderWorkersOnWindows, EachMakesAContextOfItsOwnAndWarmsAPairWithIt) {
    const ShaderSettings settings{.cache_folder = scratch.path() / "shaders", .workers = 3};
    must(make_folders(*settings.cache_folder));
    BinaryStore store(settings.cache_folder);
    CacheLists lists(settings);
    const ListedPair pair{.first = text_id(nvn_shader_stage::vertex, vertex_text),
                          .fragment = text_id(nvn_shader_stage::fragment, fragment_text)};
    for (const auto& [id, stage] :
         {std::pair{pair.first, StageText{nvn_shader_stage::vertex, vertex_text}},
          std::pair{pair.fragment, StageText{nvn_shader_stage::fragment, fragment_text}}}) {
        const ObtainedProgram made = store.nvn_gl_compile_or_load(id, stage);
        ASSERT_TRUE(made.saved) << made.log;
    }

    counts = {};
    ShaderWorkers workers(*window, settings, store, lists);
    EXPECT_EQ(workers.count(), 3u);
    EXPECT_EQ(workers.failed(), 0u);
    ASSERT_TRUE(context.make_current());

    for (int job = 0; job < 3; ++job)
        workers.nvn_gl_queue_shader_job(pair);
    ASSERT_TRUE(workers.wait(0, 60s));
    EXPECT_EQ(workers.done(), 3);
    EXPECT_EQ(counts[Count::warm_draws], 1) << "a pair is made ready once";
    EXPECT_EQ(counts[Count::pairs_ready_already], 2);
    EXPECT_EQ(counts[Count::pairs_not_ready], 0);
}

}  // namespace
}  // namespace ks::gfx::gl
