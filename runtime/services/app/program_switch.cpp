/*
 * Carries a launch parameter from one run of the host to the next through a small file.
 * execute_program encodes the request, writes it and ends the process, with an exit code that
 * tells whether the write worked. In the next run program_switch_read decodes the file and keeps
 * the parameter if the program number matches. The game then takes it through
 * try_pop_launch_parameter, so the read has to come before the game asks.
 */
#include "services/app/program_switch.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "base/env.h"
#include "core/exit.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

constexpr std::array file_magic{'K', 'S', 'P', 'S'};

// Three fields of 4 bytes leave no padding, so the parameter starts at offset 12, where decode
// slices it.
struct FileHeader {
    std::array<char, 4> magic;
    std::uint32_t program;
    std::uint32_t length;
};

// Set during start-up; the game may take it once.
[[clang::no_destroy]] struct {
    // Empty when no switch started this program. Popping leaves it set, so
    // program_switch_has_launch_parameter keeps its answer.
    std::optional<Bytes> bytes;
    std::atomic<bool> popped;
} launch_parameter;

[[noreturn]] void execute_program(std::uint32_t program, const std::uint8_t* parameter,
                                  std::size_t size) {
    // decode rejects a longer length, so the parameter is cut here: of 70000 bytes the first 65536
    // are passed on.
    size = std::min(size, SwitchRequest::longest_parameter);
    const SwitchRequest request{program, Bytes(parameter, parameter + size)};
    const Path path = program_switch_path();
    const bool written = replace_file(path, request.encode()).has_value();
    core::exit_printf(written ? core::exit_program_switch : core::exit_refused,
                      "\nprogram switch: ExecuteProgram(%u, %u bytes) %s %s\n", program, size,
                      written ? "written to" : "COULD NOT BE WRITTEN to", path);
}

bool try_pop_launch_parameter(std::uint64_t& size, std::uint8_t* buffer, std::size_t room) {
    // The exchange lets one caller through even if two threads ask at once. Asking when there is
    // no parameter does not mark it as taken.
    if (!launch_parameter.bytes || launch_parameter.popped.exchange(true))
        return false;
    const Bytes& bytes = *launch_parameter.bytes;
    std::copy_n(bytes.begin(), std::min(room, bytes.size()), buffer);
    // The full size, even if less was copied: a 40-byte parameter and room for 16 copy 16 bytes
    // and report 40.
    size = bytes.size();
    return true;
}

constexpr host_handler_entry handlers[] = {
    {"nn::oe::ExecuteProgram", handler<execute_program>},
    {"nn::oe::TryPopLaunchParameter", handler<try_pop_launch_parameter>},
};

}  // namespace

Bytes SwitchRequest::encode() const {
    Bytes file;
    append_record(file,
                  FileHeader{file_magic, program, static_cast<std::uint32_t>(parameter.size())});
    append(file, parameter);
    return file;
}

std::optional<SwitchRequest> SwitchRequest::decode(ByteView file) {
    const auto header = file.read<FileHeader>(0);
    if (!header || header->magic != file_magic || header->length > longest_parameter)
        return std::nullopt;
    const auto parameter = file.slice(sizeof(FileHeader), header->length);
    if (!parameter)
        return std::nullopt;
    return SwitchRequest{header->program, Bytes(parameter->begin(), parameter->end())};
}

Path program_switch_path() {
    if (const auto path = env::path("KS_PROGRAM_SWITCH"))
        return *path;
    return env::path("KS_USERDATA").value_or("../userdata") / "program_switch.bin";
}

void program_switch_read() {
    launch_parameter.bytes.reset();
    launch_parameter.popped = false;
    const Path path = program_switch_path();
    const Result<Bytes> file = read_file(path);
    if (!file)
        return;

    // Without KS_PROGRAM the host counts as program 0.
    const auto program = static_cast<std::uint32_t>(env::integer("KS_PROGRAM").value_or(0));
    if (auto request = SwitchRequest::decode(*file); request && request->program == program) {
        core::buffered_printf(
            "program switch: started as program %u with a %u-byte launch parameter\n", program,
            request->parameter.size());
        launch_parameter.bytes = std::move(request->parameter);
    } else {
        core::buffered_printf("program switch: %s is not for this program (%u), ignored\n", path,
                              program);
    }
    // Removed whether it matched or not, so that a later start does not take up the same request;
    // an error here does not stop the start.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

bool program_switch_has_launch_parameter() { return launch_parameter.bytes.has_value(); }

core::HandlerTable program_switch_handlers() { return handlers; }

}  // namespace ks::app
