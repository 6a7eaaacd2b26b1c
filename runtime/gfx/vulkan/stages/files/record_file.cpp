#include "gfx/vulkan/stages/files/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::gfx::vk {

bool append_record_to(const Path& path, ByteView record) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    File file(descriptor);
    struct stat status{};
    if (::fstat(descriptor, &status) != 0)
        return false;
    const auto whole = static_cast<off_t>(status.st_size - status.st_size % off_t(record.size()));
    if (whole != status.st_size && ::ftruncate(descriptor, whole) != 0)
        return false;
    if (::lseek(descriptor, whole, SEEK_SET) != whole)
        return false;
    return file.write(record).has_value();
}

}  // namespace ks::gfx::vk
