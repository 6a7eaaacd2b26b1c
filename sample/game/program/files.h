// Whole files, from the romfs ("rom:/") and from save data.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace afterglow {

// What keeps the game from going on. It says what went wrong.
class Failure {
public:
    virtual ~Failure();
    virtual const char* what() const = 0;
};

// A file that cannot be read or written.
class FileError : public Failure {
public:
    FileError(const char* path, const char* reason);
    const char* what() const override;

private:
    char text_[160];
};

// A file that is not there, which for the best score only means that none was saved yet.
class MissingFile : public FileError {
public:
    using FileError::FileError;
    ~MissingFile() override;
};

class File {
public:
    // Both throw FileError, the first MissingFile for a file that is not there.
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
