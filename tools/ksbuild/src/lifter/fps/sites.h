// Finds frame counters in machine code: a field that is loaded, stepped and stored back within a
// few instructions.
#pragma once

#include <vector>

#include "lifter/image.h"
#include "lifter/translate/translate.h"

namespace ks::lifter::fps {

enum class StepKind {
    immediate,         // an integer, by a constant
    integer_register,  // an integer, by a register
    float_one,         // a float, by 1.0 up or down
    float_register,    // a float, by anything else
};

struct CounterSite {
    Address load = 0;
    Address op = 0;
    Address store = 0;  // names the site

    unsigned base = 0;  // the field is at this register plus `offset`
    std::int64_t offset = 0;
    unsigned size = 0;  // in bytes

    unsigned loaded = 0;
    unsigned operand = 0;  // the step's other register, if it has one
    unsigned stored = 0;

    StepKind kind = StepKind::immediate;
    int step = 0;  // with its sign; 0 when it is a register's value

    bool is_float() const {
        return kind == StepKind::float_one || kind == StepKind::float_register;
    }
};

// In the order of their loads. Sites may share instructions.
std::vector<CounterSite> scan_sites(const Image& image, const FunctionRange& function);

}  // namespace ks::lifter::fps
