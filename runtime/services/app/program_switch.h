// Switching between the game's programs. The host cannot start one: it leaves the request in
// program_switch.bin and ends, the launcher starts it again, and it reads the request back.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/files.h"

namespace ks::app {

// In the file: "KSPS", the program, the parameter's length (both 32 bits), the parameter.
struct SwitchRequest {
    static constexpr std::size_t longest_parameter = 65536;

    std::uint32_t program = 0;
    Bytes parameter;

    Bytes encode() const;
    static std::optional<SwitchRequest> decode(ByteView file);
};

// KS_PROGRAM_SWITCH, or else the file in the user-data folder.
Path program_switch_path();

// At start-up: keeps the parameter of a request for this program, and deletes any request.
void program_switch_read();

// Whether this program was started by a switch, even if the game has taken the parameter.
bool program_switch_has_launch_parameter();

}  // namespace ks::app
