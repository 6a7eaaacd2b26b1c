// The chunk files of a lift while they are rewritten. Only those that change are held in memory,
// and the folder is not touched before `write_back`.
#pragma once

#include <functional>
#include <map>
#include <unordered_map>

#include "base/files.h"
#include "games/orrin/ksbuild/lifted_text.h"

namespace ks::game {

struct Function {
    const std::string& file;
    Lines& lines;     // of the whole file
    LineRange range;  // from its head up to its closing brace

    // Whether the range is the function's u_ body, which an exception can enter a second time.
    bool resumable() const { return lines[range.begin].starts_with("void u_"); }
};

class WorkingCopy {
public:
    explicit WorkingCopy(Path folder) : folder_(std::move(folder)) {}

    // Shows each chunk file to `visit`, which returns whether it has changed the lines, and notes
    // where the functions are.
    using Visitor = std::function<bool(const std::string& file, Lines& lines)>;
    Result<> read(const Visitor& visit);

    // Both count the file as changed.
    Result<Lines*> load_lines(const std::string& file);
    Result<Function> load_function(Address entry);

    std::size_t size() const { return changed_.size(); }

    Result<> write_back() const;

private:
    Result<Lines> read_lines(const std::string& file) const;

    Path folder_;
    std::unordered_map<Address, std::string> file_of_function_;
    std::map<std::string, Lines> changed_;
};

}  // namespace ks::game
