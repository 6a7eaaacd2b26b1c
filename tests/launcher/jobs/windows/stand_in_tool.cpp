// Stands in for ksbuild.exe: a setup whose steps were all done before but the first, which
// succeeds, its lines written as a Windows program writes text, each ending in a carriage return
// and a line feed. Its entry is `wmain`,
// which the test program beside it, built from the same folder, leaves unused.
#include <cstdio>

int wmain() {
    std::printf("[1/9] deps ...\n[1/9] deps: ok  0.1s\nsetup: 0.1s this run\n");
    FILE* const state = std::fopen("build/setup_state.json", "w");
    if (!state)
        return 1;
    std::fputs(R"({"done": {"deps": 0.1, "verify": 0.1, "convert": 0.1, "mods": 0.1, )"
               R"("tables": 0.1, "lift": 0.1, "compile": 0.1, "link": 0.1, "check": 0.1}})",
               state);
    return std::fclose(state) == 0 ? 0 : 1;
    return 0;
}
