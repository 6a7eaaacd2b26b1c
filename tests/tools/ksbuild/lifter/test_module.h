// Small executables for the lifter's tests, laid out as nso2elf would.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lifter/image.h"

namespace ks::test {

namespace op {

constexpr std::uint32_t nop = 0xd503201f;
constexpr std::uint32_t ret = 0xd65f03c0;

// The offsets are in bytes, from the instruction.
constexpr std::uint32_t b(int offset) { return 0x14000000 | (offset / 4 & 0x3ffffff); }
// Bit 31 is the one difference between B and BL.
constexpr std::uint32_t bl(int offset) { return 0x80000000 | b(offset); }
constexpr std::uint32_t br(unsigned reg) { return 0xd61f0000 | reg << 5; }

}  // namespace op

// Positions are image addresses. The first two words of the text belong to the module header.
class TestModule {
public:
    struct CallSite {
        std::uint8_t landing_pad;  // from the function's start
        std::uint8_t action;
    };

    // The actions of every LSDA that `lsda` makes.
    enum Action : std::uint8_t { none = 0, cleanup = 1, catches = 3, cleans_then_catches = 5 };

    explicit TestModule(std::size_t text_size) : text_(text_size) {}

    // The caller must leave room for all the words, since at() checks the first byte alone.
    void put(std::size_t at, const std::vector<std::uint32_t>& words) {
        std::memcpy(&text_.at(at), words.data(), words.size() * 4);
    }

    // Undefined when it has no value.
    void add_function_symbol(std::string_view name, std::optional<std::uint64_t> value) {
        // The name's offset is the size before appending. A section of 0 marks the symbol as
        // undefined.
        symbols_.push_back({.name = static_cast<std::uint32_t>(names_.size()),
                            .info = std::to_underlying(elf::SymbolType::function),
                            .section = value.has_value(),
                            .value = value.value_or(0)});
        names_.append(name).push_back('\0');
    }

    // A PLT stub, in the first page, to a new symbol.
    void add_stub(std::size_t at, std::string_view name, std::optional<std::uint64_t> value = {}) {
        const auto symbol = static_cast<std::uint32_t>(symbols_.size());
        add_function_symbol(name, value);
        // The slot's address must agree with the stub's load, whose offset field counts in units
        // of 8 bytes: symbol 2 has its slot at 0x20010 and a 2 in that field.
        jump_slots_.push_back({0x20000 + 8 * symbol, elf::RelocationType::jump_slot, symbol, 0});
        put(at, {0x90000110, 0xf9400211 | symbol << 10, op::nop, op::br(17)});
    }

    // Makes the lifter see a function start at `value`. The relocated place is 0 for all of them,
    // so just the addend differs.
    void add_pointer(std::int64_t value) {
        relocations_.push_back({0, elf::RelocationType::relative, 0, value});
    }

    void add_frame(std::int32_t function, Bytes lsda = {}) {
        frames_.push_back({function, std::move(lsda)});
    }

    // A site's action is one more than the byte offset of its record in `actions`, so catches = 3
    // means offset 2; other actions must keep to the enum's offsets. The numbers are single-byte
    // ULEB128, so landing pads must be below 0x80 and sites fewer than 32.
    static Bytes lsda(const std::vector<CallSite>& sites,
                      const Bytes& actions = {0, 0, 1, 0, 0, 0x7d}) {
        Bytes bytes = {0xff, 0x9b, 0, 0x01, static_cast<std::uint8_t>(4 * sites.size())};
        for (const CallSite& site : sites)
            append(bytes, Bytes{0, 4, site.landing_pad, site.action});
        append(bytes, actions);
        return bytes;
    }

    // The one CIE's. The frames are written with pc-relative words whatever it says.
    std::string augmentation = "zPLR";
    Bytes augmentation_data = {0x9b, 0, 0, 0, 0, 0x1b, 0x1b};

    Bytes file() const {
        Bytes image = text_;
        append_exception_tables(image);
        // Appends the rows to the image and returns the address where they begin. The calls in
        // `dynamic` run in order, because a braced list is evaluated from left to right.
        const auto table = [&](const auto& rows) {
            const std::uint64_t at = image.size();
            for (const auto& row : rows)
                append_record(image, row);
            return at;
        };
        const std::vector<elf::DynamicEntry> dynamic = {
            {elf::Tag::symtab, table(symbols_)},
            {elf::Tag::strtab, table(names_)},
            {elf::Tag::rela, table(relocations_)},
            {elf::Tag::relasz, relocations_.size() * sizeof(elf::Relocation)},
            {elf::Tag::jmprel, table(jump_slots_)},
            {elf::Tag::pltrelsz, jump_slots_.size() * sizeof(elf::Relocation)},
            {},
        };
        Bytes file;
        append_record(file, elf::FileHeader{.magic = elf::magic,
                                            .program_header_offset = sizeof(elf::FileHeader),
                                            .program_header_count = 2});
        append_record(
            file, elf::ProgramHeader{.type = elf::SegmentType::load, .file_size = text_.size()});
        // table(dynamic) still extends the image here, so this has to come before the image is
        // copied into the file.
        append_record(file, elf::ProgramHeader{.type = elf::SegmentType::dynamic,
                                               .offset = elf::image_file_offset + table(dynamic)});
        file.resize(elf::image_file_offset);
        append(file, image);
        return file;
    }

    lifter::Image image() const { return lifter::load_image(file()).value(); }

private:
    struct Frame {
        std::int32_t function;
        Bytes lsda;
    };

    void append_exception_tables(Bytes& image) const {
        const auto here = [&] { return static_cast<std::int32_t>(image.size()); };
        const auto word = [&](std::int32_t value) { append_record(image, value); };
        const std::int32_t cie = here();
        // Leaves the CIE's length, ID and version zero; the augmentation string follows them.
        image.resize(cie + 9);
        append(image, bytes_of(augmentation));
        append(image, Bytes{0, 4, 0x78, 30, static_cast<std::uint8_t>(augmentation_data.size())});
        append(image, augmentation_data);

        std::vector<std::int32_t> fdes;
        for (const Frame& frame : frames_) {
            fdes.push_back(here());
            word(0);
            word(here() - cie);
            // here() is read before the word is appended, so the distance counts from the field
            // itself. Likewise the 4 written for the LSDA leads to the byte just after that word,
            // where the LSDA is put; 0 means none.
            word(frame.function - here());
            word(0);
            image.push_back(4);
            word(frame.lsda.empty() ? 0 : 4);
            append(image, frame.lsda);
        }

        // Written into the module header at the start of the text, which is why put must leave
        // those words alone.
        store(&image[elf::ModuleHeader::pointer_address], here());
        append_record(image, elf::ModuleHeader{});
        // The distance from the ModuleHeader just appended to `header`: its size plus this word's
        // own 4 bytes.
        word(sizeof(elf::ModuleHeader) + 4);
        const std::int32_t header = here();
        append_record(image, std::uint64_t{0});
        word(static_cast<std::int32_t>(fdes.size()));
        for (const std::int32_t fde : fdes)
            append_record(image, std::array{0, fde - header});
    }

    Bytes text_;
    // One zeroed symbol, so real ones start at index 1.
    std::vector<elf::Symbol> symbols_{1};
    std::string names_{'\0'};
    std::vector<elf::Relocation> relocations_, jump_slots_;
    std::vector<Frame> frames_;
};

// One of everything: stubs, a computed jump, a branch into another function, and landing pads.
inline TestModule varied_module(std::size_t text_size = 0xa0) {
    TestModule module(text_size);
    module.add_stub(0x10, "say\"hi\\\n");
    module.add_stub(0x20, "own", 0x30);
    // The calls go to the stubs at 0x10 and 0x20 and to -8, before the text. The branch at 0x3c
    // reaches 0x3c + 0x18 = 0x54, in the middle of the function at 0x40.
    module.put(0x30, {op::bl(-0x20), op::bl(-0x14), op::bl(-0x40), op::b(0x18)});
    module.put(0x40, {op::br(3), 0, op::nop, op::nop, op::nop, op::nop, op::nop, op::nop});
    module.add_pointer(0x40);
    module.put(0x60, {op::nop, op::ret, op::ret});
    // Landing pads count from the function, so these are at 0x64 and 0x68, the two RETs.
    module.add_frame(0x60, TestModule::lsda({{4, TestModule::cleanup}, {8, TestModule::catches}}));
    // The branch at 0x70 leads out of the text, to 0x40070, and is also this function's landing
    // pad.
    module.put(0x6c, {op::ret, op::b(0x40000)});
    module.add_frame(0x6c, TestModule::lsda({{4, TestModule::none}}));
    module.add_function_symbol("rest", 0x74);
    return module;
}

}  // namespace ks::test
