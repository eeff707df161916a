#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "PortableTest.h"

namespace camflash::test {

// A fresh private folder for one test, removed with everything in it afterwards.
class ScratchFolder {
  public:
    ScratchFolder() : path_(MakeTempFolder("camflash")) {}
    ~ScratchFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        // Folders a test made read-only must be writable again for their entries to go.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, ec);
        }
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace camflash::test
