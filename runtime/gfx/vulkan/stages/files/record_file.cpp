/*
 * Appends one record after cutting any torn tail, and gives up before writing if the size check or
 * the cut fails. The record must not be empty, as its size is used as a divisor.
 */
#include "gfx/vulkan/stages/files/record_file.h"

#include <filesystem>
#include <fstream>

namespace ks::gfx::vk {

bool append_record_to(const Path& path, ByteView record) {
    std::error_code error;
    const std::uintmax_t size =
        std::filesystem::exists(path, error) ? std::filesystem::file_size(path, error) : 0;
    if (error)
        return false;
    // With 40-byte records, a file of 95 bytes is cut to 80.
    if (const std::uintmax_t whole = size - size % record.size(); whole != size) {
        std::filesystem::resize_file(path, whole, error);
        if (error)
            return false;
    }
    std::ofstream file(path, std::ios::binary | std::ios::app);
    file.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
    // Closing flushes the buffer, so a late write error still shows in fail().
    file.close();
    return !file.fail();
}

}  // namespace ks::gfx::vk
