#include "compile/fallback.h"

#include "compile/c_text.h"
#include "compile/locals/register_locals.h"

namespace ks::compile {
namespace {

// Declarations that exempt the functions above `level` from optimisation.
std::vector<std::string> optnone_declarations(const Path& source, std::size_t level) {
    const std::string text = read_text(source).value_or("");
    std::vector<std::string> lines;
    for (const LiftedFunction& function : lifted_functions(text)) {
        if (function.statements > level)
            lines.push_back(
                fmt::format("{} __attribute__((optnone, noinline));", function.heading));
    }
    return lines;
}

Command compile_command(const Path& source, const CompileSettings& settings,
                        const std::string& name, const char* optimisation_flag,
                        const std::vector<std::string>& extra = {}) {
    return settings.tool.command()
        .add("-c", optimisation_flag)
        .add_all(settings.flags)
        .add_all(extra)
        .add(source, "-o", settings.object(name));
}

// The copy of the C file with registers in locals, if the rewriting changes it.
Result<std::optional<Path>> write_locals_source(const CompileSettings& settings,
                                                const std::string& name) {
    const std::string text = KS_TRY(about(settings.source(name), read_text(settings.source(name))));
    const locals::Rewritten rewritten =
        locals::with_register_locals(text, {.twins = settings.tool.target == util::Target::linux});
    if (rewritten.functions == 0)
        return std::nullopt;
    const Path copy = settings.locals_source(name);
    KS_TRY(about(copy, write_text(copy, rewritten.text)));
    return copy;
}

// `defines` come before the optnone header, which includes the runtime's headers first.
CompileOutcome compile_attempts(const Path& source, const CompileSettings& settings,
                                const std::string& name,
                                const std::vector<std::string>& defines = {}) {
    double seconds = 0;
    const auto attempt = [&](const Command& command, TimeLimit limit) {
        RunOutput run = run_captured(command, limit);
        run.secs = seconds += run.secs;
        return run;
    };

    for (const std::size_t level : statement_levels) {
        const std::vector<std::string> large = optnone_declarations(settings.source(name), level);
        if (large.empty() && level != statement_levels.front())
            continue;

        CompileOutcome outcome;
        std::vector<std::string> extra = defines;
        if (!large.empty()) {
            const Path header = settings.optnone_header(name);
            (void)write_text(header,
                             fmt::format("#include \"runtime.h\"\n{}\n", fmt::join(large, "\n")));
            extra.insert(extra.end(), {"-include", text_of(header)});
            outcome.note = fmt::format("{} fn(s) > {} stmts optnone", large.size(), level);
        }
        outcome.run = attempt(compile_command(source, settings, name, optimisation, extra),
                              settings.time_limit);
        if (outcome.run.finished)
            return outcome;
    }
    return {.run = attempt(compile_command(source, settings, name, "-O0", defines), std::nullopt),
            .note = "WHOLE FILE -O0 (time limit hit 3x)"};
}

}  // namespace

// The copy is kept only when it did not compile, for a look at what the compiler saw.
CompileOutcome compile_with_fallback(const CompileSettings& settings, const std::string& name) {
    if (!settings.register_locals)
        return compile_attempts(settings.source(name), settings, name);
    const Result<std::optional<Path>> copy = write_locals_source(settings, name);
    if (!copy)
        return {.run = {.text = copy.error(), .code = 1}};
    if (!*copy)
        return compile_attempts(settings.source(name), settings, name);
    CompileOutcome outcome = compile_attempts(**copy, settings, name, {locals::locals_define});
    if (outcome.run.ok())
        (void)remove_file(**copy);
    return outcome;
}

}  // namespace ks::compile
