#include "compile/fallback.h"

#include "compile/c_text.h"
#include "compile/locals/bounded_dispatch.h"
#include "compile/locals/register_locals.h"

namespace ks::compile {
namespace {

// Declarations that exempt the functions above `level` from optimisation. `text` is the lifted text
// with its dispatches bounded: a case that the compiler is not given costs it no time.
std::vector<std::string> optnone_declarations(const std::string& text, std::size_t level) {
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

// What the compiler is given in place of the C file: the lifted text with its dispatches bounded
// by the image, and with registers in locals unless they stay in the context.
struct CompilerText {
    std::string bounded;  // what the rule on large functions counts
    std::optional<std::string> copy;
    std::vector<std::string> defines;
};

Result<CompilerText> compiler_text(const CompileSettings& settings, const std::string& name) {
    CompilerText result;
    Result<std::string> lifted = about(settings.source(name), read_text(settings.source(name)));
    if (!lifted && !settings.register_locals)
        return result;  // for the compiler to report
    result.bounded = KS_TRY(std::move(lifted));
    if (settings.read_image) {
        locals::BoundedDispatch bounded =
            locals::with_bounded_dispatch(result.bounded, settings.read_image);
        if (bounded.functions != 0) {
            result.bounded = std::move(bounded.text);
            result.copy = result.bounded;
        }
    }
    if (settings.register_locals) {
        locals::Rewritten rewritten = locals::with_register_locals(
            result.bounded, {.twins = settings.tool.target == util::Target::linux});
        if (rewritten.functions != 0) {
            result.copy = std::move(rewritten.text);
            result.defines.push_back(locals::locals_define);
        }
    }
    return result;
}

// `defines` come before the optnone header, which includes the runtime's headers first.
CompileOutcome compile_attempts(const Path& source, const CompileSettings& settings,
                                const std::string& name, const CompilerText& text) {
    const std::vector<std::string>& defines = text.defines;
    double seconds = 0;
    const auto attempt = [&](const Command& command, TimeLimit limit) {
        RunOutput run = run_captured(command, limit);
        run.secs = seconds += run.secs;
        return run;
    };

    for (const std::size_t level : statement_levels) {
        const std::vector<std::string> large = optnone_declarations(text.bounded, level);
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
    const Result<CompilerText> text = compiler_text(settings, name);
    if (!text)
        return {.run = {.text = text.error(), .code = 1}};
    if (!text->copy)
        return compile_attempts(settings.source(name), settings, name, *text);
    const Path copy = settings.locals_source(name);
    if (const Result<> written = about(copy, write_text(copy, *text->copy)); !written)
        return {.run = {.text = written.error(), .code = 1}};
    CompileOutcome outcome = compile_attempts(copy, settings, name, *text);
    if (outcome.run.ok())
        (void)remove_file(copy);
    return outcome;
}

}  // namespace ks::compile
