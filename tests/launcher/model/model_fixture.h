// A scratch repository with a scripted stand-in for the build tool (setup with its nine steps, a
// failing build, the dump checks, mods-tree) and for the game, and a host that counts what the
// model asked of it.
#pragma once

#include <thread>

#include "launcher/jobs/version.h"
#include "launcher/model/view_model.h"
#include "tests/support/support.h"

namespace ks::launcher::test {

// The build tool as the launcher drives it: "setup --repo R [options]" and "mods-tree --repo R M".
inline constexpr std::string_view stand_in_tool = R"sh(
echo "$*" >> arguments
if [ "$1" = mods-tree ]; then
    state() { grep -q "^$1 = on" config/mods.ini 2>/dev/null && echo 1 || echo 0; }
    printf 'mod\tspeed\t%s\tFaster runs\t\t\n' "$(state speed)"
    printf 'mod\tskins\t%s\tSkins\t\tromfs-only\n' "$(state skins)"
    exit 0
fi
case "$*" in
*broken*)
    echo "[1/9] deps ..."; echo "[1/9] deps: ok  0.1s"; echo "[2/9] verify ..."
    echo "[2/9] verify: FAILED"; echo "  clang is missing:"; echo "    install clang 19"
    exit 3 ;;
*unlinked*)
    echo "[8/9] link ..."; echo "setup: the link FAILED after 2.0s"
    echo "  ld.lld: undefined symbol: nvnBootstrapLoader"; echo "  >>> referenced by main.o"
    echo "    in function boot"
    exit 1 ;;
*"--only verify"*)
    echo "[2/9] verify ..."
    case "$*" in *modified*) echo "error: main has another digest; pass --accept-modified"; exit 1 ;; esac
    echo "[2/9] verify: ok  0.1s"; exit 0 ;;
esac
n=0
for step in deps verify convert mods tables lift compile link check; do
    n=$((n + 1)); echo "[$n/9] $step ..."; sleep 0.05
    [ $step = compile ] && for i in 1 2 3; do echo "[$i/3] chunk_$i.c" >> build/logs/compile.log; sleep 0.6; done
    echo "[$n/9] $step: ok  0.2s"
done
mkdir -p targets/exefs && : > targets/exefs/main.elf && : > build/game.so
printf '#!/bin/sh\nexit 0\n' > build/kestrel-game && chmod +x build/kestrel-game
printf '{"done": {"deps": 0.1, "verify": 0.1, "convert": 0.1, "mods": 0.1, "tables": 0.1, "lift": 0.1, "compile": 0.1, "link": 0.1, "check": 0.1}}' > build/setup_state.json
)sh";

class CountingHost final : public ModelHost {
public:
    int games = 0, idles = 0, dialogs = 0, shown_again = 0;
    std::vector<std::string> logged;
    std::vector<Tick> ticks;
    std::vector<std::string> urls;
    double clock = 0;

    bool open_folder_dialog(const std::string&) override { return ++dialogs, true; }
    void game_started() override { ++games; }
    void game_ended() override { ++shown_again; }
    void log(const std::string& line) override { logged.push_back(line); }
    void while_game_runs() override { ++idles; }
    void open_url(const std::string& url) override { urls.push_back(url); }
    void play_tick(Tick tick) override { ticks.push_back(tick); }
    double interface_time() override { return clock; }
};

struct ModelRepository {
    ks::test::Scratch folder;
    LauncherPaths paths;
    CountingHost host;

    explicit ModelRepository(std::string_view tool = stand_in_tool) {
        paths = resolve_paths({}, (folder / "build/kestrel-launcher").string(), {}).paths;
        folder.write("build/logs/compile.log", "");
        if (!tool.empty())
            folder.write_script("build/ksbuild", tool);
    }

    ModelSettings settings() const {
        return {.paths = paths, .environment = {{"PATH", "/usr/bin:/bin"}}};
    }

    // A tree that counts as built by this launcher, whose game ends with `game_script`.
    void make_built(std::string_view game_script = "exit 0") const {
        folder.write("targets/exefs/main.elf", "");
        folder.write("build/game.so", "");
        folder.write_script("build/kestrel-game", game_script);
        folder.write("build/built_version", std::string(own_version()));
    }

    // Turns the model's frames until its job has ended; the progress of every frame.
    static std::vector<float> run_job(ViewModel& model) {
        std::vector<float> seen;
        for (int turn = 0; turn < 4000 && (model.job_runs() || turn == 0); ++turn) {
            model.update(std::chrono::steady_clock::now());
            seen.push_back(model.vars().progress);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        model.update(std::chrono::steady_clock::now());
        return seen;
    }
};

}  // namespace ks::launcher::test
