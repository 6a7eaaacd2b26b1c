// Whole files, from the romfs ("rom:/") and from save data.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace afterglow {

struct FileError {
    char text[160];
};

class File {
public:
    // Both throw FileError.
    explicit File(const char* path);
    const std::uint8_t* take(std::size_t size);

    template <class Record>
    Record take() {
        Record record;
        std::memcpy(&record, take(sizeof record), sizeof record);
        return record;
    }

    std::size_t size() const { return bytes_.size(); }

private:
    const char* path_;
    std::vector<std::uint8_t> bytes_;
    std::size_t taken_ = 0;
};

void mount_files();

int load_best_score();
void save_best_score(int score);  // throws FileError

}  // namespace afterglow
