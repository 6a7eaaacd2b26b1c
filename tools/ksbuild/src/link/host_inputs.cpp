#include "link/host_inputs.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/env.h"
#include "base/text.h"
#include "link/prebuilt.h"
#include "util/build_dirs.h"

namespace ks::link {
namespace {

using util::Target;

constexpr std::string_view shader_compiler_folder = "runtime/shader_compiler/";

// OpenGL, Vulkan and Opus are loaded at run time. Windows has no OpenSSL: its own hashes
// (bcrypt) stand in for it there.
constexpr std::string_view common_libraries =
    "-lSDL3 -lavformat -lavcodec -lswscale -lswresample -lavutil -lcjson -lfmt";
constexpr std::string_view linux_libraries = "-lcrypto -l:rcheevoslib.a -ldl -lpthread -lm";
constexpr std::string_view macos_libraries =
    "-lcrypto -lrcheevos -framework OpenGL -framework Foundation -lobjc";
constexpr std::string_view windows_libraries =
    "-l:rcheevoslib.a -luser32 -lgdi32 -lwinmm -lmfplat -lmfreadwrite -lmfuuid -lole32 -lshlwapi "
    "-lopengl32 -lws2_32 -ladvapi32 -luuid -lbcrypt -lpsapi -lshell32 -lsynchronization -limm32 "
    "-loleaut32 -lversion -lsetupapi -ldinput8 -latomic";
constexpr const char* default_glslang_libraries = "-lglslang -lglslang-default-resource-limits";

void add(Words& words, const auto& more) { words.insert(words.end(), more.begin(), more.end()); }

bool is_source(const Path& name) {
    return name.extension() == ".cpp" || name.extension() == ".c" || name.extension() == ".S";
}

// Code that differs between systems keeps what it does on each in a folder named after the system,
// beside the header that says what it does, as the CMake build has it.
bool is_for_another_system(std::string_view name, Target target) {
    return std::ranges::any_of(
        std::array{Target::linux, Target::windows, Target::macos}, [&](Target other) {
            return other != target && name.contains(fmt::format("/{}/", util::target_name(other)));
        });
}

bool is_host_source(const std::string& name, Target target) {
    return is_source(name) && (name.starts_with("base/") || name.starts_with("runtime/")) &&
           Path(name).parent_path() != "runtime" && !name.starts_with(shader_compiler_folder) &&
           !is_for_another_system(name, target);
}

// What scripts/deps had to build because the system's own is too old, made for Linux; for
// Windows, which has none of them, scripts/deps-windows cross-builds every one into deps/windows.
std::vector<Path> private_dependencies(const Path& repo, Target target) {
    constexpr std::array linux_names = {"sdl3", "glslang"};
    constexpr std::array windows_names = {"sdl3",     "ffmpeg",  "cjson",  "fmt",
                                          "rcheevos", "glslang", "lz4",    "opus",
                                          "json",     "vulkan",  "xxhash", "stb"};
    const std::span<const char* const> names =
        target == Target::linux     ? std::span<const char* const>(linux_names)
        : target == Target::windows ? std::span<const char* const>(windows_names)
                                    : std::span<const char* const>();
    const Path folder = target == Target::windows ? repo / "deps/windows" : repo / "deps";
    std::vector<Path> prefixes;
    for (const char* name : names) {
        std::error_code missing;
        const Path prefix = std::filesystem::canonical(folder / name, missing);
        if (!missing)
            prefixes.push_back(prefix);
    }
    return prefixes;
}

// A Windows program finds its libraries beside itself or linked in, never by a run path.
Words library_folders(const Path& repo, Target target) {
    Words words = homebrew_flags(target);
    for (const Path& prefix : private_dependencies(repo, target)) {
        if (target == Target::windows && !is_folder(prefix / "lib"))
            continue;  // headers only
        add(words, Words{"-L", text_of(prefix / "lib")});
        if (target != Target::windows)
            add(words, Words{"-Xlinker", fmt::format("-rpath={}", text_of(prefix / "lib"))});
    }
    return words;
}

}  // namespace

std::vector<SourceFile> host_sources(const Path& repo, Target target, const Path& objects) {
    std::vector<SourceFile> sources;
    for (const std::string& name : runtime_sources(repo)) {
        if (!is_host_source(name, target))
            continue;
        // The folders stay in the object's name, since several have a file of the same name.
        sources.push_back({
            .source = repo / name,
            .object = (objects / replace_all(name, "/", "-")).replace_extension("obj"),
            .language_flags = name.ends_with(".cpp") ? Words{cxx_standard} : Words{},
        });
    }
    // On Windows the program is linked from the objects themselves, its main among them.
    if (target == Target::windows)
        sources.push_back(
            {.source = repo / "runtime/ks_main.c", .object = objects / "ks_main.obj"});
    return sources;
}

std::vector<Path> shader_compiler_sources(const Path& repo, Target target) {
    std::vector<Path> sources;
    for (const std::string& name : runtime_sources(repo)) {
        if (name.starts_with(shader_compiler_folder) && is_source(name) &&
            !is_for_another_system(name, target))
            sources.push_back(repo / name);
    }
    return sources;
}

std::vector<Path> host_include_folders(const Path& repo) {
    return {repo, repo / "runtime", util::game_folder(repo) / "runtime"};
}

Words host_flags(const Path& repo, Target target) {
    Words flags = {"-O2", "-gline-tables-only", "-Wno-everything", "-fno-strict-aliasing"};
    if (target != Target::macos)
        flags.emplace_back("-mcx16");
    if (target == Target::windows)
        add(flags, Words{"-gcodeview", "-D_WIN32_WINNT=0x0A00", "-Werror=unknown-attributes"});
    else
        add(flags, Words{"-D_GNU_SOURCE", "-fPIC"});

    for (const Path& folder : host_include_folders(repo))
        add(flags, Words{"-I", text_of(folder)});
    add(flags, homebrew_flags(target));
    for (const Path& prefix : private_dependencies(repo, target))
        add(flags, Words{"-isystem", text_of(prefix / "include")});
    return flags;
}

Words host_libraries(const Path& repo, Target target) {
    Words words = library_folders(repo, target);
    add(words, split_words(common_libraries));
    add(words, split_words(target == Target::linux     ? linux_libraries
                           : target == Target::windows ? windows_libraries
                                                       : macos_libraries));
    return words;
}

Words shader_compiler_libraries(const Path& repo, Target target) {
    Words words = library_folders(repo, target);
    add(words, split_words(env::text("KSBUILD_GLSLANG_LIBS").value_or(default_glslang_libraries)));
    if (target == Target::macos)
        add(words, Words{"-lSPIRV-Tools-opt", "-lSPIRV-Tools"});
    return words;
}

Words homebrew_flags(Target target) {
    const Path prefix = env::non_empty("HOMEBREW_PREFIX").value_or("/opt/homebrew");
    if (target != Target::macos || !is_folder(prefix / "include"))
        return {};
    return {fmt::format("-I{}/include", prefix), fmt::format("-L{}/lib", prefix)};
}

}  // namespace ks::link
