// What the tests of the OpenGL renderer's own business share.
#pragma once

#include <gmock/gmock.h>

#include "tests/runtime/gfx/scenes/support/scene.h"

namespace ks::test {

using Switches = std::map<std::string, std::string>;

// Runs `play` on a new renderer, and returns all that was printed with the exit report behind it.
inline std::string run_scene(const Switches& switches, const std::function<void(Scene&)>& play) {
    std::deque<ScopedEnv> environment;
    for (const auto& [name, value] : switches)
        environment.emplace_back(name, value);
    Scene scene(opengl_renderer());
    play(scene);
    const std::string printed = scene.output();
    return printed + scene->device().renderer().report();
}

inline void present(Scene& scene, int frames = 1) {
    const NvnObject target = scene.target();
    const NvnObject window = scene->window({&target, 1});
    scene->submit();
    for (int frame = 0; frame < frames; ++frame)
        scene->call("nvnQueuePresentTexture", scene->queue(), window, 0);
}

inline void expect_lines(const std::string& output, std::initializer_list<std::string> patterns) {
    for (const std::string& pattern : patterns)
        EXPECT_TRUE(testing::Value(output, testing::ContainsRegex(pattern))) << pattern;
    if (testing::Test::HasFailure())
        fmt::print("{}", output);
}

}  // namespace ks::test
