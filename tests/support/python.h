// Python as the oracle for texts that must be spelled its way.
#pragma once

#include <string>
#include <vector>

namespace ks::test {

// For each input, str() of `expression`, in which `data` is the input's bytes and `text` their
// decoding as UTF-8; or "error: " and the text of the exception that it raised.
std::vector<std::string> python_answers(const std::string& expression,
                                        const std::vector<std::string>& inputs);

}  // namespace ks::test
