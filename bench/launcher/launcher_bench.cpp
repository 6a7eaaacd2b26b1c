// An idle launcher's frame on the title screen: the model's update, the screens and the library's
// render into draw lists, as the application makes them before it hands them to the GPU. The goal
// is under 1 ms of CPU a frame, with the process's memory flat over 10,000 frames.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "launcher/screens/screens.h"

namespace ks::launcher {
namespace {

class NoPictures final : public UiAssets {
public:
    UiTexture texture(std::string_view) override {
        return {.id = ImTextureID(1), .width = 64, .height = 64};
    }
    ImFont* font(FontRole) override { return nullptr; }
};

// The resident set in kB, from /proc.
double resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6));
    return 0;
}

struct Interface {
    Interface() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        unsigned char* pixels;
        int width, height;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~Interface() { ImGui::DestroyContext(); }

    void frame() {
        time += 1.0 / 60;
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        model.update(std::chrono::steady_clock::now());
        ImGui::NewFrame();
        draw_screens(model, assets, {.time = time, .delta = 1.0 / 60, .size = {1280, 800}});
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }

    ViewModel model;
    NoPictures assets;
    double time = 0;
};

void idle_title_frame(benchmark::State& state) {
    Interface ui;
    for (int i = 0; i < 100; ++i)
        ui.frame();  // past the entering transition
    for (auto _ : state)
        ui.frame();
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
BENCHMARK(idle_title_frame)->Unit(benchmark::kMicrosecond);

// The growth of the resident set over 10,000 frames, after 1,000 to settle.
void memory_over_frames(benchmark::State& state) {
    Interface ui;
    for (int i = 0; i < 1000; ++i)
        ui.frame();
    double growth = 0;
    for (auto _ : state) {
        const double before = resident_kb();
        for (int i = 0; i < 10000; ++i)
            ui.frame();
        growth = resident_kb() - before;
    }
    state.counters["rss_growth_kB"] = growth;
}
BENCHMARK(memory_over_frames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks::launcher
