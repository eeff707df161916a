/*
 * Turns the outcome of a single ReadFile call into the result, bytes and error text that the
 * upgrade code works with.
 */
#include "upgrade/ImageFile.h"

#include <cerrno>
#include <cstring>

#include "platform/File.h"

namespace camflash {

ImageFileContents ReadImageFile(const std::string& path, size_t limit) {
    ImageFileContents c;
    FileReadResult file = ReadFile(path, {limit, true});
    // Copied before the outcome is examined, so a file that is too large still reports its size.
    c.fileSize = file.info.size;
    switch (file.outcome) {
        case FileReadResult::Outcome::Ok:
            c.result = ImageFileContents::Result::Ok;
            c.bytes = std::move(file.bytes);
            break;
        case FileReadResult::Outcome::TooLarge:
            c.result = ImageFileContents::Result::TooLarge;
            break;
        case FileReadResult::Outcome::Changed:
            // `result` keeps its initial CannotOpen here and in the Failed case.
            c.error = "the file changed while it was read";
            break;
        case FileReadResult::Outcome::Failed:
            c.error = file.error == EISDIR   ? "it is a folder"
                      : file.error == EINVAL ? "not a regular file"
                                             : std::strerror(file.error);
            break;
    }
    return c;
}

}  // namespace camflash
