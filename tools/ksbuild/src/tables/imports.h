// What the game imports, and those of its imports that are data of the SDK image: sdkdata.c.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "image/elf.h"

namespace ks::tables {

// In the order of the dynamic symbol table.
Result<std::vector<std::string>> import_names(const elf::Module& game);

struct SdkDataRow {
    std::string name;
    ByteView bytes;  // inside the SDK's file
};

// `sdk` is a module of `sdk_file`, whose section headers list its symbols.
Result<std::vector<SdkDataRow>> imported_sdk_data(std::span<const std::string> imports,
                                                  ByteView sdk_file, const elf::Module& sdk);

std::string sdk_data_source(std::span<const SdkDataRow> rows);

}  // namespace ks::tables
