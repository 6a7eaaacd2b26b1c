/*
 * Holds the chunk files of a lift as vectors of lines and puts changed ones back into the folder.
 * Reading the folder also builds the index from entry address to file that function lookups depend
 * on, so `read` comes before `load_function`. Files that the visitor reports as changed, and files
 * asked for later, share one map, and writing back goes through that map alone.
 */
#include "games/orrin/ksbuild/working_copy.h"

#include "base/text.h"

namespace ks::game {
namespace {

// A resumable function's code is in its u_ body, which stands before its one-line f_ wrapper.
Result<LineRange> function_range(const Lines& lines, Address entry) {
    // The bracket ends the address, so a search for f_7100 does not stop at f_71001.
    const std::string plain = fmt::format("void f_{:x}(", entry);
    const std::string resumable = fmt::format("void u_{:x}(", entry);
    const auto head = LineRange{0, lines.size()}.find_first(
        lines, [&](auto& line) { return line.starts_with(plain) || line.starts_with(resumable); });
    if (!head)
        return fail("post_lift: function f_{:x} not found", entry);
    // Only a brace in the first column closes the function. Meeting another head first is an
    // error, as the range would otherwise run into the next function.
    const auto end = LineRange{*head + 1, lines.size()}.find_first(
        lines, [](auto& line) { return line.starts_with('}') || is_function_head(line); });
    if (!end || is_function_head(lines[*end]))
        return fail("post_lift: closing brace for f_{:x} not found", entry);
    return LineRange{*head, *end};
}

}  // namespace

Result<> WorkingCopy::read(const Visitor& visit) {
    for (const std::string& file : KS_TRY(about(folder_, list_folder(folder_)))) {
        if (!file.starts_with("c_") || !file.ends_with(".c"))
            continue;
        Lines lines = KS_TRY(read_lines(file));
        for (const std::string& line : lines) {
            if (const std::optional<Match> head = match_start(line, "void f_$(Ctx *c)"))
                file_of_function_[head->numbers[0]] = file;
        }
        // Lines reported as unchanged are dropped here; `load_lines` reads such a file again if it
        // is needed.
        if (visit(file, lines))
            changed_[file] = std::move(lines);
    }
    return {};
}

// A map's entries stay where they are as others are added, so earlier pointers remain good.
Result<Lines*> WorkingCopy::load_lines(const std::string& file) {
    if (!changed_.contains(file))
        changed_.emplace(file, KS_TRY(read_lines(file)));
    return &changed_.at(file);
}

Result<Function> WorkingCopy::load_function(Address entry) {
    const auto place = file_of_function_.find(entry);
    if (place == file_of_function_.end())
        return fail("post_lift: function f_{:x} not found in lifted C", entry);
    Lines& lines = *KS_TRY(load_lines(place->second));
    return Function{place->second, lines, KS_TRY(function_range(lines, entry))};
}

Result<> WorkingCopy::write_back() const {
    for (const auto& [file, lines] : changed_)
        KS_TRY(about(file, write_text(folder_ / file, fmt::to_string(fmt::join(lines, "\n")))));
    return {};
}

// What follows the last line break is a line too, so that joining them gives the file again.
Result<Lines> WorkingCopy::read_lines(const std::string& file) const {
    const std::string text = KS_TRY(about(file, read_text(folder_ / file)));
    Lines lines;
    // For an empty line `find_last_not_of` gives npos, and npos + 1 is 0, so the line stays empty.
    for (const std::string_view line : split(text, '\n'))
        lines.emplace_back(line.substr(0, line.find_last_not_of('\r') + 1));
    return lines;
}

}  // namespace ks::game
