// Counts and prints the findings of a self-test.
#pragma once

#include <string_view>

namespace ks::input {

class Checks {
public:
    using Printer = void (*)(bool passed, std::string_view description);

    // A plain function pointer takes only lambdas that capture nothing.
    explicit Checks(Printer print) : print_(print) {}

    void operator()(bool passed, std::string_view description) {
        // Both counters are int lvalues, so the conditional picks the one to increment.
        ++(passed ? passed_ : failed_);
        print_(passed, description);
    }

    int passed() const { return passed_; }
    int failed() const { return failed_; }

private:
    Printer print_;
    int passed_ = 0, failed_ = 0;
};

}  // namespace ks::input
