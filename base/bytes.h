// Bytes from outside, read with their bounds checked, and little-endian records written back.
// Records are plain structs in the host's layout, which is little-endian like the console's.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"

namespace ks {

static_assert(std::endian::native == std::endian::little);

using Bytes = std::vector<std::uint8_t>;

template <class T>
concept Record = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>;

// A span of bytes whose slice, read and c_string fail rather than leave it.
class ByteView : public std::span<const std::uint8_t> {
public:
    using span::span;
    constexpr ByteView(std::span<const std::uint8_t> bytes) : span(bytes) {}

    constexpr bool holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size() && length <= size() - offset;
    }

    Result<ByteView> slice(std::uint64_t offset, std::uint64_t length) const {
        if (!holds(offset, length))
            return out_of_range(offset, length);
        return ByteView(subspan(offset, length));
    }

    template <Record T>
    Result<T> read(std::uint64_t offset) const {
        if (!holds(offset, sizeof(T)))
            return out_of_range(offset, sizeof(T));
        T value;
        std::memcpy(&value, data() + offset, sizeof(T));
        return value;
    }

    template <Record T>
    Result<std::vector<T>> read_array(std::uint64_t offset, std::uint64_t count) const {
        if (count > size() || !holds(offset, count * sizeof(T)))
            return out_of_range(offset, count * sizeof(T));
        std::vector<T> values(count);
        if (count != 0)
            std::memcpy(values.data(), data() + offset, count * sizeof(T));
        return values;
    }

    // The text at `offset`, up to a zero byte that must lie inside the view.
    Result<std::string_view> c_string(std::uint64_t offset) const;

    std::string_view text() const { return {reinterpret_cast<const char*>(data()), size()}; }

private:
    Failure out_of_range(std::uint64_t offset, std::uint64_t length) const;
};

inline ByteView bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <Record T>
ByteView record_bytes(const T& record) {
    return {reinterpret_cast<const std::uint8_t*>(&record), sizeof(T)};
}

inline void append(Bytes& out, ByteView bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

template <Record T>
void append_record(Bytes& out, const T& record) {
    append(out, record_bytes(record));
}

// Unaligned access to memory whose bounds the caller knows.
template <Record T>
T load(const void* from) {
    T value;
    std::memcpy(&value, from, sizeof(T));
    return value;
}

template <Record T>
void store(void* to, const T& value) {
    std::memcpy(to, &value, sizeof(T));
}

template <std::unsigned_integral T>
constexpr T divide_up(T value, std::type_identity_t<T> divisor) {
    return value / divisor + (value % divisor != 0);
}

template <std::unsigned_integral T>
constexpr T align_up(T value, std::type_identity_t<T> alignment) {
    return divide_up(value, alignment) * alignment;
}

template <std::unsigned_integral T>
constexpr T align_down(T value, std::type_identity_t<T> alignment) {
    return value - value % alignment;
}

// The field of `width` bits (fewer than the word has) that starts at bit `low`.
template <std::unsigned_integral T>
constexpr T bits(T word, unsigned low, unsigned width) {
    return (word >> low) & ((T{1} << width) - 1);
}

constexpr std::int64_t sign_extend(std::uint64_t value, unsigned width) {
    return static_cast<std::int64_t>(value << (64 - width)) >> (64 - width);
}

}  // namespace ks
