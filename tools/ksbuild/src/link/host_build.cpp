#include "link/host_build.h"

#include "compile/toolchain.h"
#include "link/cxx_library.h"
#include "link/exports.h"
#include "link/host_inputs.h"
#include "link/install.h"
#include "link/products.h"
#include "util/build_dirs.h"

namespace ks::link {
namespace {

using util::Target;

// How much of a failing tool's output is quoted.
constexpr std::size_t short_quote = 3000;
constexpr std::size_t long_quote = 6000;

class HostBuild {
public:
    HostBuild(const Path& repo, const ClangTool& tool, const HostFolders& folders,
              const util::LineSink& say)
        : repo_(repo), tool_(tool), folders_(folders), say_(say) {}

    Result<> run() {
        KS_TRY(make_folders(stand_in_.parent_path()));
        KS_TRY(make_folders(folders_.out));
        // This has to come before the first compile, because both the source flags and the link
        // lines read cxx_. For the other targets its lists stay empty, and appending them adds
        // nothing.
        if (target_ == Target::windows)
            cxx_ = KS_TRY(windows_cxx_library(tool_));
        const std::string objects = KS_TRY(compile_host());
        KS_TRY(compile_shim());
        switch (target_) {
        case Target::linux: return finish_linux(objects);
        case Target::windows: return finish_windows(objects);
        case Target::macos: return finish_macos(objects);
        }
        std::unreachable();
    }

private:
    Command clang() const { return clang_command(tool_); }
    Command clang_cxx() const { return clang().add(cxx_driver); }
    Command llvm_tool(const char* name) const {
        // The tools beside clang, named as this system names programs.
        const std::string file = fmt::format("{}{}", name, program_suffix);
        // Only the last part of clang's path is replaced: with clang at /opt/llvm/bin/clang and an
        // empty suffix, llvm-rc becomes /opt/llvm/bin/llvm-rc. A clang given without a folder
        // yields just the tool's name.
        return {.program = text_of(path_of(tool_.clang).replace_filename(path_of(file)))};
    }

    Result<> require(const RunOutput& run, const std::string& error,
                     std::size_t quote = short_quote) const {
        if (run.ok())
            return {};
        say_(compile::tail_chars(run.text, quote));
        return Failure(error);
    }

    // Clang, writing one of the products. Windows refuses to overwrite a file that is in use.
    Result<RunOutput> produce(Command command, const std::string& name) const {
        // The command is a copy, so adding the output here leaves the caller's own unchanged. A
        // tool that exits with an error still comes back as a RunOutput, and the caller must pass
        // it to require to make it a failure.
        const Path product = folders_.out / name;
        if (target_ == Target::windows)
            KS_TRY(about(product, install_file(product)));
        return run_captured(command.add("-o", product));
    }

    Result<> link(const Command& command, const std::string& name, std::size_t quote) const {
        const RunOutput run = KS_TRY(produce(command, name));
        say_(fmt::format("{}: link exit {}", name, run.code));
        return require(run, name + " did not link", quote);
    }

    // Returns the word that hands the objects to the linker: a response file, since on Windows
    // their paths together are longer than a command line may be.
    Result<std::string> compile_host() const {
        std::vector<SourceFile> sources = host_sources(repo_, target_, folders_.objects);
        for (SourceFile& source : sources) {
            // Words for C++ headers go to .cpp files alone, as C and assembly sources share the
            // same run; what suits all of them is added to the common flags below.
            if (source.source.extension() == ".cpp")
                source.language_flags.insert(source.language_flags.end(), cxx_.headers.begin(),
                                             cxx_.headers.end());
        }
        Words flags = host_flags(repo_, target_);
        flags.insert(flags.end(), {"-I", text_of(folders_.include)});
        flags.insert(flags.end(), cxx_.every_source.begin(), cxx_.every_source.end());
        // The library is loaded with the program, so its thread-local variables need no look-up.
        if (target_ == Target::linux)
            flags.emplace_back("-ftls-model=initial-exec");
        if (!compile_sources(tool_, sources, flags, "host", say_))
            return fail("the host runtime did not compile");
        std::vector<Path> objects;
        for (const SourceFile& source : sources)
            objects.push_back(source.object);
        return write_response_file(folders_.objects / "host_objects.rsp", objects);
    }

    // On Windows the game library links no C library of MinGW's, only the system's own (the
    // universal C run time), so the shim is compiled against that one's headers: without _UCRT
    // and __MSVCRT_VERSION__ MinGW's headers declare the older msvcrt's names, which
    // libucrtbase.a does not have.
    Result<> compile_shim() const {
        Command command = clang().add("-c", "-O1", "-w");
        if (target_ != Target::macos)
            command.add("-mcx16");
        // Outside Windows the macro __declspec(x) expands to nothing, so __declspec(dllexport) int
        // f(void); is read as int f(void);. The object goes into a shared library, hence -fPIC.
        if (target_ == Target::windows)
            command.add("-DKS_GAME_NOSTDLIB", "-D_UCRT", "-D__MSVCRT_VERSION__=0xE00");
        else
            command.add("-fPIC", "-D__declspec(x)=");
        command.add("-I", repo_ / "runtime", util::game_folder(repo_) / "runtime/game_shim_eh.c");
        return require(KS_TRY(produce(command, shim_object)), "game_shim_eh.c did not compile");
    }

    // An empty library of the game library's name, which makes the host ask for the real one.
    Result<> link_stand_in(const Words& flags) const {
        // Clang cannot tell a language from the name /dev/null, so -x c is needed; the empty input
        // defines no symbol at all. What matters is the name that the caller's flags record in the
        // file.
        return require(
            run_captured(
                clang().add("-shared", "-x", "c", "/dev/null").add_all(flags).add("-o", stand_in_)),
            fmt::format("the stand-in {} did not link", names_.game_library));
    }

    // The program around the host's library.
    Result<> link_program(const Words& flags) const {
        return link(clang()
                        .add("-g", repo_ / "runtime/ks_main.c", folders_.out / names_.host)
                        .add_all(flags),
                    names_.program, short_quote);
    }

    Result<> build_shader_compiler(const Words& flags) const {
        const std::vector<Path> sources = shader_compiler_sources(repo_, target_);
        // Compiles and links in one run of clang, so compile flags and libraries stand on the same
        // line. The libraries follow the sources, since a linker may take from an archive only
        // what earlier inputs left undefined. The folder of generated headers is not on this
        // include path.
        const Command command = clang_cxx()
                                    .add("-shared", cxx_standard)
                                    .add_all(host_flags(repo_, target_))
                                    .add_all(cxx_.every_source)
                                    .add_all(cxx_.headers)
                                    .add_all(sources)
                                    .add_all(shader_compiler_libraries(repo_, target_))
                                    .add_all(flags)
                                    .add_all(cxx_.link);
        const RunOutput run = KS_TRY(produce(command, names_.shader_compiler));
        say_(fmt::format("{}: exit {}", names_.shader_compiler, run.code));
        return require(run, names_.shader_compiler + " did not build");
    }

    Result<> finish_linux(const std::string& objects) const {
        KS_TRY(link_stand_in({"-nostdlib", "-fuse-ld=lld", "-Xlinker", "-soname=game.so"}));
        KS_TRY(link(clang_cxx()
                        .add("-shared", "-fuse-ld=lld", "-g")
                        .add("-Xlinker", "--no-dependent-libraries", "-Xlinker", "-Bsymbolic")
                        .add(objects)
                        .add("-Xlinker", "--no-as-needed", stand_in_, "-Xlinker", "--as-needed")
                        .add("-Xlinker", "-rpath=$ORIGIN", "-Xlinker", "-soname=libkestrel.so")
                        .add_all(host_libraries(repo_, target_)),
                    names_.host, long_quote));
        KS_TRY(link_program(
            {"-fuse-ld=lld", "-Xlinker", "-rpath=$ORIGIN", "-Xlinker", "--allow-shlib-undefined"}));
        const Path exports = repo_ / "runtime/shader_compiler/exports.map";
        return build_shader_compiler(
            {"-fuse-ld=lld", "-Xlinker", fmt::format("--version-script={}", exports)});
    }

    Result<> finish_macos(const std::string& objects) const {
        const Words bound_at_load = {"-Xlinker", "-undefined", "-Xlinker", "dynamic_lookup"};
        const Words own_folder = {"-Xlinker", "-rpath", "-Xlinker", "@loader_path"};
        KS_TRY(link_stand_in(install_name_args(names_.game_library)));
        KS_TRY(link(clang_cxx()
                        .add("-shared", "-g")
                        .add(objects)
                        .add_all(bound_at_load)
                        .add("-Xlinker", "-needed_library", "-Xlinker", stand_in_)
                        .add_all(own_folder)
                        .add_all(install_name_args(names_.host))
                        .add_all(host_libraries(repo_, target_)),
                    names_.host, long_quote));
        KS_TRY(link_program(own_folder));
        Words flags = install_name_args(names_.shader_compiler);
        flags.insert(flags.begin(), bound_at_load.begin(), bound_at_load.end());
        return build_shader_compiler(flags);
    }

    Result<> finish_windows(const std::string& objects) const {
        // Both files are inputs of the program's link, so they are made first. The import library
        // comes from the export list alone, so the game library itself need not exist yet.
        const Path import_library = KS_TRY(make_import_library());
        const Path resources = KS_TRY(compile_resources());
        const Path symbols = (folders_.out / names_.program).replace_extension("pdb");
        // --disable-dynamicbase has the program loaded at its preferred address instead of a
        // random one.
        KS_TRY(link(clang_cxx()
                        .add("-fuse-ld=lld", "-g")
                        .add(objects)
                        .add(import_library, resources)
                        .add(repo_ / "runtime/boot/windows/kestrel-game.def")
                        .add_all(host_libraries(repo_, target_))
                        .add("-Xlinker", fmt::format("--pdb={}", symbols))
                        .add("-Wl,--disable-dynamicbase")
                        .add_all(cxx_.link),
                    names_.program, long_quote));
        // Its two functions, and nothing of glslang's, which lld would export with them otherwise.
        KS_TRY(build_shader_compiler(
            {"-fuse-ld=lld", text_of(repo_ / "runtime/shader_compiler/ks_glslang.def")}));
        KS_TRY(copy_windows_c_runtime());
        return copy_opus_library();
    }

    Result<Path> make_import_library() const {
        const Path definition = folders_.objects / "game.def";
        const Path library = folders_.objects / "libgame.dll.a";
        KS_TRY(write_text(definition, game_def()));
        const Command command = llvm_tool("llvm-dlltool")
                                    .add("-m", "i386:x86-64", "-D", names_.game_library)
                                    .add("-d", definition, "-l", library);
        KS_TRY(require(run_captured(command),
                       command.program + " could not make game.dll's import library"));
        return library;
    }

    Result<Path> compile_resources() const {
        const Path resources = folders_.objects / "kestrel-game.res";
        // llvm-rc reads a word that begins with '/' as one of its options, whatever the system:
        // without "--" an input such as /check/… would be taken for its code page option.
        const Command command = llvm_tool("llvm-rc").add("-FO", resources, "--",
                                                         repo_ / "runtime/win32/kestrel-game.rc");
        KS_TRY(require(run_captured(command),
                       command.program + " could not compile the program's resources"));
        return resources;
    }

    // link_game_library names this copy as a linker input, so it has to lie in the output folder
    // that provide_runtime returns.
    Result<> copy_windows_c_runtime() const {
        const auto found =
            ask_for_file(tool_, {fmt::format("-print-file-name={}", windows_c_runtime)});
        if (!found) {
            return fail(
                "{} not found by {} (a mingw-w64 toolchain such as llvm-mingw builds the runtime)",
                windows_c_runtime, tool_.clang);
        }
        return about(*found, copy_file_over(path_of(*found), folders_.out / windows_c_runtime));
    }

    // The host finds the library beside its program; the build's other Windows libraries are linked
    // in whole.
    Result<> copy_opus_library() const {
        const Path library = repo_ / "deps/windows/opus/bin" / windows_opus_library;
        if (!is_file(library))
            return fail("{} not found (scripts/deps-windows builds it)", library);
        return about(library, copy_file_over(library, folders_.out / windows_opus_library));
    }

    // These are references, not copies, so the arguments must outlive the object; build_runtime
    // uses it within a single expression.
    const Path& repo_;
    const ClangTool& tool_;
    const HostFolders& folders_;
    const util::LineSink& say_;
    const Target target_ = tool_.target;
    const Products names_ = products_of(target_);
    const Path stand_in_ = folders_.objects / "stub" / names_.game_library;
    CxxLibrary cxx_;  // clang's own unless the target is windows
};

}  // namespace

Result<> build_runtime(const Path& repo, const ClangTool& tool, const HostFolders& folders,
                       const util::LineSink& say) {
    return HostBuild(repo, tool, folders, say).run();
}

}  // namespace ks::link
