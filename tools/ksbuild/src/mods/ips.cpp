/*
 * Reads an IPS or IPS32 file into patch records. The header picks the format and with it the end
 * marker, whose length also sets the width of the offsets. The reader then consumes the rest from
 * front to back, one record a call, until it stands at the marker. A read beyond the end fails its
 * record and with it the whole file.
 */
#include "mods/ips.h"

#include <algorithm>

namespace ks::pchtxt {
namespace {

// An offset is as wide as the end marker that takes its place.
struct Format {
    std::string_view header, end_marker;
};
constexpr Format formats[] = {{"PATCH", "EOF"}, {"IPS32", "EEOF"}};

constexpr std::size_t length_width = 2, truncation_width = 3;

class RecordReader {
public:
    RecordReader(ByteView records, std::string_view end_marker)
        : rest_(records), end_marker_(end_marker) {}

    // An offset may spell the end marker, so only one with no room for a record behind it counts.
    bool at_end() const {
        // After "EOF" the rest must be 3 or 6 bytes long in all, after "EEOF" 4 or 7. The
        // truncation length in the longer form is not used.
        return rest_.text().starts_with(end_marker_) &&
               (rest_.size() == end_marker_.size() ||
                rest_.size() == end_marker_.size() + truncation_width);
    }

    Result<PatchRecord> record(std::uint64_t number) {
        const std::int64_t offset = KS_TRY(big_endian(end_marker_.size()));
        Bytes bytes;
        // A length of 0 marks a run, where a repeat count and a single byte follow: 00 00 00 04 FF
        // gives four bytes of FF.
        if (const std::uint32_t length = KS_TRY(big_endian(length_width)); length != 0) {
            append(bytes, KS_TRY(take(length)));
        } else {
            const std::uint32_t repeats = KS_TRY(big_endian(length_width));
            bytes.assign(repeats, KS_TRY(take(1))[0]);
        }
        // File offset 0x150 becomes image offset 0x50; one below 0x100 becomes negative, which the
        // signed type allows.
        return PatchRecord{std::move(bytes), offset - nso_header_size, number};
    }

private:
    Result<ByteView> take(std::size_t count) {
        const ByteView taken = KS_TRY(rest_.slice(0, count));
        rest_ = rest_.subspan(count);
        return taken;
    }

    Result<std::uint32_t> big_endian(std::size_t width) {
        std::uint32_t value = 0;
        // The most significant byte comes first, so 12 34 gives 0x1234. The widths in use are at
        // most 4 and fit the 32 bits.
        for (const std::uint8_t byte : KS_TRY(take(width)))
            value = value << 8 | byte;
        return value;
    }

    ByteView rest_;
    std::string_view end_marker_;
};

}  // namespace

Result<std::vector<PatchRecord>> parse_ips(std::string_view name, ByteView file) {
    const auto format = std::ranges::find_if(
        formats, [&](const Format& f) { return file.text().starts_with(f.header); });
    if (format == std::end(formats))
        return fail("{}: not an IPS / IPS32 file", name);

    std::vector<PatchRecord> records;
    for (RecordReader reader(file.subspan(format->header.size()), format->end_marker);
         !reader.at_end();) {
        Result<PatchRecord> record = reader.record(records.size() + 1);
        if (!record)
            return fail("{}: ends without EOF", name);
        records.push_back(*std::move(record));
    }
    return records;
}

}  // namespace ks::pchtxt
