/*
 * Turns a code address into text by finding the loaded module that holds it, then the nearest
 * function symbol at or below it. The module list and the symbol tables fill on demand and live in
 * one process-wide object, whose single lock covers a whole lookup, file reading included.
 */
#include "platform/symbols.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/library.h"
#include "platform/symbol_file.h"

namespace ks::platform {
namespace {

struct ModuleSymbols {
    std::uintptr_t bias = 0;          // what the file's addresses are moved by
    std::vector<FileSymbol> symbols;  // by start
};

std::string demangled(const std::string& name) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free. A name that it cannot
    // decode, such as a plain C one, is returned unchanged.
    const std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

class SymbolTables {
public:
    std::string describe(std::uintptr_t address) {
        const std::scoped_lock lock(lock_);
        const std::optional<Module> module = module_holding(address);
        if (!module)
            return fmt::format("{:x} (in no module)", address);
        std::string text = fmt::format("{}+0x{:x}", module->name, address - module->base);
        const ModuleSymbols& table = symbols_of(*module);
        // The printed module offset counts from the base, but symbols count from the load bias,
        // and the two can differ.
        const std::uintptr_t offset = address - table.bias;
        // With symbols at 0x100 and 0x200, offset 0x180 finds 0x200, and the one before it gives
        // +0x80. An offset below the first symbol has none.
        const auto after = std::ranges::upper_bound(table.symbols, offset, {}, &FileSymbol::start);
        if (after != table.symbols.begin()) {
            const FileSymbol& symbol = *std::prev(after);
            // A symbol without a size is taken to reach to the next one.
            if (symbol.size == 0 || offset - symbol.start < symbol.size)
                text += fmt::format(" [{}+0x{:x}]", demangled(symbol.name), offset - symbol.start);
        }
        return text;
    }

private:
    std::optional<Module> module_holding(std::uintptr_t address) {
        // The second pass searches the list that the first pass reloaded.
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (const auto& entry : modules_)
                if (entry.module.holds(address))
                    return entry.module;
            reload_modules();  // a library may have been loaded since
        }
        return std::nullopt;
    }

    void reload_modules() {
        modules_.clear();
        for_each_loaded_object([this](const LoadedObject& object) {
            modules_.push_back({object.module, object.path, object.bias});
        });
    }

    const ModuleSymbols& symbols_of(const Module& module) {
        // An entry is made even when the file yields no symbols, so the file is not read again.
        auto [entry, made] = tables_.try_emplace(module.base);
        if (made) {
            for (const auto& known : modules_)
                if (known.module.base == module.base) {
                    entry->second.bias = known.bias;
                    entry->second.symbols = read_symbol_file(known.path);
                    // The file's symbols come in no order, and upper_bound needs them sorted.
                    std::ranges::sort(entry->second.symbols, {}, &FileSymbol::start);
                }
        }
        return entry->second;
    }

    struct Known {
        Module module;
        Path path;
        std::uintptr_t bias;
    };

    std::mutex lock_;
    std::vector<Known> modules_;
    std::map<std::uintptr_t, ModuleSymbols> tables_;
};

}  // namespace

std::string describe_code_address(std::uintptr_t address) {
    // Never destroyed, so addresses can still be described while the process exits.
    [[clang::no_destroy]] static SymbolTables tables;
    return tables.describe(address);
}

}  // namespace ks::platform
