#include "compile/logged_step.h"

#include "compile/toolchain.h"
#include "util/stopwatch.h"

namespace ks::compile {

Result<> run_logged_step(std::string_view name, const Path& log_folder,
                         const std::function<Result<>(const util::LineSink& log)>& work) {
    constexpr std::size_t log_quoted = 1500;
    (void)make_folders(log_folder);
    const Path path = log_folder / fmt::format("{}.log", name);
    File file = KS_TRY(about(path, File::create(path)));
    const auto write_line = [&](std::string_view line) {
        (void)file.write(bytes_of(fmt::format("{}\n", line)));
    };
    write_line(fmt::format("\n$ ksbuild {}", name));

    const util::Stopwatch clock;
    std::string captured;
    const Result<> result = work([&](std::string_view line) {
        write_line(line);
        captured.append(line) += '\n';
    });
    if (result)
        return {};
    write_line(result.error());
    captured += result.error();
    return fail("{} failed after {}; see {}\n{}", name, step_time(clock.seconds()), path,
                tail_chars(captured, log_quoted));
}

}  // namespace ks::compile
