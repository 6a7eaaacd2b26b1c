#include "tests/support/python.h"

#include "base/text.h"
#include "tests/support/support.h"

namespace ks::test {
namespace {

#ifdef KS_PYTHON
constexpr const char* python = KS_PYTHON;
#else
constexpr const char* python = "python3";
#endif

constexpr const char* answering_loop = R"(
import json, sys, warnings
warnings.simplefilter("ignore")
for line in open(sys.argv[2]):
    data = bytes.fromhex(line)
    text = data.decode(errors="replace")
    try:
        answer = str(eval(sys.argv[1]))
    except ValueError as error:
        answer = f"error: {error}"
    sys.stdout.buffer.write(answer.encode() + b"\0")
)";

}  // namespace

std::vector<std::string> python_answers(const std::string& expression,
                                        const std::vector<std::string>& inputs) {
    std::string lines;
    for (const std::string& input : inputs)
        lines += hex(bytes_of(input)) + '\n';
    const Scratch folder;
    const std::string output = output_of({
        .program = python,
        // As a file named, not as standard input: a Windows program reaches this machine's Python
        // through a stand-in that passes on paths but no input.
        .arguments = {"-c", answering_loop, expression, text_of(folder.write("inputs", lines))},
    });
    const std::vector<std::string_view> answers = split(output, '\0');
    if (answers.size() != inputs.size() + 1)
        throw std::runtime_error("python3 did not answer once for each input");
    return {answers.begin(), answers.end() - 1};
}

}  // namespace ks::test
