#include "tests/support/python.h"

#include "base/text.h"
#include "tests/support/support.h"

namespace ks::test {
namespace {

constexpr const char* answering_loop = R"(
import json, sys, warnings
warnings.simplefilter("ignore")
for line in sys.stdin:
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
        .program = "python3",
        .arguments = {"-c", answering_loop, expression},
        .input = folder.write("inputs", lines),
    });
    const std::vector<std::string_view> answers = split(output, '\0');
    if (answers.size() != inputs.size() + 1)
        throw std::runtime_error("python3 did not answer once for each input");
    return {answers.begin(), answers.end() - 1};
}

}  // namespace ks::test
