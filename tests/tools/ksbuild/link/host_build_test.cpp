#include "link/host_build.h"

#include "link/products.h"
#include "tests/tools/ksbuild/compile/recorded_build.h"

namespace ks::link {
namespace {

using namespace testing;
using test::error_of;
using test::must;
using util::Target;

class HostBuild : public test::RecordedBuild {
protected:
    HostBuild() {
        for (const char* name :
             {"base/trace.cpp", "base/trace.h", "base/linux/files.cpp", "base/windows/files.cpp",
              "runtime/core/trace.cpp", "runtime/display/windows/window.cpp",
              "runtime/gen/sdkdata.c", "runtime/ks_tables.c", "runtime/platform/linux/switch.S",
              "runtime/shader_compiler/ks_glslang.cpp",
              "runtime/shader_compiler/linux/process_start.cpp",
              "runtime/shader_compiler/windows/process_start.cpp",
              "games/orrin/runtime/game_shim_eh.c"})
            repo.write(name, "");
    }

    Result<> build() {
        said.clear();
        return build_runtime(repo.path(), tool,
                             {.out = repo / "out", .objects = repo / "o", .include = repo / "inc"},
                             say);
    }

    // Builds, and returns the command lines after those of the sources and the shim.
    Lines steps_after(std::size_t sources) {
        must(build());
        const Lines files = must(list_folder(repo / "out"));
        EXPECT_THAT(files, UnorderedElementsAreArray(runtime_files(tool.target)));
        compiles = take_calls();
        const Lines steps(compiles.begin() + sources + 1, compiles.end());
        compiles.resize(sources + 1);
        return steps;
    }

    Lines compiles;
    test::ScopedEnv glslang{"KSBUILD_GLSLANG_LIBS", std::nullopt};
};

TEST_F(HostBuild, ForLinuxLooksInDepsFirst) {
    repo.write("deps/sdl3/lib/libSDL3.so", "");
    const test::ScopedEnv words("KSBUILD_GLSLANG_LIBS", "-lone  -ltwo");
    const Lines steps = steps_after(4);

    EXPECT_THAT(
        compiles,
        UnorderedElementsAre(
            AllOf(StartsWith("clang -c -O2 "), HasSubstr(" -isystem R/deps/sdl3/include -I R/inc "),
                  EndsWith(" -std=gnu++23 R/base/trace.cpp -o R/o/base-trace.obj")),
            EndsWith(" R/base/linux/files.cpp -o R/o/base-linux-files.obj"),
            EndsWith(" R/runtime/core/trace.cpp -o R/o/runtime-core-trace.obj"),
            AllOf(HasSubstr("/switch.S "), Not(HasSubstr("-std="))),
            StrEq("clang -c -O1 -w -mcx16 -fPIC -D__declspec(x)= -I R/runtime "
                  "R/games/orrin/runtime/game_shim_eh.c -o R/out/game_shim_eh.o")));
    EXPECT_THAT(steps,
                ElementsAre(EndsWith("-soname=game.so -o R/o/stub/game.so"),
                            AllOf(HasSubstr(" -Bsymbolic @R/o/host_objects.rsp -Xlinker "),
                                  HasSubstr(" -L R/deps/sdl3/lib -Xlinker -rpath=R/deps/sdl3/lib "
                                            "-lSDL3 ")),
                            HasSubstr(" R/runtime/ks_main.c R/out/libkestrel.so "),
                            AllOf(HasSubstr("/ks_glslang.cpp "),
                                  HasSubstr(" R/runtime/shader_compiler/linux/process_start.cpp "),
                                  Not(HasSubstr("/windows/")), HasSubstr(" -lone -ltwo "),
                                  Not(HasSubstr("-lglslang")))));
    EXPECT_THAT(said, ElementsAre(MatchesRegex("host: 4 files compiled in [0-9]+s, 0 failed"),
                                  "libkestrel.so: link exit 0", "kestrel-game: link exit 0",
                                  "libks_glslang.so: exit 0"));
}

TEST_F(HostBuild, ForWindowsBindsTheGameThroughAnImportLibrary) {
    tool.target = Target::windows;
    repo.write("deps/windows/sdl3/include/SDL3/SDL.h", "");
    repo.write("deps/windows/sdl3/lib/libSDL3.a", "");
    repo.write("deps/windows/json/include/nlohmann/json.hpp", "");
    repo.write("deps/windows/opus/bin/libopus-0.dll", "opus");
    install_tool("llvm-dlltool");
    install_tool("llvm-rc");
    EXPECT_EQ(shortened(error_of(build())),
              "libucrtbase.a not found by R/deps/llvm/bin/clang (a mingw-w64 toolchain such as "
              "llvm-mingw builds the runtime)");
    take_calls();

    // A toolchain with two builds of its C++ library, of which clang takes the one without threads.
    const Path gcc = repo / "gcc/x86_64-w64-mingw32";
    const std::string configuration = "include/c++/x86_64-w64-mingw32/bits/c++config.h";
    repo.write(gcc / "12-win32" / configuration, "/* #undef _GLIBCXX_HAS_GTHREADS */\n");
    repo.write(gcc / "11-posix" / configuration, "#define _GLIBCXX_HAS_GTHREADS 1\n");
    repo.write(gcc / "12-posix" / configuration, "#define _GLIBCXX_HAS_GTHREADS 1\n");
    repo.write(gcc / "12-win32/libstdc++.a", "");
    install_tool("clang", fmt::format(R"(case $2 in
-print-file-name=libstdc++.a) echo '{}/12-win32/libstdc++.a' ;;
-print-file-name=*) echo " $0" ;;
esac)",
                                      gcc));
    const std::string clang = "clang --target=x86_64-w64-mingw32 ";
    const std::string threaded = "R/gcc/x86_64-w64-mingw32/12-posix";
    const std::string cxx_headers = fmt::format(
        "-nostdinc++ -isystem {0}/include/c++ -isystem "
        "{0}/include/c++/x86_64-w64-mingw32 -isystem {0}/include/c++/backward",
        threaded);
    const std::string cxx_link = fmt::format(
        " -static -L {} -Wl,--allow-multiple-definition -lmingw32 -lpthread -o ", threaded);
    // The question about the C++ library comes before the four sources and the program's main.
    EXPECT_THAT(
        steps_after(6),
        ElementsAre(
            "llvm-dlltool -m i386:x86-64 -D game.dll -d R/o/game.def -l R/o/libgame.dll.a",
            "llvm-rc -FO R/o/kestrel-game.res -- R/runtime/win32/kestrel-game.rc",
            AllOf(HasSubstr(" -g @R/o/host_objects.rsp R/o/libgame.dll.a R/o/kestrel-game.res "
                            "R/runtime/boot/windows/kestrel-game.def -L R/deps/windows/sdl3/lib "
                            "-lSDL3 "),
                  Not(HasSubstr(".obj")), Not(HasSubstr("-lcrypto")), Not(HasSubstr("rpath")),
                  Not(HasSubstr("json/lib")),
                  EndsWith(" -luuid -lbcrypt -lpsapi -lshell32 -lsynchronization -limm32 "
                           "-loleaut32 -lversion -lsetupapi -ldinput8 -latomic -Xlinker "
                           "--pdb=R/out/kestrel-game.pdb -Wl,--disable-dynamicbase" +
                           cxx_link + "R/out/kestrel-game.exe")),
            AllOf(HasSubstr(" -femulated-tls " + cxx_headers + " R/runtime/shader_compiler/"),
                  HasSubstr(" R/runtime/shader_compiler/windows/process_start.cpp "),
                  Not(HasSubstr("/shader_compiler/linux/")),
                  EndsWith(" -lglslang -lglslang-default-resource-limits -fuse-ld=lld "
                           "R/runtime/shader_compiler/ks_glslang.def" +
                           cxx_link + "R/out/ks_glslang.dll")),
            clang + "-print-file-name=libucrtbase.a"));
    EXPECT_EQ(compiles.front(), clang + "-print-file-name=libstdc++.a");
    compiles.erase(compiles.begin());
    EXPECT_THAT(compiles, Each(AllOf(StartsWith(clang + "-c "), Not(HasSubstr("-fPIC")))));
    EXPECT_THAT(compiles, Contains(HasSubstr(" -gcodeview -D_WIN32_WINNT=0x0A00 ")).Times(5));
    EXPECT_THAT(compiles, Contains(HasSubstr(" -isystem R/deps/windows/sdl3/include "
                                             "-isystem R/deps/windows/opus/include "
                                             "-isystem R/deps/windows/json/include "))
                              .Times(5));
    EXPECT_THAT(compiles,
                Contains(EndsWith(" R/base/windows/files.cpp -o R/o/base-windows-files.obj")));
    EXPECT_THAT(compiles, Contains(EndsWith(" R/runtime/display/windows/window.cpp -o "
                                            "R/o/runtime-display-windows-window.obj")));
    EXPECT_THAT(compiles.back(), StartsWith(clang + "-c -O1 -w -mcx16 -DKS_GAME_NOSTDLIB -D_UCRT "
                                                    "-D__MSVCRT_VERSION__=0xE00 -I R/runtime "));
    compiles.pop_back();  // the shim is C
    EXPECT_THAT(
        compiles,
        Contains(HasSubstr(" -femulated-tls -std=gnu++23 " + cxx_headers + " R/")).Times(4));
    EXPECT_THAT(compiles, Contains(AllOf(Not(HasSubstr("-nostdinc++")),
                                         EndsWith(" R/runtime/ks_main.c -o R/o/ks_main.obj"))));
    EXPECT_THAT(said, ElementsAre(_, "kestrel-game.exe: link exit 0", "ks_glslang.dll: exit 0"));
    // The objects reach the linker in a file: the whole host's would not fit on a Windows
    // command line.
    EXPECT_EQ(
        shortened(repo.read("o/host_objects.rsp")),
        "\"R/o/base-trace.obj\"\n\"R/o/base-windows-files.obj\"\n\"R/o/runtime-core-trace.obj\"\n"
        "\"R/o/runtime-display-windows-window.obj\"\n\"R/o/ks_main.obj\"\n");

    // The host loads Opus by name from its own folder.
    EXPECT_EQ(repo.read("out/libopus-0.dll"), "opus");
    ASSERT_TRUE(remove_file(repo / "deps/windows/opus/bin/libopus-0.dll"));
    EXPECT_EQ(shortened(error_of(build())),
              "R/deps/windows/opus/bin/libopus-0.dll not found (scripts/deps-windows builds it)");

    repo.write(gcc / "12-posix" / configuration, "/* #undef _GLIBCXX_HAS_GTHREADS */\n");
    EXPECT_EQ(shortened(error_of(build())),
              "R/gcc/x86_64-w64-mingw32/12-win32 has no std::thread, nor has a build of its "
              "version beside it (a mingw-w64 toolchain with POSIX threads builds the runtime)");
}

TEST_F(HostBuild, ForMacosUsesHomebrewAndInstallNames) {
    tool.target = Target::macos;
    repo.write("brew/include/x.h", "");
    const test::ScopedEnv prefix("HOMEBREW_PREFIX", (repo / "brew").string());
    EXPECT_THAT(
        steps_after(2),
        ElementsAre(
            "clang -shared -x c /dev/null -Xlinker -install_name -Xlinker @rpath/game.dylib "
            "-o R/o/stub/game.dylib",
            HasSubstr(" @R/o/host_objects.rsp -Xlinker -undefined -Xlinker dynamic_lookup -Xlinker "
                      "-needed_library -Xlinker R/o/stub/game.dylib -Xlinker -rpath -Xlinker "
                      "@loader_path -Xlinker -install_name -Xlinker @rpath/libkestrel.dylib "
                      "-IR/brew/include -LR/brew/lib -lSDL3 "),
            "clang -g R/runtime/ks_main.c R/out/libkestrel.dylib -Xlinker -rpath -Xlinker "
            "@loader_path -o R/out/kestrel-game",
            EndsWith(" -lSPIRV-Tools-opt -lSPIRV-Tools -Xlinker -undefined -Xlinker "
                     "dynamic_lookup -Xlinker -install_name -Xlinker "
                     "@rpath/libks_glslang.dylib -o R/out/libks_glslang.dylib")));
    EXPECT_THAT(compiles, Each(Not(HasSubstr("-mcx16"))));
}

TEST_F(HostBuild, StopsAtTheFirstStepThatFails) {
    const std::pair<const char*, const char*> cases[] = {
        {"trace.obj", "the host runtime did not compile"},
        {"game_shim_eh.o", "game_shim_eh.c did not compile"},
        {"game.so", "the stand-in game.so did not link"},
        {"libkestrel.so", "libkestrel.so did not link"},
        {"kestrel-game", "kestrel-game did not link"},
        {"libks_glslang.so", "libks_glslang.so did not build"},
    };
    for (const auto& [output, error] : cases) {
        install_tool("clang", fmt::format("case $out in *{}) printf why; exit 2 ;; esac", output));
        EXPECT_EQ(error_of(build()), error);
        EXPECT_THAT(said.back(), EndsWith("why")) << output;
    }
    EXPECT_THAT(said, Contains("libks_glslang.so: exit 2"));
}

}  // namespace
}  // namespace ks::link
