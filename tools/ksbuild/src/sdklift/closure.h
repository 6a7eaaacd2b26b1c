// Lifts the roots to C, and with them whatever they call, fall into or take the address of, up to
// the functions that the host serves.
#pragma once

#include <string>
#include <vector>

#include "sdklift/roots.h"

namespace ks::sdklift {

struct LiftedFunction {
    Address address;
    std::string name;  // its symbol, its name in the roots file, or "sub_" and its offset
    std::string body;
    bool has_svc = false;
};

struct Untranslated {
    Address address;
    std::uint32_t word;
    std::string instruction_class;
};

struct LiftedSdk {
    std::vector<LiftedFunction> functions;  // in the order lifted
    std::vector<std::string> host_names;    // by the index that sdk_host_call is given
    std::vector<Untranslated> untranslated;
    std::size_t instruction_count = 0;
};

LiftedSdk lift_closure(const SdkImage& sdk, const RootList& roots, const NameSet& imports);

}  // namespace ks::sdklift
