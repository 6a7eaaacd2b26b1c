#include "cli/dev_commands.h"

#include "base/text.h"
#include "base/utf8.h"
#include "dev/fps_census.h"
#include "dev/freestanding_check.h"
#include "dev/lprof.h"
#include "dev/smoke.h"
#include "util/console.h"

namespace ks::cli {
namespace {

Result<std::uint64_t> count_at(const util::Arguments& words, std::size_t index,
                               std::uint64_t otherwise) {
    if (index >= words.size())
        return otherwise;
    if (const auto count = parse_integer<std::uint64_t>(words[index]))
        return *count;
    return fail("lprof: {} is not a count", words[index]);
}

Result<std::string> read_utf8(const Path& path) {
    std::string text = KS_TRY(about(path, read_text(path)));
    if (!is_valid_utf8(text))
        return fail("{}: not valid UTF-8", path);
    return text;
}

}  // namespace

Outcome smoke_command(const Invocation& call) {
    KS_TRY(smoke::run(call.arguments, util::print_line));
    return success;
}

Outcome check_freestanding_command(const Invocation& call) {
    const auto options = KS_TRY(freestanding_check::parse(call.arguments));
    return KS_TRY(freestanding_check::check(options, util::print_line)).empty() ? success : 1;
}

Outcome lprof_command(const Invocation& call) {
    constexpr std::uint64_t default_threads = 6, default_rows = 25;
    const util::Arguments words = util::positional_words(call.all);
    if (words.empty())
        return usage();
    const std::string text = to_valid_utf8(KS_TRY(about(words[0], read_text(path_of(words[0])))));
    const std::uint64_t threads = KS_TRY(count_at(words, 1, default_threads));
    const std::uint64_t rows = KS_TRY(count_at(words, 2, default_rows));
    KS_TRY(util::print_report(lprof::run(text, threads, rows, lprof::elf_syms_of_file)));
    return success;
}

Outcome fps_census_command(const Invocation& call) {
    const util::Arguments words = util::positional_words(call.all);
    if (words.size() < 2)
        return usage();
    const Path site_list = words.size() > 2
                               ? path_of(words[2])
                               : KS_TRY(util::repo_arg(call.all)) / "build/gen_eh/fps_sites.txt";
    const std::string at_60 = KS_TRY(read_utf8(path_of(words[0])));
    const std::string above_60 = KS_TRY(read_utf8(path_of(words[1])));
    const std::string sites = KS_TRY(read_utf8(site_list));
    KS_TRY(util::print_report(
        fps_census::run(at_60, above_60, sites, util::has_flag(call.all, "--all"))));
    return success;
}

}  // namespace ks::cli
