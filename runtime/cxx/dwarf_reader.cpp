/*
 * Turns the encoded pointers of unwind tables into guest addresses. eh_read_encoded takes the
 * stored number from read_number, adds the base that the encoding names and, for an indirect
 * pointer, loads the final address from there. Each read moves the cursor past its field, so calls
 * must follow the order of the table.
 */
#include "cxx/dwarf_reader.h"

#include "cxx/readable.h"

namespace ks::cxx {

using core::GuestAddress;

std::uint64_t PointerEncoding::entry_size() const {
    switch (format()) {
    case unsigned16:
    case signed16: return 2;
    case unsigned32:
    case signed32: return 4;
    default: return 8;
    }
}

std::uint64_t DwarfReader::read_number(PointerEncoding encoding) {
    switch (encoding.format()) {
    case PointerEncoding::native:
    case PointerEncoding::unsigned64:
    case PointerEncoding::signed64: return read<std::uint64_t>();
    case PointerEncoding::uleb128: return read_unsigned();
    case PointerEncoding::unsigned16: return read<std::uint16_t>();
    case PointerEncoding::unsigned32: return read<std::uint32_t>();
    case PointerEncoding::sleb128: return read_signed();
    case PointerEncoding::signed16: return read<std::int16_t>();
    case PointerEncoding::signed32: return read<std::int32_t>();
    }
    return 0;
}

GuestAddress DwarfReader::eh_read_encoded(PointerEncoding encoding, GuestAddress data_base) {
    // Taken before the read moves the cursor, since a relative pointer counts from its own field:
    // with encoding byte 0x1B, a stored -16 at 0x1000 gives 0xFF0.
    const GuestAddress field = position_;
    GuestAddress address = read_number(encoding);
    // Tested before a base is added; otherwise a null entry would turn into the base.
    if (address == 0)
        return 0;
    if (encoding.application() == PointerEncoding::field_relative)
        address += field;
    else if (encoding.application() == PointerEncoding::data_relative)
        address += data_base;
    if (!encoding.is_indirect())
        return address;
    return nncxxrt_is_readable(address, sizeof address) ? DwarfReader(address).read<GuestAddress>()
                                                        : 0;
}

}  // namespace ks::cxx
