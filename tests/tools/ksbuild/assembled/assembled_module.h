// A console module made of a few lines of assembly. The linker's own symbol table says where its
// labels are, so tests need not know any address.
#pragma once

#include <map>
#include <string>

#include "image/elf.h"

namespace ks::test {

class AssembledModule {
public:
    // The text may use `function NAME` to begin an exported function. `after_symbols` goes into
    // the link script between the dynamic symbols and their names.
    explicit AssembledModule(std::string_view assembly, std::string_view after_symbols = "");

    const Bytes& nso() const { return nso_; }
    const Bytes& elf() const { return elf_; }
    elf::Module module() const;

    // The image offset of a label.
    std::int64_t operator[](const std::string& label) const { return labels_.at(label); }

private:
    Bytes nso_, elf_;
    std::map<std::string, std::int64_t> labels_;
};

}  // namespace ks::test
