// Reading the lifter's C line by line. Everything here relies on the exact wording of the
// translator's statements.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ks::game {

using Lines = std::vector<std::string>;
using Address = std::uint64_t;
using Register = std::uint64_t;

// The line indices from `begin` up to `end`.
struct LineRange {
    std::size_t begin, end;

    // The last `count` of them at most.
    LineRange last(std::size_t count) const { return {end - std::min(count, end - begin), end}; }

    template <class Test>
    std::optional<std::size_t> find_first(const Lines& lines, Test test) const {
        for (std::size_t i = begin; i < end; ++i) {
            if (test(lines[i]))
                return i;
        }
        return std::nullopt;
    }

    template <class Test>
    std::optional<std::size_t> find_last(const Lines& lines, Test test) const {
        for (std::size_t i = end; i-- > begin;) {
            if (test(lines[i]))
                return i;
        }
        return std::nullopt;
    }
};

// In a pattern '#' stands for a decimal number and '$' for a hexadecimal one, six at most.
struct Match {
    std::array<std::uint64_t, 6> numbers{};
    std::string_view rest;  // the text behind the match
};
std::optional<Match> match_start(std::string_view text, std::string_view pattern);
std::optional<Match> match_whole(std::string_view text, std::string_view pattern);

// Tries the first place where the pattern's text up to its first number stands.
std::optional<Match> match_inside(std::string_view text, std::string_view pattern);

// Of a line "L_address: statement". Any other line has no label and an empty statement.
std::optional<Address> label_of_line(std::string_view line);
std::string_view statement_text(std::string_view line);

// The first line of the range that starts with this label.
std::optional<std::size_t> find_label(const Lines& lines, LineRange range, Address label);

// Whether a function begins here, or the resumable body of one.
bool is_function_head(std::string_view line);

bool is_call_line(std::string_view line);
bool assigns_register(std::string_view line, Register x);
bool defines_vector(std::string_view line, Register v);

// The low 32 bits of a vector register.
std::string float_text(Register v);

// Guest memory at a register plus a constant.
struct Field {
    Register base;
    std::uint64_t offset;

    std::string address_text() const;

    // The statements that access its 32 bits.
    std::string int_load(Register x) const;
    std::string int_store(Register x) const;
    std::string float_load(Register v) const;
};

Result<Field> parse_store_field(std::string_view line);

bool has_statement(const Lines& lines, LineRange range, std::string_view statement);

// Fails in the name of `site` when a line of the range assigns the register or makes a call.
Result<> check_unchanged(const Lines& lines, LineRange range, Register x, Address site);

// Replaces the first `old` in the line's floating-point expression.
Result<> replace_in_fnan32(std::string& line, std::string_view old, std::string_view replacement);

}  // namespace ks::game
